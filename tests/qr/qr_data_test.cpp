// Segmentation, bit stream, version choice and input checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qr_test_support.h"

namespace tavlen::qr::test {
namespace {

// Checks the encoder as far as the data codewords: text is cut into segments, written as a bit
// stream and padded, all inside one QrEncoder record that the assertions read back.
// QrEncodeSegments is given a count-indicator group, which fixes the width of the count fields,
// while QrEncodeData is given a version, with 0 asking for the smallest that fits. QrEncodeData
// takes the level from the record, so ecLevel has to be set before the call; QrEncodeText gets
// level, version and mask as arguments. These three return 1 on success and 0 on refusal, the bit
// helpers -1.
constexpr int N = ModeNumeric, A = ModeAlphanumeric, B = ModeByte, K = ModeKanji;

// ---- data codewords --------------------------------------------------------

struct CodewordCase {
    const char* text;
    int level;
    // The version the automatic choice has to arrive at, since the test passes 0.
    int version;
    // The whole stream, pads included. "01234567" takes 4 mode, 10 count, 27 digit and 4
    // terminator bits; these 45 bits round up to six codewords, and EC 11 pairs fill the other ten
    // of version 1-M.
    const char* hex;
};

class DataCodewords : public ::testing::TestWithParam<CodewordCase> {};

TEST_P(DataCodewords, MatchesKnownStream) {
    const CodewordCase& c = GetParam();
    auto e = NewEncoder();
    e->ecLevel = c.level;
    ASSERT_EQ(QrEncodeData(*e, 0, c.text), 1);
    EXPECT_EQ(e->version, c.version);
    EXPECT_EQ(DataHex(*e), c.hex);
}

INSTANTIATE_TEST_SUITE_P(
    Qr, DataCodewords,
    ::testing::Values(CodewordCase{"01234567", 1, 1, "10 20 0C 56 61 80 EC 11 EC 11 EC 11 EC 11 EC 11"},
                      CodewordCase{"HELLO WORLD", 2, 1, "20 5B 0B 78 D1 72 DC 4D 43 40 EC 11 EC"},
                      // Two Kanji characters (0x935F, 0xE4AA) from both byte ranges.
                      CodewordCase{"\x93\x5F\xE4\xAA", 1, 1, "80 26 CF EA A8 00 EC 11 EC 11 EC 11 EC 11 EC 11"},
                      // 14 letters are 124 bits; the 4-bit terminator fills the 128 bits
                      // of version 1-M exactly and no pad codeword follows.
                      CodewordCase{"abcdefghijklmn", 1, 1, "40 E6 16 26 36 46 56 66 76 86 96 A6 B6 C6 D6 E0"}));

// ---- segmentation ----------------------------------------------------------

struct SegCase {
    // Becomes part of the gtest name, so it must be unique within the suite and hold only letters,
    // digits or underscores.
    const char* name;
    std::string text;
    int group;
    // Lengths count bytes, not characters: a run of three Kanji characters is {K, 6}.
    Segs expected;
};

class Segmentation : public ::testing::TestWithParam<SegCase> {};

TEST_P(Segmentation, ProducesSegments) {
    const SegCase& c = GetParam();
    auto e = NewEncoder();
    ASSERT_EQ(QrEncodeSegments(*e, c.text.c_str(), static_cast<int>(c.text.size()), c.group), 1);
    EXPECT_EQ(SegmentsOf(*e), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Qr, Segmentation,
    ::testing::Values(SegCase{"SixDigitsInCapitalsMerge", "AB123456AB", 0, {{A, 10}}},
                      SegCase{"SevenDigitsInCapitalsStay", "AB1234567AB", 0, {{A, 2}, {N, 7}, {A, 2}}},
                      SegCase{"FiveDigitsInLowerCaseMerge", "ab12345ab", 0, {{B, 9}}},
                      SegCase{"SixDigitsInLowerCaseStay", "ab123456ab", 0, {{B, 2}, {N, 6}, {B, 2}}},
                      SegCase{"AlternatingCapitalsAndDigits", "A1B2C3D4", 0, {{A, 8}}},
                      SegCase{"SpaceJoinsPrecedingWord", "hello 123", 0, {{B, 6}, {N, 3}}},
                      SegCase{"ShortMixIsOneByteSegment", "Ab1", 0, {{B, 3}}},
                      SegCase{"KanjiPairInsideLowerCase",
                              "ab\x88\x9F"
                              "cd",
                              0,
                              {{B, 6}}},
                      SegCase{"KanjiRun", "\x88\x9F\x88\x9F\x88\x9F", 0, {{K, 6}}},
                      SegCase{"NinePrefixTrailTooHigh", "\x9F\xFD", 0, {{B, 2}}},
                      SegCase{"EbPrefixTrailTooHigh", "\xEB\xC0", 0, {{B, 2}}},
                      SegCase{"TrailBelow40", "\x81\x3F", 0, {{B, 2}}},
                      SegCase{"Trail7FAccepted", "\x81\x7F", 0, {{K, 2}}},
                      SegCase{"LowestE0Pair", "\xE0\x40", 0, {{K, 2}}},
                      SegCase{"LeadByteLastIsByte", "\x88\x9F\x88", 0, {{B, 3}}}),
    [](const ::testing::TestParamInfo<SegCase>& test) { return std::string(test.param.name); });

// Thresholds: `fill` repeated k times between `prefix` and `suffix` stays its
// own segment from k = threshold on, and is absorbed for k = threshold - 1.
struct ThresholdCase {
    const char* name;
    const char* prefix;
    char fill;
    const char* suffix;
    int fillMode;
    int thresholds[3];  // per count-indicator group
};

class Thresholds : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(Thresholds, PerVersionGroup) {
    const ThresholdCase& c = GetParam();
    // One record serves every group and length here, so a call must also replace the segments left
    // by the call before it.
    auto e = NewEncoder();
    for (int group = 0; group < 3; ++group) {
        // Tests both sides of the limit. With "AB" around sevens in group 0, six digits must
        // disappear into one alphanumeric segment of 10, and seven must stand alone as {N, 7}.
        for (int k : {c.thresholds[group] - 1, c.thresholds[group]}) {
            const std::string text =
                std::string(c.prefix) + std::string(static_cast<std::size_t>(k), c.fill) + c.suffix;
            ASSERT_EQ(QrEncodeSegments(*e, text.c_str(), static_cast<int>(text.size()), group), 1);
            bool separate = false;
            for (int i = 0; i < e->segmentCount; ++i) {
                // Mode and length must both match: an absorbed run may share its segment's mode,
                // but that segment is longer than k because it also holds the prefix.
                separate |= e->segmentModes[i] == c.fillMode && e->segmentLengths[i] == k;
            }
            const bool wantSeparate = k == c.thresholds[group];
            EXPECT_EQ(separate, wantSeparate) << "group " << group << " k " << k << " " << text;
            if (!wantSeparate) {
                // Checked only for the absorbed run, where prefix, fill and suffix must form a
                // single segment. A separate run leaves three segments, or two when the suffix is
                // empty.
                EXPECT_EQ(e->segmentCount, 1) << "group " << group << " k " << k;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Qr, Thresholds,
                         ::testing::Values(ThresholdCase{"DigitsInCapitals", "AB", '7', "AB", N, {7, 8, 9}},
                                           ThresholdCase{"DigitsInLowerCase", "ab", '7', "ab", N, {6, 8, 9}},
                                           ThresholdCase{"CapitalsInLowerCase", "ab", 'Q', "ab", A, {10, 14, 15}},
                                           ThresholdCase{"DigitsAfterTenLetters", "abcdefghij", '7', "", N, {3, 4, 4}}),
                         [](const ::testing::TestParamInfo<ThresholdCase>& test) {
                             return std::string(test.param.name);
                         });

TEST(QrSegmentation, MoreRunsThanDataCodewordsStillFit) {
    // 4296 alternating capitals and digits are 4296 raw runs (more than the
    // 2956 data codewords) and still fit version 40-L as one segment.
    std::string text;
    for (int i = 0; i < 2148; ++i) text += "A1";
    auto e = NewEncoder();
    e->ecLevel = 0;
    // At version 40-L this is nearly full: 4 mode bits, 13 count bits and 2148 pairs of 11 bits
    // make 23645 of 23648 bits, so only three bits remain for the terminator.
    ASSERT_EQ(QrEncodeData(*e, 0, text.c_str()), 1);
    EXPECT_EQ(e->version, 40);
    EXPECT_EQ(SegmentsOf(*e), (Segs{{A, 4296}}));
}

TEST(QrSegmentation, SegmentBitsMatchStreamLength) {
    // The cost function has to agree with what the writer produces.
    auto e = NewEncoder();
    // Each text stays in one mode, so one segment accounts for the whole stream. One to four
    // digits and one to three capitals cover full groups and every remainder.
    const char* texts[] = {
        "1", "12", "123", "1234", "A", "AB", "ABC", "a", "abc", "\x88\x9F", "\x88\x9F\x88\x9F\x88\x9F"};
    for (int group = 0; group < 3; ++group) {
        for (const char* t : texts) {
            const int n = static_cast<int>(std::strlen(t));
            ASSERT_EQ(QrEncodeSegments(*e, t, n, group), 1);
            ASSERT_EQ(e->segmentCount, 1);
            // n is a byte count for Kanji too. "1234" in group 0 costs 4 mode, 10 count, 10 and 4
            // digit bits, 28 in all; no terminator is counted.
            EXPECT_EQ(e->bitCount, QrSegmentBits(e->segmentModes[0], n, group)) << t;
        }
    }
    EXPECT_EQ(QrSegmentBits(4, 1, 0), -1);
    EXPECT_EQ(QrSegmentBits(0, 1, 3), -1);
}

// ---- bit writer ------------------------------------------------------------

TEST(QrAppendBits, WritesMostSignificantFirstAndRefusesOverflow) {
    auto e = NewEncoder();
    // Each call returns the next free bit position, which is passed on to the next one. The three
    // writes give 101, sixteen ones and 00101, exactly 24 bits or BF FF E5.
    int pos = QrAppendBits(*e, 0, 0x5, 3);    // 101
    pos = QrAppendBits(*e, pos, 0xFFFF, 16);  // straddles three bytes
    pos = QrAppendBits(*e, pos, 0x12345, 5);  // only the low 5 bits: 00101
    EXPECT_EQ(pos, 24);
    EXPECT_EQ(Hex(e->dataCodewords, 3), "BF FF E5");
    // A write may end exactly on the limit, which is also the end of the last data codeword.
    EXPECT_EQ(QrAppendBits(*e, kMaxStreamBits - 16, 0xFFFF, 16), kMaxStreamBits);
    EXPECT_EQ(e->dataCodewords[kMaxDataCodewords - 1], 0xFF);
    // Only 15 bits are left for 16, so the write is refused rather than cut short.
    EXPECT_EQ(QrAppendBits(*e, kMaxStreamBits - 15, 0, 16), -1);
    EXPECT_EQ(QrAppendBits(*e, -1, 0, 1), -1);
}

// ---- capacity and version choice -------------------------------------------

struct CapacityCase {
    const char* name;
    char fill;
    int count;
    int level;
    int version;  // 0: must fail
};

class Capacity : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(Capacity, SmallestVersionOrFailure) {
    const CapacityCase& c = GetParam();
    const std::string text(static_cast<std::size_t>(c.count), c.fill);
    auto e = NewEncoder();
    e->ecLevel = c.level;
    // Pairs of cases sit on either side of a limit. At level 0, 17 letters need 4 + 8 + 136 = 148
    // of version 1's 152 bits, and 18 need 156. 7089 digits fill version 40 to the last bit, with
    // no room for a terminator.
    EXPECT_EQ(QrEncodeData(*e, 0, text.c_str()), c.version != 0 ? 1 : 0);
    if (c.version != 0) {
        EXPECT_EQ(e->version, c.version);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Qr, Capacity,
    ::testing::Values(CapacityCase{"Letters17", 'a', 17, 0, 1}, CapacityCase{"Letters18", 'a', 18, 0, 2},
                      CapacityCase{"Digits7089", '7', 7089, 0, 40}, CapacityCase{"Digits7090", '7', 7090, 0, 0},
                      CapacityCase{"Letters2953", 'a', 2953, 0, 40}, CapacityCase{"Letters2954", 'a', 2954, 0, 0},
                      // Group 0 overflows every version of it; group 1 fits.
                      CapacityCase{"Letters300AtH", 'a', 300, 3, 18}),
    [](const ::testing::TestParamInfo<CapacityCase>& test) { return std::string(test.param.name); });

TEST(QrRequestedVersion, IsExactAndNeverTooSmall) {
    auto e = NewEncoder();
    e->ecLevel = 1;
    ASSERT_EQ(QrEncodeData(*e, 5, "abc"), 1);
    EXPECT_EQ(e->version, 5);
    // The table is indexed by the version number itself, then by level.
    const int capacity = QrVersionTable[5].dataCapacity[1];
    std::string expected = "40 36 16 26 30";
    // The text and its terminator end at index 4, so padding starts at the odd index 5 with EC and
    // alternates up to the capacity.
    for (int i = 5; i < capacity; ++i) expected += (i % 2) ? " EC" : " 11";
    EXPECT_EQ(DataHex(*e), expected);

    // Fifteen letters need 4 + 8 + 120 = 132 bits and version 1-M holds 128. A requested version
    // is not raised to make the text fit.
    EXPECT_EQ(QrEncodeData(*e, 1, "aaaaaaaaaaaaaaa"), 0);  // needs version 2
    EXPECT_EQ(QrEncodeData(*e, 2, "aaaaaaaaaaaaaaa"), 1);
}

TEST(QrRequestedVersion, SelectsCountIndicatorGroup) {
    auto e = NewEncoder();
    e->ecLevel = 1;
    ASSERT_EQ(QrEncodeData(*e, 9, "abc"), 1);
    EXPECT_EQ(Hex(e->dataCodewords, 5), "40 36 16 26 30");  // 8-bit count
    ASSERT_EQ(QrEncodeData(*e, 10, "abc"), 1);
    EXPECT_EQ(e->version, 10);
    EXPECT_EQ(Hex(e->dataCodewords, 6), "40 00 36 16 26 30");  // 16-bit count
    // Byte counts have 16 bits in both upper groups, so this stream equals that of version 10;
    // only the numeric text below tells group 2 from group 1.
    ASSERT_EQ(QrEncodeData(*e, 27, "abc"), 1);
    EXPECT_EQ(Hex(e->dataCodewords, 6), "40 00 36 16 26 30");
    ASSERT_EQ(QrEncodeData(*e, 27, "123"), 1);
    // Mode 0001, the count 3 in 14 bits, 123 in 10 bits and the terminator fill exactly four
    // codewords.
    EXPECT_EQ(Hex(e->dataCodewords, 4), "10 00 C7 B0");  // 14-bit numeric count
}

// ---- input checks ----------------------------------------------------------

struct BadInput {
    const char* name;
    int level;
    int version;
    // 0 to 8 are accepted, so -1 and 9 are the nearest values outside the range.
    int mask;
};

class RefusedSettings : public ::testing::TestWithParam<BadInput> {};

TEST_P(RefusedSettings, FailBeforeTouchingTheRecord) {
    const BadInput& c = GetParam();
    auto e = NewEncoder();
    // A nonzero fill makes even a cleared field show up in the comparison below.
    std::memset(e.get(), 0x5A, sizeof(QrEncoder));
    auto before = NewEncoder();
    std::memcpy(before.get(), e.get(), sizeof(QrEncoder));
    // The text is valid, so only the settings can cause the refusal.
    EXPECT_EQ(QrEncodeText(*e, c.level, c.version, c.mask, "HELLO"), 0);
    EXPECT_EQ(std::memcmp(before.get(), e.get(), sizeof(QrEncoder)), 0);
}

INSTANTIATE_TEST_SUITE_P(Qr, RefusedSettings,
                         ::testing::Values(BadInput{"LevelBelow", -1, 0, 8}, BadInput{"LevelAbove", 4, 0, 8},
                                           BadInput{"VersionBelow", 0, -1, 8}, BadInput{"VersionAbove", 0, 41, 8},
                                           BadInput{"MaskBelow", 0, 0, -1}, BadInput{"MaskAbove", 0, 0, 9},
                                           BadInput{"HugeValues", 1 << 30, 1 << 30, 1 << 30}),
                         [](const ::testing::TestParamInfo<BadInput>& test) { return std::string(test.param.name); });

TEST(QrInputChecks, TextLengthLimits) {
    auto e = NewEncoder();
    EXPECT_EQ(QrEncodeText(*e, 0, 0, 8, ""), 0);
    EXPECT_EQ(QrEncodeText(*e, 0, 0, 8, nullptr), 0);
    // Longer than any symbol can hold: refused without scanning the rest.
    std::string huge(100000, '1');
    EXPECT_EQ(QrEncodeText(*e, 0, 0, 8, huge.c_str()), 0);
    // Longest input the segment table takes, with a class change at every
    // byte: too long for any version, but handled without overrun.
    std::string alternating;
    for (int i = 0; i < kMaxInputBytes; ++i) alternating += (i % 2) ? 'a' : '1';
    EXPECT_EQ(QrEncodeText(*e, 0, 0, 8, alternating.c_str()), 0);
    // Direct calls with bad arguments.
    e->ecLevel = 7;
    EXPECT_EQ(QrEncodeData(*e, 0, "1"), 0);
    // Back to a valid level, so that the next refusal can come only from version 41.
    e->ecLevel = 0;
    EXPECT_EQ(QrEncodeData(*e, 41, "1"), 0);
    EXPECT_EQ(QrEncodeSegments(*e, "1", 1, 3), 0);
}

}  // namespace
}  // namespace tavlen::qr::test
