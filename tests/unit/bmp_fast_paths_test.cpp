// The converter's fast paths checked against plain dot-by-dot versions kept
// here: quarter and half turns by block transposes, the PCX writer that
// turns band by band as it encodes, 24-bit rows packed 8 pixels to a byte
// and read in large blocks, and the PCX line encoder's word-wide run scan.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "graphics/bmp.h"
#include "graphics/pcx.h"
#include "support/bmp_files.h"

namespace tavlen::test {
namespace {

// A BMP in memory; reads come back at most `longestRead` bytes long (0: as
// long as asked).
class MemorySource final : public bmp::Source {
public:
    explicit MemorySource(const std::string& data, std::uint32_t longestRead = 0)
        : data_(data), longestRead_(longestRead) {}
    std::int64_t Read(std::uint64_t offset, std::uint8_t* out, std::uint32_t capacity) override {
        if (offset >= data_.size()) return 0;
        std::uint64_t n = std::min<std::uint64_t>(data_.size() - offset, capacity);
        if (longestRead_ != 0 && n > longestRead_) n = longestRead_;
        std::memcpy(out, data_.data() + offset, n);
        return static_cast<std::int64_t>(n);
    }

private:
    const std::string& data_;
    std::uint32_t longestRead_;
};

// Every byte of the image's rows, spare bits included.
std::vector<std::uint8_t> Bytes(const bmp::Image& image) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t y = 0; y < image.height(); ++y) {
        out.insert(out.end(), image.Row(y), image.Row(y) + image.rowBytes());
    }
    return out;
}

// The image turned dot by dot: the rows' bytes of the result, whose spare
// bits are 0.
std::vector<std::uint8_t> TurnedDotByDot(const bmp::Image& image, std::uint32_t rotation) {
    const std::uint32_t w = image.width(), h = image.height();
    const std::uint32_t tw = rotation == 2 ? w : h, th = rotation == 2 ? h : w;
    const std::uint32_t rowBytes = (tw + 31) / 32 * 4;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(rowBytes) * th, 0);
    for (std::uint32_t r = 0; r < th; ++r) {
        for (std::uint32_t c = 0; c < tw; ++c) {
            const bool dot = rotation == 1   ? image.Dot(r, h - 1 - c)
                             : rotation == 2 ? image.Dot(w - 1 - c, h - 1 - r)
                                             : image.Dot(w - 1 - r, c);
            if (dot) out[static_cast<std::size_t>(r) * rowBytes + c / 8] |= static_cast<std::uint8_t>(0x80 >> (c % 8));
        }
    }
    return out;
}

// A 1-bit BMP of random bits, the rows' padding bits included; with
// `whiteFirst`, palette entry 0 is white (its bits are flipped on the way
// out).
std::string RandomOneBitBmp(int w, int h, std::mt19937& random, bool whiteFirst = false) {
    BmpLayout layout;
    layout.width = w;
    layout.height = h;
    layout.bitCount = 1;
    if (whiteFirst) {
        layout.palette[0] = {255, 255, 255};
        layout.palette[1] = {0, 0, 0};
    }
    std::string f = MakeBmp(layout, nullptr, [](int, int) { return 0; });
    const std::size_t offset = 14 + 40 + 8;
    for (std::size_t i = offset; i < f.size(); ++i) f[i] = static_cast<char>(random());
    return f;
}

// Sizes below, at and past the 8-dot bytes, the 16-row and 64-dot tiles,
// the 32-dot words of a row, the bands of 8 tiles across and the 512-column
// bands of the turning writer.
const struct {
    int w, h;
} kTurnSizes[] = {{1, 1},    {1, 70},   {70, 1},    {7, 9},    {8, 8},    {9, 17},   {31, 33},   {32, 32},   {33, 31},
                  {63, 15},  {64, 16},  {65, 17},   {127, 47}, {128, 48}, {129, 65}, {200, 77},  {333, 129}, {70, 1000},
                  {575, 33}, {577, 80}, {1100, 47}, {511, 16}, {512, 31}, {513, 64}, {1024, 17}, {1537, 20}};

TEST(BmpFastPaths, TurnsMatchTheDotByDotTurn) {
    std::mt19937 random(7);
    for (const auto& size : kTurnSizes) {
        const std::string f = RandomOneBitBmp(size.w, size.h, random);
        bmp::Converted plain;
        MemorySource plainSource(f);
        ASSERT_EQ(bmp::ReadBmp(plainSource, 0, plain), 0);
        for (std::uint32_t rotation = 1; rotation <= 3; ++rotation) {
            SCOPED_TRACE(testing::Message() << size.w << " x " << size.h << ", rotation " << rotation);
            bmp::Converted turned;
            MemorySource source(f);
            ASSERT_EQ(bmp::ReadBmp(source, rotation, turned), 0);
            const bool quarter = rotation != 2;
            EXPECT_EQ(turned.image.width(), static_cast<std::uint32_t>(quarter ? size.h : size.w));
            EXPECT_EQ(turned.image.height(), static_cast<std::uint32_t>(quarter ? size.w : size.h));
            EXPECT_EQ(Bytes(turned.image), TurnedDotByDot(plain.image, rotation));
        }
    }
}

// Whether the pixel at `at` in the file is dark; bytes past the end are
// white.
bool DarkAt(const std::string& f, std::size_t at) {
    auto byte = [&](std::size_t i) -> std::uint32_t { return i < f.size() ? static_cast<std::uint8_t>(f[i]) : 255; };
    return (30 * byte(at + 2) + 59 * byte(at + 1) + 11 * byte(at)) / 100 < 128;
}

TEST(BmpFastPaths, ColourRowsMatchPixelByPixelLuminance) {
    // Colours either side of the threshold, whole and cut files, and reads
    // that come back short; the 1000 x 400 picture spans more than one of
    // the reader's blocks.
    struct Case {
        int w, h;
        bool topDown;
        std::size_t cut;  // bytes removed from the end
        std::uint32_t longestRead;
    };
    std::vector<Case> cases;
    for (int w = 1; w <= 70; ++w) cases.push_back({w, 3, w % 2 == 0, 0, 0});
    cases.push_back({13, 5, false, 1, 0});   // the last pixel loses a component
    cases.push_back({13, 5, false, 40, 0});  // the whole last row gone
    cases.push_back({13, 5, true, 39, 7});   // most of it, and short reads too
    cases.push_back({1000, 400, false, 0, 0});
    cases.push_back({1000, 400, false, 2999, 0});  // cut in the last block
    cases.push_back({1000, 400, true, 1500 + 5, 4096});
    std::mt19937 random(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", cut " << c.cut << ", reads " << c.longestRead);
        BmpLayout layout;
        layout.width = c.w;
        layout.height = c.h;
        layout.topDown = c.topDown;
        std::string f = MakeBmp(layout, [&](int, int) {
            // Grey levels near 128 and colours of every kind.
            const auto v = static_cast<std::uint8_t>(random() % 2 ? 120 + random() % 16 : random());
            return Rgb{v, static_cast<std::uint8_t>(random() % 3 ? v : random()), static_cast<std::uint8_t>(v ^ 3)};
        });
        f.resize(f.size() - c.cut);
        bmp::Converted converted;
        MemorySource source(f, c.longestRead);
        ASSERT_EQ(bmp::ReadBmp(source, 0, converted), 0);
        const std::size_t stride = (3 * static_cast<std::size_t>(c.w) + 3) / 4 * 4;
        bool same = true;
        for (int y = 0; y < c.h && same; ++y) {
            const int fileRow = c.topDown ? y : c.h - 1 - y;
            for (int x = 0; x < c.w; ++x) {
                const bool dark = DarkAt(f, 54 + stride * fileRow + 3 * x);
                same = same && converted.image.Dot(x, y) == dark;
            }
            // The spare bits of each row stay 0.
            for (std::uint32_t x = c.w; x < converted.image.rowBytes() * 8; ++x)
                same = same && !converted.image.Dot(x, y);
        }
        EXPECT_TRUE(same);
    }
}

// The line encoder one byte at a time.
std::string EncodeByteByByte(const std::string& line, std::uint8_t escapeFrom) {
    std::string out;
    for (std::size_t i = 0; i < line.size();) {
        std::size_t run = 1;
        while (run < 63 && i + run < line.size() && line[i + run] == line[i]) ++run;
        const auto b = static_cast<std::uint8_t>(line[i]);
        if (run >= 2) {
            out.push_back(static_cast<char>(0xC0 + run));
        } else if (b >= escapeFrom) {
            out.push_back('\xC1');
        }
        out.push_back(line[i]);
        i += run;
    }
    return out;
}

TEST(BmpFastPaths, LineEncoderMatchesTheByteByByteEncoder) {
    // Runs of every length from 1 to 200 ending at every place in a word,
    // at the line's end, lone bytes, and lines of random bytes with runs
    // among them.
    std::vector<std::string> lines;
    for (std::size_t run = 1; run <= 200; ++run) {
        for (std::size_t lead = 0; lead < 9; ++lead) {
            lines.push_back(std::string(lead, '\x55') + std::string(run, '\0') + "\xFF\xFF\x01");
            lines.push_back(std::string(lead, '\xC0') + std::string(run, '\xFF'));
        }
    }
    // Lone bytes only, below and above the escape, ending in a lone byte or
    // in a run, on both sides of the line's first 64-byte blocks.
    for (std::size_t length = 60; length <= 132; ++length) {
        std::string lone;
        for (std::size_t i = 0; i < length; ++i) lone.push_back(static_cast<char>(i % 2 ? 0xC3 : 0x3C + i % 7));
        lines.push_back(lone);
        lines.push_back(lone.substr(0, length - 2) + "\xC3\xC3");
    }
    std::mt19937 random(3);
    for (int n = 0; n < 200; ++n) {
        std::string line;
        const std::size_t length = 1 + random() % 300;
        while (line.size() < length)
            line.append(1 + (random() % 4 == 0 ? random() % 90 : 0), static_cast<char>(random() % 4 ? random() : 0));
        line.resize(length);
        lines.push_back(line);
    }
    // Each line as it is and flipped on the way (the inverted line encoded).
    for (const std::string& line : lines) {
        for (const std::uint8_t escapeFrom : {pcx::kEscapeFromTextGraphic, pcx::kEscapeFromConvertedBmp}) {
            for (const std::uint8_t flip : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
                std::string out(2 * line.size(), '\0');
                const std::int32_t n = pcx::EncodeRow(reinterpret_cast<std::uint8_t*>(out.data()),
                                                      reinterpret_cast<const std::uint8_t*>(line.data()),
                                                      static_cast<std::int32_t>(line.size()), escapeFrom, flip);
                ASSERT_GE(n, 0);
                out.resize(static_cast<std::size_t>(n));
                std::string flipped = line;
                for (char& c : flipped) c = static_cast<char>(c ^ flip);
                ASSERT_EQ(out, EncodeByteByByte(flipped, escapeFrom))
                    << "line of " << line.size() << " bytes, flip " << int{flip};
            }
        }
    }
}

class MemorySink final : public bmp::Sink {
public:
    bool Write(const std::uint8_t* bytes, std::size_t count) override {
        bytes_.append(reinterpret_cast<const char*>(bytes), count);
        return true;
    }
    std::string bytes_;
};

TEST(BmpFastPaths, TurnedPcxMatchesTheDotByDotTurnEncoded) {
    // The writer that turns the rows as it encodes them, beside the image
    // turned dot by dot and encoded byte by byte, under both palettes.
    std::mt19937 random(13);
    for (const bool whiteFirst : {false, true}) {
        for (const auto& size : kTurnSizes) {
            const std::string f = RandomOneBitBmp(size.w, size.h, random, whiteFirst);
            bmp::Converted plain;
            MemorySource plainSource(f);
            ASSERT_EQ(bmp::ReadBmp(plainSource, 0, plain), 0);
            ASSERT_EQ(plain.invert, whiteFirst);
            for (std::uint32_t rotation = 0; rotation <= 4; ++rotation) {
                SCOPED_TRACE(testing::Message() << size.w << " x " << size.h << ", rotation " << rotation
                                                << (whiteFirst ? ", white first" : ""));
                const std::uint32_t turn = rotation % 4;
                const bool quarter = turn % 2 == 1;
                const auto tw = static_cast<std::uint32_t>(quarter ? size.h : size.w);
                const auto th = static_cast<std::uint32_t>(quarter ? size.w : size.h);
                const std::uint32_t rowBytes = (tw + 31) / 32 * 4;
                const std::vector<std::uint8_t> rows =
                    turn == 0 ? Bytes(plain.image) : TurnedDotByDot(plain.image, turn);
                std::string body;
                for (std::uint32_t y = 0; y < th; ++y) {
                    std::string line(rows.begin() + y * rowBytes, rows.begin() + (y + 1) * rowBytes);
                    if (whiteFirst) {
                        for (char& c : line) c = static_cast<char>(~c);
                    }
                    body += EncodeByteByByte(line, pcx::kEscapeFromConvertedBmp);
                }

                MemorySink sink;
                ASSERT_EQ(bmp::WriteTurnedPcx(plain, rotation, sink), 0);
                ASSERT_GE(sink.bytes_.size(), pcx::kHeaderSize);
                const auto field = [&](std::size_t at) {
                    return static_cast<std::uint8_t>(sink.bytes_[at]) | static_cast<std::uint8_t>(sink.bytes_[at + 1])
                                                                            << 8;
                };
                EXPECT_EQ(field(8), tw - 1);
                EXPECT_EQ(field(10), th - 1);
                EXPECT_EQ(field(66), rowBytes);
                EXPECT_TRUE(sink.bytes_.substr(pcx::kHeaderSize) == body);
                // The same file as the image turned first and then written.
                bmp::Converted turned;
                MemorySource source(f);
                ASSERT_EQ(bmp::ReadBmp(source, turn, turned), 0);
                MemorySink whole;
                ASSERT_EQ(bmp::WritePcx(turned, whole), 0);
                EXPECT_TRUE(whole.bytes_ == sink.bytes_);
            }
        }
    }
}

}  // namespace
}  // namespace tavlen::test
