// Error correction, interleaving, function patterns, masking, penalty scores
// and format information.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qr_test_support.h"

namespace tavlen::qr::test {
namespace {

// Data stage, codewords and the unmasked matrix, as QrEncodeText builds them
// before masking.
void PrepareUnmasked(QrEncoder& e, int level, const char* text, int version = 0) {
    // QrEncodeData has no level argument, so the level goes into the record first.
    e.ecLevel = level;
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(QrEncodeData(e, version, text), 1);
    QrAssembleCodewords(e);
    // The version is settled only after the data stage: 21 modules for version 1, 177 for version
    // 40.
    e.moduleCount = 4 * e.version + 17;
    // Flags left by an earlier, larger or differently shaped symbol would otherwise pass for
    // function modules.
    std::memset(e.modules, 0, sizeof e.modules);
    // Codewords go only into modules not marked as function modules, so the patterns have to be
    // drawn before placement.
    QrDrawFunctionPatterns(e);
    QrPlaceCodewords(e);
}

// Reads format information copy 0 or 1 from a finished (0/1) matrix.
std::uint32_t ReadFormat(const QrEncoder& e, int copy) {
    const int n = e.moduleCount;
    std::uint32_t f = 0;
    for (int k = 0; k < 15; ++k) {
        int x, y;
        if (copy == 0) {
            // Copy 0 bends around the upper left finder: bits 0 to 5 go down column 8 from the top
            // edge.
            if (k <= 5) {
                x = 8, y = k;
            } else if (k == 6) {
                // Row 6 belongs to the timing pattern, so bit 6 moves on to row 7.
                x = 8, y = 7;
            } else if (k == 7) {
                x = 8, y = 8;
            } else if (k == 8) {
                // Column 6 is timing as well, so after the corner at 8,8 only x = 7 is used before
                // the jump.
                x = 7, y = 8;
            } else {
                // Bits 9 to 14 run from x = 5 to x = 0.
                x = 14 - k, y = 8;
            }
        } else if (k <= 7) {
            // Copy 1 is split: bits 0 to 7 run leftwards along row 8 from the right edge.
            x = n - 1 - k, y = 8;
        } else {
            // Bits 8 to 14 go down column 8 to the bottom edge. With n = 21 they sit at y = 14 to
            // 20; y = 13 is the fixed dark module.
            x = 8, y = n - 15 + k;
        }
        // The lowest bit is the colour only in a finished matrix; before that the modules hold
        // flags.
        f |= static_cast<std::uint32_t>(e.modules[x][y] & 1) << k;
    }
    return f;
}

// ---- Reed-Solomon and interleaving -------------------------------------------

TEST(QrErrorCorrection, KnownBlockAndAssembledSequence) {
    auto e = NewEncoder();
    e->ecLevel = 1;
    ASSERT_EQ(QrEncodeData(*e, 0, "01234567"), 1);
    std::memset(e->rsBlock, 0, sizeof e->rsBlock);
    std::memcpy(e->rsBlock, e->dataCodewords, 16);
    // Works in place: 16 data codewords go in, and the 10 error correction codewords come back at
    // the front of the same block, over the data.
    QrComputeEcc(*e, e->rsBlock, 16, 10);
    EXPECT_EQ(Hex(e->rsBlock, 10), "A5 24 D4 C1 ED 36 C7 87 2C 55");

    QrAssembleCodewords(*e);
    EXPECT_EQ(e->totalCodewords, 26);
    // A single block leaves nothing to interleave: 16 data codewords, padded with alternating EC
    // and 11, then the 10 from above.
    EXPECT_EQ(Hex(e->codewords, 26), "10 20 0C 56 61 80 EC 11 EC 11 EC 11 EC 11 EC 11 A5 24 D4 C1 ED 36 C7 87 2C 55");

    // A block of zero codewords has zero error correction codewords.
    std::memset(e->rsBlock, 0, sizeof e->rsBlock);
    QrComputeEcc(*e, e->rsBlock, 118, 30);
    const std::uint8_t zeros[30] = {};
    EXPECT_EQ(std::memcmp(e->rsBlock, zeros, 30), 0);
}

TEST(QrErrorCorrection, InterleavesVersion5Q) {
    // 5-Q: blocks of 15, 15, 16 and 16 data codewords, 18 ECC codewords each.
    auto e = NewEncoder();
    // QrAssembleCodewords takes level, version and data from the record, so the test fills them in
    // without a data stage.
    e->ecLevel = 2;
    e->version = 5;
    // Each value is its own index plus one, so a codeword in the wrong place shows where it came
    // from.
    for (int i = 0; i < 62; ++i) e->dataCodewords[i] = static_cast<std::uint8_t>(i + 1);
    QrAssembleCodewords(*e);
    // 62 data codewords plus 4 * 18 for error correction.
    ASSERT_EQ(e->totalCodewords, 134);
    const int starts[4] = {0, 15, 30, 46};
    const int lengths[4] = {15, 15, 16, 16};
    // The first pass takes one codeword from each block: 1, 16, 31, 47.
    for (int j = 0; j < 4; ++j) EXPECT_EQ(e->codewords[j], starts[j] + 1) << "block " << j;
    // After 15 passes, 60 codewords, the two short blocks are used up. The sixteenth codewords of
    // the long ones follow, with values 46 and 62.
    EXPECT_EQ(e->codewords[60], 30 + 15 + 1);
    EXPECT_EQ(e->codewords[61], 46 + 15 + 1);
    // Each block's data codewords in order, then its ECC codewords from 62 on.
    for (int j = 0; j < 4; ++j) {
        std::uint8_t block[kMaxBlockCodewords] = {};
        for (int i = 0; i < lengths[j]; ++i) {
            // Only blocks 2 and 3 reach i = 15, so j - 2 is 0 or 1 there.
            const int at = i < 15 ? j + 4 * i : 60 + (j - 2);
            EXPECT_EQ(e->codewords[at], starts[j] + i + 1) << "block " << j << " codeword " << i;
            block[i] = static_cast<std::uint8_t>(starts[j] + i + 1);
        }
        QrComputeEcc(*e, block, lengths[j], 18);
        for (int i = 0; i < 18; ++i) {
            // All blocks have 18 of these, so a plain stride of 4 is enough: block 1, codeword 2
            // is at 62 + 1 + 8 = 71.
            EXPECT_EQ(e->codewords[62 + j + 4 * i], block[i]) << "block " << j << " ecc " << i;
        }
    }
}

// ---- function patterns ---------------------------------------------------------

// Counts 5 x 5 alignment patterns: a dark centre, a light ring, a dark ring,
// all function modules.
int CountAlignmentPatterns(const QrEncoder& e) {
    const int n = e.moduleCount;
    int count = 0;
    // Centres from 2 to n - 3 keep the 5 x 5 window inside the matrix.
    for (int cx = 2; cx < n - 2; ++cx) {
        for (int cy = 2; cy < n - 2; ++cy) {
            bool match = true;
            for (int dx = -2; dx <= 2 && match; ++dx) {
                for (int dy = -2; dy <= 2 && match; ++dy) {
                    const std::uint8_t m = e.modules[cx + dx][cy + dy];
                    // The larger distance numbers the square rings: 0 is the centre, 1 the light
                    // ring, 2 the dark one.
                    const int ring = std::max(std::abs(dx), std::abs(dy));
                    const bool wantDark = ring != 1;
                    match = (m & FunctionModule) && ((m & FunctionDark) != 0) == wantDark;
                }
            }
            count += match;
        }
    }
    return count;
}

TEST(QrFunctionPatterns, AlignmentAndFreeModulesOfEveryVersion) {
    auto e = NewEncoder();
    for (int v = 1; v <= 40; ++v) {
        e->version = v;
        e->moduleCount = 4 * v + 17;
        std::memset(e->modules, 0, sizeof e->modules);
        QrDrawFunctionPatterns(*e);
        // With c centre coordinates per side there are c * c patterns, less the three that would
        // fall on finders: 3 * 3 - 3 = 6 from version 7, 7 * 7 - 3 = 46 at the top.
        const int alignments = v == 1 ? 0 : v <= 6 ? 1 : v <= 13 ? 6 : v <= 20 ? 13 : v <= 27 ? 22 : v <= 34 ? 33 : 46;
        EXPECT_EQ(CountAlignmentPatterns(*e), alignments) << "version " << v;
        // Remainder modules are free but too few to form another codeword.
        const int remainder = v == 1 ? 0 : v <= 6 ? 7 : v <= 13 ? 0 : v <= 20 ? 3 : v <= 27 ? 4 : v <= 34 ? 3 : 0;
        int free = 0;
        for (int x = 0; x < e->moduleCount; ++x)
            for (int y = 0; y < e->moduleCount; ++y) free += (e->modules[x][y] & FunctionModule) == 0;
        // This holds only if the format and version areas are already reserved. Version 1: 441
        // modules less 192 for finders with separators, 10 for timing and 31 for format
        // information and the dark module leave 208 = 8 * 26.
        EXPECT_EQ(free, 8 * QrVersionTable[v].totalCodewords + remainder) << "version " << v;
    }
}

TEST(QrFunctionPatterns, VersionInformation) {
    // The version is the top six of the 18 bits: 0x07C94 >> 12 is 7, 0x28C69 >> 12 is 40. The
    // other twelve are check bits.
    EXPECT_EQ(QrVersionBits(7), 0x07C94u);
    EXPECT_EQ(QrVersionBits(40), 0x28C69u);
    auto e = NewEncoder();
    // 6 is the last version without this information and 7 the first with it.
    for (int v : {6, 7, 40}) {
        e->version = v;
        const int n = e->moduleCount = 4 * v + 17;
        std::memset(e->modules, 0, sizeof e->modules);
        QrDrawFunctionPatterns(*e);
        std::uint32_t lowerLeft = 0, upperRight = 0;
        bool reserved = true;
        for (int k = 0; k < 18; ++k) {
            // The 18 bits fill a 6 x 3 area, and the second copy is its mirror image across the
            // diagonal. For version 7, n = 45, bit 0 is at 0,34 and bit 17 at 5,36.
            const std::uint8_t a = e->modules[k / 3][n - 11 + k % 3];
            const std::uint8_t b = e->modules[n - 11 + k % 3][k / 3];
            reserved = reserved && (a & FunctionModule) && (b & FunctionModule);
            lowerLeft |= static_cast<std::uint32_t>((a & FunctionDark) != 0) << k;
            upperRight |= static_cast<std::uint32_t>((b & FunctionDark) != 0) << k;
        }
        if (v < 7) {
            EXPECT_FALSE(reserved) << "version " << v << " has no version information";
        } else {
            EXPECT_TRUE(reserved);
            EXPECT_EQ(lowerLeft, QrVersionBits(v));
            EXPECT_EQ(upperRight, QrVersionBits(v));
        }
    }
}

// ---- masks, scores, format information -----------------------------------------

TEST(QrFormatInformation, KnownValues) {
    // Level 1 and pattern 0 give five zero data bits and zero check bits, so just the constant
    // XORed over all format information remains.
    EXPECT_EQ(QrFormatBits(1, 0), 0x5412u);
    // The level index is not the code in the symbol: 0x77C4 ^ 0x5412 = 0x23D6, whose top five bits
    // 01000 are code 01 for level 0 and pattern 0.
    EXPECT_EQ(QrFormatBits(0, 0), 0x77C4u);
    EXPECT_EQ(QrFormatBits(1, 2), 0x5E7Cu);
    EXPECT_EQ(QrFormatBits(2, 0), 0x355Fu);
    EXPECT_EQ(QrFormatBits(3, 7), 0x083Bu);
}

struct MaskCase {
    const char* text;
    int level;
    // Indexed by pattern, each score taken with that pattern's format information in place.
    int scores[8];
    int chosen;
    std::uint32_t format;
};

class MaskChoice : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskChoice, ScoresEveryPatternAndTakesTheLowest) {
    const MaskCase& c = GetParam();
    auto e = NewEncoder();
    PrepareUnmasked(*e, c.level, c.text);
    // The expected scores belong to version 1; this also catches a failure inside PrepareUnmasked.
    ASSERT_EQ(e->version, 1);

    std::int32_t packed[8];
    QrMaskScores(*e, packed);
    for (int p = 0; p < 8; ++p) {
        // The patterns follow one another on the same matrix, so each call has to replace the
        // result of the previous pattern, not add to it.
        QrApplyMask(*e, p);
        // Format information is scored too and differs by pattern, so it is redrawn before each
        // score.
        QrDrawFormatInfo(*e, p);
        EXPECT_EQ(QrPenalty(*e), c.scores[p]) << "pattern " << p;
        EXPECT_EQ(ReferenceScore(*e), c.scores[p]) << "pattern " << p;
        EXPECT_EQ(packed[p], c.scores[p]) << "pattern " << p;
    }

    ASSERT_EQ(QrEncodeText(*e, c.level, 0, 8, c.text), 1);
    EXPECT_EQ(e->mask, c.chosen);
    // ReadFormat needs the finished matrix, so it comes after QrEncodeText.
    EXPECT_EQ(ReadFormat(*e, 0), c.format);
    EXPECT_EQ(ReadFormat(*e, 1), c.format);
}

// 1037 at index 2 is the lowest of the first row, 1027 at index 0 of the second.
INSTANTIATE_TEST_SUITE_P(
    Qr, MaskChoice,
    ::testing::Values(MaskCase{"01234567", 1, {1057, 1053, 1037, 1052, 1090, 1197, 1099, 1046}, 2, 0x5E7C},
                      MaskCase{"HELLO WORLD", 2, {1027, 1110, 1146, 1041, 1139, 1116, 1034, 1078}, 0, 0x355F}));

// The packed scores of all eight candidates against the reference scorer,
// on symbols one, two and three words wide and with widths that are not
// multiples of eight (every width of one word, which processors with AVX2
// score four candidates at a time); then the finished symbol is the chosen
// candidate.
TEST(QrMaskChoice, PackedScoresMatchTheReferenceAtEveryWidth) {
    auto e = NewEncoder();
    // Version 11 (61 modules) is the last to fit one word, 12 (65) the first to need two, 27 (125)
    // the last with two and 28 (129) the first with three.
    for (const int version : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 27, 28, 40}) {
        for (const int level : {0, 3}) {
            SCOPED_TRACE(testing::Message() << "version " << version << " level " << level);
            const std::string text = std::to_string(version * 7919 + level);
            PrepareUnmasked(*e, level, text.c_str(), version);
            ASSERT_EQ(e->version, version);
            std::int32_t packed[8];
            QrMaskScores(*e, packed);
            int lowest = 0;
            std::int32_t reference[8];
            for (int p = 0; p < 8; ++p) {
                // Rebuilt for each pattern, so the reference owes nothing to QrMaskScores or to
                // the pattern before.
                PrepareUnmasked(*e, level, text.c_str(), version);
                QrApplyMask(*e, p);
                QrDrawFormatInfo(*e, p);
                reference[p] = ReferenceScore(*e);
                EXPECT_EQ(packed[p], reference[p]) << "pattern " << p;
                // Strictly less, so the lower pattern wins a tie.
                if (reference[p] < reference[lowest]) lowest = p;
            }
            // The matrix of the chosen pattern, finished as 0 and 1.
            PrepareUnmasked(*e, level, text.c_str(), version);
            QrApplyMask(*e, lowest);
            QrDrawFormatInfo(*e, lowest);
            // Copied out because QrEncodeText below reuses the same record.
            std::vector<std::uint8_t> expected;
            for (int x = 0; x < e->moduleCount; ++x)
                for (int y = 0; y < e->moduleCount; ++y) expected.push_back(IsDark(*e, x, y) ? 1 : 0);
            ASSERT_EQ(QrEncodeText(*e, level, version, 8, text.c_str()), 1);
            ASSERT_EQ(e->version, version);
            EXPECT_EQ(e->mask, lowest);
            std::vector<std::uint8_t> finished;
            for (int x = 0; x < e->moduleCount; ++x)
                for (int y = 0; y < e->moduleCount; ++y) finished.push_back(e->modules[x][y]);
            EXPECT_TRUE(finished == expected);
        }
    }
}

TEST(QrMaskChoice, FixedPatternIsUsedAsGiven) {
    auto e = NewEncoder();
    for (int p = 0; p < 8; ++p) {
        // For this text the automatic choice is pattern 2, so the other seven show that a given
        // pattern overrides the scores.
        ASSERT_EQ(QrEncodeText(*e, 1, 0, p, "01234567"), 1);
        EXPECT_EQ(e->mask, p);
        EXPECT_EQ(ReadFormat(*e, 0), QrFormatBits(1, p));
        EXPECT_EQ(ReadFormat(*e, 1), QrFormatBits(1, p));
    }
}

TEST(QrMaskChoice, AutomaticIsTheFirstLowestReferenceScore) {
    // Over a spread of symbols of all three packed widths (1, 2 and 3 words
    // per line), the packed scores equal the module-by-module rules and the
    // chosen pattern is the lowest score, the lower pattern on a tie.
    auto e = NewEncoder();
    // A fixed seed and plain remainders give the same texts with every standard library.
    std::mt19937 rng(5);
    for (int round = 0; round < 24; ++round) {
        std::string text;
        // Twelve rounds of 1 to 60 characters, then twelve of up to 900 to reach the wider
        // symbols.
        const int length = 1 + static_cast<int>(rng() % (round < 12 ? 60 : 900));
        // Characters run from '!' to 'z', so no zero byte can cut the text short.
        for (int i = 0; i < length; ++i) text += static_cast<char>('!' + rng() % 90);
        const int level = static_cast<int>(rng() % 4);
        PrepareUnmasked(*e, level, text.c_str());
        int best = 0;
        int bestScore = 0;
        int seen[8];
        for (int p = 0; p < 8; ++p) {
            QrApplyMask(*e, p);
            QrDrawFormatInfo(*e, p);
            seen[p] = ReferenceScore(*e);
            ASSERT_EQ(QrPenalty(*e), seen[p]) << text << " pattern " << p;
            if (p == 0 || seen[p] < bestScore) {
                best = p;
                bestScore = seen[p];
            }
        }
        ASSERT_EQ(QrEncodeText(*e, level, 0, 8, text.c_str()), 1);
        EXPECT_EQ(e->mask, best) << text;
    }
}

// Penalty of a crafted matrix: `dark` lists the dark modules (as dark function
// modules), all others are light.
int PenaltyOf(QrEncoder& e, int n, const std::vector<std::pair<int, int>>& dark) {
    std::memset(e.modules, 0, sizeof e.modules);
    e.moduleCount = n;
    for (auto [x, y] : dark) e.modules[x][y] = FunctionModule | FunctionDark;
    return QrPenalty(e);
}

TEST(QrPenalty, FinderLikePatternAtTheEdge) {
    auto e = NewEncoder();
    const int n = 21;
    // The reference reads the matrix through the callback when asked for a score, so one object
    // serves each matrix crafted below.
    auto ref = MakeReference(n, [&e](int x, int y) { return IsDark(*e, x, y); });
    // The packed score of the crafted matrix must equal the reference; the
    // result is the reference's finder part.
    auto finders = [&](const std::vector<std::pair<int, int>>& dark) {
        // This has to come first, as it fills the matrix that ref then reads.
        const int packed = PenaltyOf(*e, n, dark);
        EXPECT_EQ(packed, ref.Total());
        return ref.Finders();
    };
    // Row 10: dark light dark dark dark light dark from x = 0.
    std::vector<std::pair<int, int>> line;
    for (int x : {0, 2, 3, 4, 6}) line.emplace_back(x, 10);
    EXPECT_EQ(finders(line), 40);
    // A dark module right after it: no finder score.
    line.emplace_back(7, 10);
    // Outside the symbol does not count as light: with x = 7 dark, the edge at x = 0 cannot earn
    // the score.
    EXPECT_EQ(finders(line), 0);
    // At the far edge (b = n - 7), light on the left only.
    line.clear();
    for (int x : {14, 16, 17, 18, 20}) line.emplace_back(x, 3);
    EXPECT_EQ(finders(line), 40);
    // In a column, dark three modules away on both sides: nothing; on one
    // side only: 40.
    line.clear();
    // The pattern itself spans y = 7 to 13; 4 and 16 are the dark modules beside it.
    for (int y : {4, 7, 9, 10, 11, 13, 16}) line.emplace_back(6, y);
    EXPECT_EQ(finders(line), 0);
    // Removes y = 16, which leaves the lower side light.
    line.pop_back();
    EXPECT_EQ(finders(line), 40);
    // Both sides light: still 40, once.
    line.erase(line.begin());
    EXPECT_EQ(finders(line), 40);
}

TEST(QrPenalty, BalanceSteps) {
    // n = 21 has 441 modules; `light` light modules give the percentage p.
    struct Step {
        int light;
        int p;
        int points;
    };
    // Ten points for each full five per cent between p and 50: 199 light modules give 19900 / 441
    // = 45 and 10 points, 203 give 46 and none.
    const Step steps[] = {{203, 46, 0},  {239, 54, 0},  {199, 45, 10},   {243, 55, 10},
                          {177, 40, 20}, {265, 60, 20}, {441, 100, 100}, {0, 0, 100}};
    auto e = NewEncoder();
    for (const Step& s : steps) {
        ASSERT_EQ(100 * s.light / 441, s.p);
        std::vector<std::pair<int, int>> dark;
        // Fills the end of the matrix row by row with exactly 441 - light dark modules.
        for (int k = s.light; k < 441; ++k) dark.emplace_back(k % 21, k / 21);
        const int total = PenaltyOf(*e, 21, dark);
        auto ref = MakeReference(21, [&e](int x, int y) { return IsDark(*e, x, y); });
        EXPECT_EQ(ref.Balance(), s.points) << s.light;
        // QrPenalty returns only a total, so the other three reference parts are taken off to
        // leave its balance points.
        EXPECT_EQ(total - ref.Runs() - ref.Blocks() - ref.Finders(), s.points) << s.light;
    }
}

TEST(QrPenalty, RandomMatricesOfEveryWidth) {
    auto e = NewEncoder();
    std::mt19937 rng(11);
    for (int n : {21, 25, 61, 65, 69, 125, 129, 177}) {
        for (int round = 0; round < 4; ++round) {
            // Sparse, dense and even matrices, with long runs now and then.
            const unsigned threshold = 1 + round * 3;
            std::memset(e->modules, 0, sizeof e->modules);
            e->moduleCount = n;
            for (int x = 0; x < n; ++x) {
                for (int y = 0; y < n; ++y) {
                    const bool dark = rng() % 10 < threshold;
                    // Each colour comes in two forms. DataDark without MaskedDark must score as
                    // light, since only the masked value counts for a data module.
                    e->modules[x][y] = dark ? (rng() % 2 ? MaskedDark | DataDark : FunctionModule | FunctionDark)
                                            : (rng() % 2 ? DataDark : FunctionModule);
                }
            }
            EXPECT_EQ(QrPenalty(*e), ReferenceScore(*e)) << "n " << n << " round " << round;
        }
    }
}

// ---- the finished symbol -----------------------------------------------------------

TEST(QrEncodeText, FinishedMatrixHoldsOnlyZeroAndOne) {
    auto e = NewEncoder();
    const struct {
        const char* text;
        int level, version, mask;
    } cases[] = {{"1", 0, 0, 8}, {"HELLO WORLD", 3, 7, 3}, {"abc", 1, 40, 8}, {"\x88\x9F", 2, 0, 5}};
    for (const auto& c : cases) {
        ASSERT_EQ(QrEncodeText(*e, c.level, c.version, c.mask, c.text), 1);
        const int n = e->moduleCount;
        EXPECT_EQ(n, 4 * e->version + 17);
        bool binary = true;
        // A value above 1 would be a working flag left in the finished matrix.
        for (int x = 0; x < n; ++x)
            for (int y = 0; y < n; ++y) binary = binary && e->modules[x][y] <= 1;
        EXPECT_TRUE(binary) << c.text;
        // The fixed dark module beside the lower left finder, dark under every mask.
        EXPECT_EQ(e->modules[8][n - 8], 1) << c.text;
        EXPECT_EQ(e->modules[0][0], 1);
        // Column 7 is the light separator next to the finder.
        EXPECT_EQ(e->modules[7][0], 0);
    }
}

// ---- constant tables ---------------------------------------------------------------

std::uint8_t GfMultiply(std::uint8_t a, std::uint8_t b) {
    // Multiplies by shifting and XORing without GfExp or GfLog, so it can serve to check those
    // tables.
    unsigned r = 0, x = a;
    for (unsigned y = b; y != 0; y >>= 1) {
        if (y & 1) r ^= x;
        x <<= 1;
        // Reduces by the field polynomial once bit 8 is set: 0x80 doubled is 0x100, which becomes
        // 0x1D.
        if (x & 0x100) x ^= 0x11D;
    }
    return static_cast<std::uint8_t>(r);
}

TEST(QrTables, FieldAndGeneratorPolynomials) {
    // The powers of 2 pass through all 255 nonzero values before they return to 1; zero has no
    // logarithm and is not checked.
    unsigned v = 1;
    for (int i = 0; i < 255; ++i) {
        EXPECT_EQ(GfExp[i], v) << i;
        EXPECT_EQ(GfLog[v], i) << v;
        v = GfMultiply(static_cast<std::uint8_t>(v), 2);
    }
    EXPECT_EQ(GfExp[255], 1);

    bool used[31] = {};
    for (int version = 1; version <= 40; ++version)
        for (int level = 0; level < 4; ++level) {
            // The first group is enough, because a second group has equally many error correction
            // codewords per block.
            const QrBlockGroup& g = QrVersionTable[version].blockGroups[0][level];
            used[g.codewords - g.data] = true;
        }
    for (int k = 1; k <= 30; ++k) {
        if (!used[k]) continue;
        // (x - a^0)(x - a^1)...(x - a^(k-1)), highest power first.
        std::vector<std::uint8_t> poly{1};
        for (int r = 0; r < k; ++r) {
            std::vector<std::uint8_t> next(poly.size() + 1, 0);
            // Multiplies by x - a^r, where minus is XOR: one copy keeps its place, the other moves
            // down a power, scaled by a^r. {1} becomes {1, 1}, then {1, 3, 2}.
            for (std::size_t i = 0; i < poly.size(); ++i) {
                next[i] ^= poly[i];
                next[i + 1] ^= GfMultiply(poly[i], GfExp[r]);
            }
            poly = next;
        }
        for (int i = 0; i < k; ++i) {
            // The table holds exponents and omits the leading coefficient 1, hence GfExp and the
            // offset of one.
            EXPECT_EQ(GfExp[QrGenerators[k][i]], poly[static_cast<std::size_t>(i) + 1]) << "k " << k << " i " << i;
        }
    }
}

TEST(QrTables, VersionTableIsConsistent) {
    for (int v = 1; v <= 40; ++v) {
        const QrVersionInfo& info = QrVersionTable[v];
        EXPECT_EQ(info.version, v);
        for (int level = 0; level < 4; ++level) {
            const QrBlockGroup& g1 = info.blockGroups[0][level];
            const QrBlockGroup& g2 = info.blockGroups[1][level];
            EXPECT_GT(g1.blocks, 0);
            EXPECT_EQ(g1.blocks * g1.codewords + g2.blocks * g2.codewords, info.totalCodewords) << v;
            EXPECT_EQ(g1.blocks * g1.data + g2.blocks * g2.data, info.dataCapacity[level]) << v;
            EXPECT_LE(g1.codewords, kMaxBlockCodewords);
            // Zero blocks here means that all blocks of the level have the same length.
            if (g2.blocks != 0) {
                EXPECT_EQ(g2.codewords - g2.data, g1.codewords - g1.data) << v;
                EXPECT_EQ(g2.data, g1.data + 1) << v;
            }
        }
        // Alignment centres: evenly spaced from n - 7 down, the step even.
        const int n = 4 * v + 17;
        // Coordinate 6 is left out of the table: version 7 has centres at 6, 22 and 38 and lists
        // two.
        const int count = v == 1 ? 0 : v / 7 + 1;
        ASSERT_EQ(info.alignmentCount, count) << v;
        if (count > 0) {
            // Version 32 is the exception to the rule, which would give 28. For version 7 it gives
            // 35 / 4 * 2 = 16.
            const int step = v == 32 ? 26 : (v * 4 + (count + 1) * 2 + 1) / ((count + 1) * 2 - 2) * 2;
            for (int i = 0; i < count; ++i) {
                // The table ascends while i counts down from the far edge, hence the reversed
                // index.
                EXPECT_EQ(info.alignmentPositions[count - 1 - i], n - 7 - i * step) << v;
            }
        }
        for (int i = count; i < 6; ++i) EXPECT_EQ(info.alignmentPositions[i], 0);
    }
    EXPECT_EQ(QrVersionTable[40].dataCapacity[0], kMaxDataCodewords);
    EXPECT_EQ(QrVersionTable[40].totalCodewords, kMaxTotalCodewords);
}

}  // namespace
}  // namespace tavlen::qr::test
