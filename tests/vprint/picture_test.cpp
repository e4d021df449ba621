// The PCX reader against files made by the library's own PCX writer and by
// hand, and the PNG writer read back by Pillow.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "graphics/pcx.h"
#include "vprint/pcx.h"
#include "vprint/png_writer.h"

namespace tavlen::vprint {
namespace {

// A test pattern: dot (x, y) dark when (x * 7 + y * 3) % 5 == 0.
bool PatternDark(std::uint32_t x, std::uint32_t y) { return (x * 7 + y * 3) % 5 == 0; }

// A PCX file of the pattern as the library writes them (0 bits dark).
std::string LibraryPcx(std::uint8_t version, std::uint8_t escapeFrom, std::uint32_t width, std::uint32_t height,
                       std::uint16_t bytesPerLine) {
    pcx::HeaderFields fields{};
    fields.version = version;
    fields.width = width;
    fields.height = height;
    fields.bytesPerLine = bytesPerLine;
    std::uint8_t header[pcx::kHeaderSize];
    pcx::WriteHeader(header, fields);
    std::string file(reinterpret_cast<const char*>(header), sizeof header);
    std::vector<std::uint8_t> line(bytesPerLine), encoded(2u * bytesPerLine);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::fill(line.begin(), line.end(), 0xFF);
        for (std::uint32_t x = 0; x < width; ++x) {
            if (PatternDark(x, y)) line[x / 8] &= static_cast<std::uint8_t>(~(0x80u >> (x % 8)));
        }
        const std::int32_t n = pcx::EncodeRow(encoded.data(), line.data(), bytesPerLine, escapeFrom);
        file.append(reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(n));
    }
    return file;
}

TEST(PcxReader, DecodesBothVersionsTheLibraryWrites) {
    const struct {
        std::uint8_t version, escapeFrom;
        std::uint32_t width, height;
        std::uint16_t bytesPerLine;
    } cases[] = {
        {pcx::kVersionConvertedBmp, pcx::kEscapeFromConvertedBmp, 37, 11, 8},  // lines padded to 32 bits
        {pcx::kVersionTextGraphic, pcx::kEscapeFromTextGraphic, 48, 16, 6},
        {pcx::kVersionConvertedBmp, pcx::kEscapeFromConvertedBmp, 1, 1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const PcxResult r = DecodePcx(LibraryPcx(c.version, c.escapeFrom, c.width, c.height, c.bytesPerLine));
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(r.version, c.version);
        ASSERT_EQ(r.picture.width(), c.width);
        ASSERT_EQ(r.picture.height(), c.height);
        for (std::uint32_t y = 0; y < c.height; ++y) {
            for (std::uint32_t x = 0; x < c.width; ++x) ASSERT_EQ(r.picture.Dot(x, y), PatternDark(x, y)) << x << "," << y;
        }
        // Padding bits past the window are no dots.
        for (std::uint32_t x = c.width; x < c.bytesPerLine * 8u; ++x) EXPECT_FALSE(r.picture.Dot(x, 0));
    }
}

std::string Header(std::uint16_t width, std::uint16_t height, std::uint16_t bytesPerLine) {
    std::string h(128, '\0');
    h[0] = 0x0A;
    h[1] = 5;
    h[2] = 1;
    h[3] = 1;
    h[8] = static_cast<char>((width - 1) & 0xFF);
    h[9] = static_cast<char>((width - 1) >> 8);
    h[10] = static_cast<char>((height - 1) & 0xFF);
    h[11] = static_cast<char>((height - 1) >> 8);
    h[65] = 1;
    h[66] = static_cast<char>(bytesPerLine & 0xFF);
    h[67] = static_cast<char>(bytesPerLine >> 8);
    return h;
}

TEST(PcxReader, RunsAcrossLinesShortDataAndRefusedFiles) {
    // 8 x 3 dots, one byte a line: a run of three 0x00 bytes covers all the
    // lines (all dark).
    PcxResult across = DecodePcx(Header(8, 3, 1) + "\xC3" + std::string(1, '\0'));
    ASSERT_TRUE(across.ok);
    EXPECT_TRUE(across.complete);
    for (std::uint32_t y = 0; y < 3; ++y) EXPECT_TRUE(across.picture.Dot(0, y) && across.picture.Dot(7, y));

    // Data for one line of three: the rest stays light.
    PcxResult shortData = DecodePcx(Header(8, 3, 1) + std::string(1, '\x0F'));
    ASSERT_TRUE(shortData.ok);
    EXPECT_FALSE(shortData.complete);
    EXPECT_TRUE(shortData.picture.Dot(0, 0));
    EXPECT_FALSE(shortData.picture.Dot(4, 0));
    EXPECT_FALSE(shortData.picture.Dot(0, 1));

    std::string eightBit = Header(8, 1, 1);
    eightBit[3] = 8;
    std::string huge = Header(65535, 65535, 8192);
    const std::string refused[] = {"", std::string(127, '\x0A'), std::string(128, '\0'), eightBit, huge};
    for (const std::string& f : refused) EXPECT_FALSE(DecodePcx(f).ok) << f.size();
}

// Pillow reads the PNG back: size, and the dark pixels where the dots are.
TEST(PngWriter, PillowReadsTheDotsBack) {
    Bitmap b = NewBitmap(70, 3);  // 70 x 3: rows not a whole number of bytes
    b.Set(0, 0);
    b.Set(69, 2);
    b.Set(35, 1);
    const std::string png = ::testing::TempDir() + "printer_png_test.png";
    std::string error;
    ASSERT_TRUE(WritePng(png, b.View(), 4, error)) << error;
    const std::string out = png + ".txt";
    const std::string script =
        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]); im.load()\n"
        "dark = [(x, y) for y in range(im.height) for x in range(im.width) if im.convert('L').getpixel((x, y)) < 128]\n"
        "open(sys.argv[2], 'w').write('%d %d %s' % (im.width, im.height, dark))\n";
    const std::string command = "/usr/bin/python3 -c \"" + script + "\" " + png + " " + out;
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "78 11 [(4, 4), (39, 5), (73, 6)]");
    std::remove(png.c_str());
    std::remove(out.c_str());
}

}  // namespace
}  // namespace tavlen::vprint
