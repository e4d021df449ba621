// The encoder against two QR implementations written elsewhere: qrcodegen
// builds the same symbol module for module, zxing-cpp reads ours back.
#include <gtest/gtest.h>

#include <qrcodegen/qrcodegen.hpp>

#include <string>
#include <vector>

#include "qr_peer_support.h"
#include "qr_test_support.h"

namespace tavlen::qr::test {
namespace {

using qrcodegen::QrCode;
using qrcodegen::QrSegment;

// Checks the encoder's symbols against two independent libraries. One test hands qrcodegen the
// same text, version, level and mask, and compares the matrices. Another hands it our finished
// data codewords, so a different split into segments cannot cause a mismatch. The parameterized
// test renders each matrix as an image and compares the decoded bytes with the input. Each test
// reuses one encoder record, so its results must be read before the next QrEncodeText call. Levels
// 0 to 3 index this array.
const QrCode::Ecc kEcc[4] = {QrCode::Ecc::LOW, QrCode::Ecc::MEDIUM, QrCode::Ecc::QUARTILE, QrCode::Ecc::HIGH};

// Positions of the first differing module, or "" when the matrices agree.
std::string Difference(const QrEncoder& e, const QrCode& peer) {
    // The loop below is bounded by our moduleCount, so the sizes have to agree before single
    // modules mean anything.
    if (peer.getSize() != e.moduleCount) return "size " + std::to_string(peer.getSize());
    for (int x = 0; x < e.moduleCount; ++x)
        for (int y = 0; y < e.moduleCount; ++y)
            if (peer.getModule(x, y) != (e.modules[x][y] == 1)) {
                return "module " + std::to_string(x) + "," + std::to_string(y);
            }
    return "";
}

// A text of one character class that uses about half of version v at the
// level, so that it needs no more than v.
std::string SingleClassText(int mode, int v, int level) {
    const int bits = QrVersionTable[v].dataCapacity[level] * 8 / 2;
    // Ten bits carry three digits, eleven bits two alphanumeric characters, eight bits one byte.
    // With 64 bits that is 19 digits, 11 characters or 8 bytes.
    const int chars = mode == ModeNumeric ? bits * 3 / 10 : mode == ModeAlphanumeric ? bits * 2 / 11 : bits / 8;
    std::string s;
    // The lower limit of 1 keeps the text from becoming empty in the smallest symbols.
    for (int i = 0; i < std::max(1, chars - 4); ++i) {
        // The strides 7, 11 and 5 share no factor with 10, 45 and 26, so each class runs through
        // its whole alphabet before repeating.
        s += mode == ModeNumeric        ? static_cast<char>('0' + (i * 7) % 10)
             : mode == ModeAlphanumeric ? "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:"[(i * 11) % 45]
                                        : static_cast<char>('a' + (i * 5) % 26);
    }
    return s;
}

TEST(QrPeerQrcodegen, SameMatrixForSingleSegmentsOfEveryVersionAndLevel) {
    auto e = NewEncoder();
    for (int v = 1; v <= 40; ++v) {
        for (int level = 0; level < 4; ++level) {
            const int mode = (v + level) % 3;
            // Every mask at a few versions, one rotating mask elsewhere.
            const bool allMasks = v == 1 || v == 7 || v == 21 || v == 40;
            // A step of 8 ends the loop after one pass. Version 2 level 1 then uses mask 9 % 8 =
            // 1, version 3 level 1 uses 13 % 8 = 5.
            for (int mask = allMasks ? 0 : (v * 4 + level) % 8; mask < 8; mask += allMasks ? 1 : 8) {
                const std::string text = SingleClassText(mode, v, level);
                ASSERT_EQ(QrEncodeText(*e, level, v, mask, text.c_str()), 1) << v << " " << level;
                // The peer gets exactly one segment of this mode; any other split would give a
                // different bit stream.
                ASSERT_EQ(e->segmentCount, 1);
                ASSERT_EQ(e->segmentModes[0], mode);
                std::vector<QrSegment> segs;
                if (mode == ModeNumeric) {
                    segs.push_back(QrSegment::makeNumeric(text.c_str()));
                } else if (mode == ModeAlphanumeric) {
                    segs.push_back(QrSegment::makeAlphanumeric(text.c_str()));
                } else {
                    segs.push_back(QrSegment::makeBytes(std::vector<std::uint8_t>(text.begin(), text.end())));
                }
                // Equal minimum and maximum pin the version. The final false stops qrcodegen from
                // raising the error correction level, which these half-full symbols would often
                // allow.
                const QrCode peer = QrCode::encodeSegments(segs, kEcc[level], v, v, mask, false);
                ASSERT_EQ(peer.getVersion(), v);
                EXPECT_EQ(Difference(*e, peer), "") << "version " << v << " level " << level << " mask " << mask;
            }
            // Automatic masks are chosen by our own scores; with the pattern
            // we chose, the peer builds the same symbol.
            const std::string text = SingleClassText(mode, v, level) + "9";
            // Mask 8 asks for the automatic choice, and e->mask then holds the pattern taken.
            ASSERT_EQ(QrEncodeText(*e, level, v, 8, text.c_str()), 1);
            const std::vector<std::uint8_t> data(e->dataCodewords,
                                                 e->dataCodewords + QrVersionTable[v].dataCapacity[level]);
            EXPECT_EQ(Difference(*e, QrCode(v, kEcc[level], data, e->mask)), "") << "automatic, version " << v;
        }
    }
}

TEST(QrPeerQrcodegen, SameMatrixFromOurDataCodewordsForMixedInput) {
    // Error correction, interleaving, placement, masking and format from the
    // same data codewords, for inputs that merge several modes.
    const char* texts[] = {"hello 123 WORLD \x88\x9F\x93\x5F abc 4567890123", "A1B2C3D4", "\x81\x40\xEB\xBF\xE0\x40",
                           "HTTPS://EXAMPLE.COM/PATH?Q=1&X=abc"};
    auto e = NewEncoder();
    int round = 0;
    for (const char* text : texts) {
        for (int level = 0; level < 4; ++level) {
            for (int v : {0, 5, 14, 33}) {
                // Each text takes 16 rounds, so it meets every mask twice; the entry for version 5
                // gets masks 1 and 5.
                const int mask = round++ % 8;
                ASSERT_EQ(QrEncodeText(*e, level, v, mask, text), 1);
                // Version 0 lets the encoder choose, so the capacity is looked up by e->version
                // after the call.
                const int capacity = QrVersionTable[e->version].dataCapacity[level];
                // The data codewords stay in the record after the symbol is built.
                const std::vector<std::uint8_t> data(e->dataCodewords, e->dataCodewords + capacity);
                const QrCode peer(e->version, kEcc[level], data, mask);
                EXPECT_EQ(Difference(*e, peer), "") << text << " version " << e->version << " level " << level;
            }
        }
    }
}

struct DecodeCase {
    const char* name;
    std::string text;
    int level;
    // 0 leaves the version to the encoder; any other value must come back unchanged.
    int version;
    int mask;
};

std::string Binary() {
    std::string s;
    // Starts at 1 because the text is passed through c_str(), where a zero byte would end it.
    for (int i = 1; i < 256; ++i) s += static_cast<char>(i);
    return s;
}

std::string Repeat(const std::string& s, int times) {
    std::string r;
    for (int i = 0; i < times; ++i) r += s;
    return r;
}

class QrPeerZxing : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(QrPeerZxing, DecodesToTheInputBytes) {
    const DecodeCase& c = GetParam();
    auto e = NewEncoder();
    ASSERT_EQ(QrEncodeText(*e, c.level, c.version, c.mask, c.text.c_str()), 1);
    if (c.version != 0) {
        EXPECT_EQ(e->version, c.version);
    }
    // Four light dots are the quiet zone QR asks for. Version 1 becomes (21 + 8) * 3 = 87 pixels
    // wide.
    const Decoded d = DecodeDots(
        e->moduleCount, e->moduleCount, [&e](int x, int y) { return e->modules[x][y] == 1; }, 4, 3);
    ASSERT_TRUE(d.valid) << "version " << e->version << " mask " << e->mask;
    EXPECT_EQ(d.bytes, c.text);
    EXPECT_EQ(d.ecLevel, std::string(1, "LMQH"[c.level]));
}

// 7089 digits, 2953 bytes and 4296 alphanumeric characters (2148 times "A1") are the most that
// version 40 holds at level 0. Versions 10 and 27 are where the character count fields grow. The
// literal before "cd" is split because those letters would otherwise continue the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Qr, QrPeerZxing,
    ::testing::Values(
        DecodeCase{"Digits", "01234567", 1, 0, 8}, DecodeCase{"Capitals", "HELLO WORLD", 2, 0, 8},
        DecodeCase{"LowerCase", "the quick brown fox", 0, 3, 5},
        DecodeCase{"KanjiPairs", "\x88\x9F\x93\x5F\xE4\xAA\x81\x40\xEB\xBF", 3, 0, 8},
        DecodeCase{"KanjiInsideLowerCase",
                   "ab\x88\x9F"
                   "cd",
                   1, 2, 1},
        DecodeCase{"Binary", Binary(), 1, 0, 8},
        DecodeCase{"Mixed", "hello 123 WORLD 4567890123 \x88\x9F\x93\x5F abc", 2, 0, 8},
        DecodeCase{"MixedLong", Repeat("Order 00042917: ITEM-A x3, \x93\x5F\x88\x9F price 1299.50 EUR; ", 12), 1, 0, 8},
        DecodeCase{"Version7", Repeat("VERSION SEVEN ", 6), 1, 7, 6}, DecodeCase{"Version10Group1", "abc", 0, 10, 7},
        DecodeCase{"Version27Group2", "123", 3, 27, 2}, DecodeCase{"DigitsV40", std::string(7089, '9'), 0, 0, 8},
        DecodeCase{"LettersV40", std::string(2953, 'q'), 0, 40, 3},
        DecodeCase{"AlternatingV40", Repeat("A1", 2148), 0, 0, 4},
        DecodeCase{"LevelHLarge", Repeat("Mixed Text 12345 ", 60), 3, 0, 8}),
    [](const ::testing::TestParamInfo<DecodeCase>& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tavlen::qr::test
