// Small BMP files built byte by byte for the conversion tests, and a reader
// of the one-bit PCX files that come out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavlen::test {

struct Rgb {
    std::uint8_t r, g, b;
};

inline void Put16(std::string& s, std::size_t at, std::uint32_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, std::size_t at, std::uint32_t v) {
    Put16(s, at, v & 0xFFFF);
    Put16(s, at + 2, v >> 16);
}

struct BmpLayout {
    int width = 1;
    int height = 1;     // rows; stored as -height when topDown
    int bitCount = 24;  // 1 or 24 (others only for refusals)
    bool topDown = false;
    std::uint32_t infoSize = 40;
    std::uint32_t compression = 0;
    std::uint32_t colourCount = 2;                  // written into the info header
    Rgb palette[2] = {{0, 0, 0}, {255, 255, 255}};  // 1-bit: entry 0, entry 1
};

// A BMP whose pixel (x, y), y from the top, is `colour(x, y)` for 24 bits,
// or the palette index `index(x, y)` for 1 bit. The palette follows the info
// header for 1-bit files only, as writers lay them out.
inline std::string MakeBmp(const BmpLayout& layout, const std::function<Rgb(int, int)>& colour,
                           const std::function<int(int, int)>& index = nullptr) {
    const bool oneBit = layout.bitCount == 1;
    // Refused sizes (0, negative) still make a header; their pixels are left out.
    const int width = layout.width > 0 ? layout.width : 0;
    const int height = layout.height > 0 ? layout.height : 0;
    const std::size_t stride =
        oneBit ? (width + 31) / 32 * 4 : (static_cast<std::size_t>(width) * layout.bitCount / 8 + 3) / 4 * 4;
    const std::size_t paletteBytes = oneBit ? 8 : 0;
    const std::size_t offset = 14 + layout.infoSize + paletteBytes;
    std::string f(offset + stride * height, '\0');
    f[0] = 'B';
    f[1] = 'M';
    Put32(f, 2, static_cast<std::uint32_t>(f.size()));
    Put32(f, 10, static_cast<std::uint32_t>(offset));
    Put32(f, 14, layout.infoSize);
    Put32(f, 18, static_cast<std::uint32_t>(layout.width));
    Put32(f, 22, static_cast<std::uint32_t>(layout.topDown ? -layout.height : layout.height));
    Put16(f, 26, 1);
    Put16(f, 28, static_cast<std::uint32_t>(layout.bitCount));
    Put32(f, 30, layout.compression);
    Put32(f, 34, static_cast<std::uint32_t>(stride * height));
    Put32(f, 46, layout.colourCount);
    if (oneBit) {
        for (int i = 0; i < 2; ++i) {
            const std::size_t at = 14 + layout.infoSize + 4 * i;
            f[at] = static_cast<char>(layout.palette[i].b);
            f[at + 1] = static_cast<char>(layout.palette[i].g);
            f[at + 2] = static_cast<char>(layout.palette[i].r);
        }
    }
    for (int y = 0; y < height; ++y) {
        const int fileRow = layout.topDown ? y : height - 1 - y;
        char* row = f.data() + offset + stride * fileRow;
        for (int x = 0; x < width; ++x) {
            if (oneBit) {
                if (index(x, y) != 0) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
            } else if (layout.bitCount == 24) {
                const Rgb c = colour(x, y);
                row[3 * x] = static_cast<char>(c.b);
                row[3 * x + 1] = static_cast<char>(c.g);
                row[3 * x + 2] = static_cast<char>(c.r);
            }
        }
    }
    return f;
}

// A one-bit PCX file read back: header fields and the decoded lines.
struct PcxImage {
    bool ok = false;
    int version = 0, width = 0, height = 0, bytesPerLine = 0;
    std::string palette;             // header bytes 16 to 63
    std::vector<std::string> lines;  // bytesPerLine bytes each
    // Whether dot (x, y) is a 0 bit, which these files use for a dark dot.
    bool Dark(int x, int y) const { return ((static_cast<std::uint8_t>(lines[y][x / 8]) >> (7 - x % 8)) & 1) == 0; }
};

inline PcxImage ReadPcx(const std::string& f) {
    PcxImage p;
    if (f.size() < 128) return p;
    auto u16 = [&](std::size_t at) {
        return static_cast<int>(static_cast<std::uint8_t>(f[at]) | static_cast<std::uint8_t>(f[at + 1]) << 8);
    };
    p.version = static_cast<std::uint8_t>(f[1]);
    p.width = u16(8) - u16(4) + 1;
    p.height = u16(10) - u16(6) + 1;
    p.bytesPerLine = u16(66);
    p.palette = f.substr(16, 48);
    std::size_t at = 128;
    for (int y = 0; y < p.height; ++y) {
        std::string line;
        while (static_cast<int>(line.size()) < p.bytesPerLine) {
            if (at >= f.size()) return p;
            const auto b = static_cast<std::uint8_t>(f[at++]);
            if (b >= 0xC0) {
                if (at >= f.size()) return p;
                line.append(b - 0xC0, f[at++]);
            } else {
                line.push_back(static_cast<char>(b));
            }
        }
        // A run must not reach into the next line.
        if (static_cast<int>(line.size()) != p.bytesPerLine) return p;
        p.lines.push_back(line);
    }
    p.ok = at == f.size();
    return p;
}

}  // namespace tavlen::test
