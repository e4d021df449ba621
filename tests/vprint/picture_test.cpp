// The PCX reader against files made by the library's own PCX writer and by
// hand, and the PNG writer read back by Pillow.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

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
            for (std::uint32_t x = 0; x < c.width; ++x)
                ASSERT_EQ(r.picture.Dot(x, y), PatternDark(x, y)) << x << "," << y;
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

// Every file the writer makes is a PNG by zlib's own account: each chunk's
// CRC-32 is zlib's, the image data inflates (zlib checks its Adler-32) to
// the rows with their filter bytes, white where no dot is, and the pieces
// given to a sink make the same file. Pictures of many sizes and margins,
// rows of many lengths (the CRC and the sums run over pieces of every
// length), rows longer than a piece and pictures over several stored blocks.
TEST(PngWriter, ZlibChecksEveryChunkAndTheRows) {
    std::mt19937 engine(11);
    auto random = [&engine] { return static_cast<std::uint32_t>(engine()); };
    for (int t = 0; t < 300; ++t) {
        std::uint32_t w = random() % 700, h = random() % 120;
        if (t % 50 == 1) w = 600000, h = 2;  // a row past the 64 KiB piece
        if (t % 50 == 2) w = 210, h = 2600;  // past the 65,535 bytes of a stored block
        const std::uint32_t margin = random() % 10;
        std::vector<std::uint8_t> bits(static_cast<std::size_t>((w + 7) / 8 + 2) * h);
        for (std::uint8_t& b : bits) b = random() % 3 == 0 ? static_cast<std::uint8_t>(random()) : 0;
        const BitmapView picture{bits.empty() ? nullptr : bits.data(), w, h, (w + 7) / 8 + 2};
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", margin " + std::to_string(margin));
        const std::string file = EncodePng(picture, margin);
        ASSERT_EQ(file.size(), PngFileSize(w, h, margin));
        std::string pieces;
        ASSERT_TRUE(EncodePng(picture, margin, [&](std::string_view piece) {
            pieces.append(piece);
            return true;
        }));
        EXPECT_TRUE(pieces == file);
        ASSERT_EQ(file.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
        auto be32 = [&](std::size_t at) {
            return static_cast<std::uint32_t>(
                static_cast<unsigned char>(file[at]) << 24 | static_cast<unsigned char>(file[at + 1]) << 16 |
                static_cast<unsigned char>(file[at + 2]) << 8 | static_cast<unsigned char>(file[at + 3]));
        };
        std::string idat, types;
        for (std::size_t at = 8; at < file.size();) {
            const std::uint32_t length = be32(at);
            ASSERT_LE(at + 12 + length, file.size());
            const auto* typeAndData = reinterpret_cast<const Bytef*>(file.data() + at + 4);
            EXPECT_EQ(crc32(0, typeAndData, length + 4), be32(at + 8 + length)) << file.substr(at + 4, 4);
            types += file.substr(at + 4, 4) + " ";
            if (file.compare(at + 4, 4, "IDAT") == 0) idat = file.substr(at + 8, length);
            at += 12 + length;
        }
        EXPECT_EQ(types, "IHDR IDAT IEND ");
        const std::uint32_t fw = std::max<std::uint32_t>(1, w + 2 * margin),
                            fh = std::max<std::uint32_t>(1, h + 2 * margin);
        const std::size_t rowBytes = (fw + 7) / 8;
        std::string rows(static_cast<std::size_t>(rowBytes + 1) * fh, '\0');
        uLongf size = rows.size();
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(rows.data()), &size, reinterpret_cast<const Bytef*>(idat.data()),
                             idat.size()),
                  Z_OK);
        ASSERT_EQ(size, rows.size());
        int wrong = 0;
        for (std::uint32_t y = 0; y < fh; ++y) {
            const auto* row = reinterpret_cast<const unsigned char*>(rows.data()) + y * (rowBytes + 1);
            if (row[0] != 0) ++wrong;
            for (std::uint32_t x = 0; x < fw; ++x) {
                const bool white = (row[1 + x / 8] >> (7 - x % 8)) & 1;
                const bool dot = x >= margin && y >= margin && picture.Dot(x - margin, y - margin);
                if (white == dot) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
}  // namespace tavlen::vprint
