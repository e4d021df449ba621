// The PCX line encoder and header: exact bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "graphics/pcx.h"

namespace tavlen::test {
namespace {

// Encodes one line and returns just the bytes the encoder says it wrote. The buffer is twice the
// line because a byte that cannot be packed costs at most two bytes, a count and a value. The line
// must not be empty, as a result below 1 byte fails the check.
std::string Encode(const std::string& line, std::uint8_t escapeFrom) {
    std::string out(2 * line.size(), '\x55');
    const std::int32_t n =
        pcx::EncodeRow(reinterpret_cast<std::uint8_t*>(out.data()), reinterpret_cast<const std::uint8_t*>(line.data()),
                       static_cast<std::int32_t>(line.size()), escapeFrom);
    EXPECT_GE(n, 1);
    EXPECT_LE(static_cast<std::size_t>(n), out.size());
    return out.substr(0, static_cast<std::size_t>(n));
}

TEST(PcxEncodeRow, RunsAndLoneBytes) {
    // A count byte is 0xC0 plus the run length, so a run ends at 63 (0xFF). 64 equal bytes
    // therefore give FF FF for the first 63 and C1 FF for the one left over.
    const std::string x64(64, '\xFF');
    const struct {
        const char* what;
        // Strings that hold a zero byte are built with an explicit length, and a hex escape before
        // "A" is split into two literals, since A is a hex digit and would join the escape.
        std::string line;
        // A lone byte at or above escapeFrom gets the count C1 in front. 0x80 is escaped here and
        // stays bare in the BMP column.
        std::string text;  // escapeFrom 64
        // From 0xC0 up a lone byte would read as a count, so it is escaped in both columns.
        std::string bmp;   // escapeFrom 192
    } cases[] = {
        {"16 zero bytes", std::string(16, '\0'), std::string("\xD0\x00", 2), std::string("\xD0\x00", 2)},
        {"64 bytes 0xFF: a full run and a lone rest", x64, "\xFF\xFF\xC1\xFF", "\xFF\xFF\xC1\xFF"},
        {"63 equal bytes: one run", std::string(63, 'A'),
         "\xFF"
         "A",
         "\xFF"
         "A"},
        {"65 equal bytes: a full run and a run of 2", std::string(65, 'A'),
         "\xFF"
         "A\xC2"
         "A",
         "\xFF"
         "A\xC2"
         "A"},
        {"127 equal bytes", std::string(127, '\x01'), "\xFF\x01\xFF\x01\x01", "\xFF\x01\xFF\x01\x01"},
        {"0x80 between other bytes", std::string("\x01\x80\x02", 3), "\x01\xC1\x80\x02", "\x01\x80\x02"},
        {"0x3F alone", std::string("\x01\x3F\x02", 3), "\x01\x3F\x02", "\x01\x3F\x02"},
        {"0x40, the first escaped text byte", "@", "\xC1@", "@"},
        {"0xBF, the last bare BMP byte", "\xBF", "\xC1\xBF", "\xBF"},
        {"0xC0 alone", std::string("\x01\xC0\x02", 3), "\x01\xC1\xC0\x02", "\x01\xC1\xC0\x02"},
        {"two equal bytes are a run", "\x01\x01", "\xC2\x01", "\xC2\x01"},
        {"a run of count-like bytes", "\xC5\xC5\xC5", "\xC3\xC5", "\xC3\xC5"},
        {"one byte", std::string(1, '\0'), std::string(1, '\0'), std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Encode(c.line, pcx::kEscapeFromTextGraphic), c.text);
        EXPECT_EQ(Encode(c.line, pcx::kEscapeFromConvertedBmp), c.bmp);
    }
}

TEST(PcxEncodeRow, RunsEndWithTheLine) {
    // Two lines of AA AA are two runs of 2, not one of 4.
    EXPECT_EQ(Encode("\xAA\xAA", 192) + Encode("\xAA\xAA", 192), "\xC2\xAA\xC2\xAA");
}

TEST(PcxEncodeRow, WorstCaseFitsTwiceTheLine) {
    // Alternating lone bytes that all need escaping fill the whole buffer.
    std::string line;
    // Neighbours differ, so no run forms, and both values lie above 64: 200 bytes become 200
    // pairs.
    for (int i = 0; i < 200; ++i) line.push_back(static_cast<char>(i % 2 ? 0xC0 : 0xFE));
    const std::string out = Encode(line, 64);
    EXPECT_EQ(out.size(), 400u);
    for (std::size_t i = 0; i < out.size(); i += 2) EXPECT_EQ(out[i], '\xC1');
}

std::string Header(const pcx::HeaderFields& fields) {
    std::uint8_t out[pcx::kHeaderSize];
    // A header byte that WriteHeader leaves untouched stays 0xEE and differs from the expected
    // zeros.
    std::memset(out, 0xEE, sizeof out);
    pcx::WriteHeader(out, fields);
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

TEST(PcxHeader, BothVariants) {
    // A text graphic 48 x 20: every byte of the header.
    pcx::HeaderFields text{};
    text.version = pcx::kVersionTextGraphic;
    text.width = 48;
    text.height = 20;
    text.bytesPerLine = 6;
    std::string expected(128, '\0');
    expected.replace(0, 4, "\x0A\x05\x01\x01");
    // The header holds the last column and row, not the size, low byte first: 48 - 1 = 0x2F and 20
    // - 1 = 0x13.
    expected.replace(8, 4, std::string("\x2F\x00\x13\x00", 4));
    expected[65] = 1;
    expected.replace(66, 4, std::string("\x06\x00\x01\x00", 4));
    EXPECT_EQ(Header(text), expected);

    // A converted BMP 100 wide, 300 high, with a palette.
    pcx::HeaderFields bmp{};
    bmp.version = pcx::kVersionConvertedBmp;
    bmp.width = 100;
    bmp.height = 300;
    bmp.bytesPerLine = 16;
    const char palette[] = "\xFF\xFF\xFF\x00\x00\x00";
    std::memcpy(bmp.palette, palette, 6);
    // The expected header is carried over from the text graphic, so just the fields that differ
    // are replaced.
    expected.replace(0, 4, "\x0A\x02\x01\x01");
    // 100 - 1 = 0x63, and 300 - 1 = 299 = 0x012B, stored as 2B 01.
    expected.replace(8, 4, std::string("\x63\x00\x2B\x01", 4));
    // The length 6 is needed because the palette holds zero bytes, which would end a plain C
    // string.
    expected.replace(16, 6, palette, 6);
    expected.replace(66, 2, std::string("\x10\x00", 2));
    EXPECT_EQ(Header(bmp), expected);

    // The largest window: 65536 dots end at 0xFFFF.
    bmp.width = bmp.height = 65536;
    const std::string big = Header(bmp);
    // 65536 - 1 is the highest value a 16-bit field can hold; storing the size itself would wrap
    // to 0.
    EXPECT_EQ(big.substr(8, 4), "\xFF\xFF\xFF\xFF");
}

}  // namespace
}  // namespace tavlen::test
