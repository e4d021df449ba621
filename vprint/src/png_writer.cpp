#include "vprint/png_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace tavlen::vprint {

namespace {

// CRC-32 eight bytes a step ("slicing by eight"): table k gives the CRC of a
// byte followed by k zero bytes.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

CrcTables MakeCrcTables() {
    CrcTables t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; ++n) {
        for (std::size_t k = 1; k < 8; ++k) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    }
    return t;
}

// A running CRC-32 (its inverted form: start with 0xFFFFFFFF, invert at the end).
std::uint32_t CrcUpdate(std::uint32_t c, std::string_view bytes) {
    static const CrcTables t = MakeCrcTables();
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t n = bytes.size();
    while (n >= 8) {
        const std::uint32_t lo = c ^ (static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                      static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][p[4]] ^
            t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n-- > 0) c = t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c;
}

// A running Adler-32: the sums reduced once every 5552 bytes, the most
// that cannot overflow 32 bits.
void AdlerUpdate(std::uint32_t& a, std::uint32_t& b, const std::uint8_t* p, std::size_t n) {
    constexpr std::uint32_t kBase = 65521;
    constexpr std::size_t kRun = 5552;
    while (n > 0) {
        const std::size_t run = std::min(n, kRun);
        for (std::size_t i = 0; i < run; ++i) {
            a += p[i];
            b += a;
        }
        a %= kBase;
        b %= kBase;
        p += run;
        n -= run;
    }
}

void Put32(std::string& out, std::uint32_t v) {
    const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
    out.append(b, 4);
}

constexpr std::size_t kStoredBlock = 65535;  // the largest stored deflate block

struct Geometry {
    std::uint32_t width, height;
    std::size_t rowBytes;   // packed bits of one row of the file
    std::uint64_t raw;      // the filtered image: a filter byte and a row, each row
    std::uint64_t blocks;   // stored deflate blocks of it
    std::uint64_t zlib;     // the IDAT data
};

Geometry GeometryOf(std::uint32_t pictureWidth, std::uint32_t pictureHeight, std::uint32_t margin) {
    Geometry g{};
    const std::uint64_t w = pictureWidth + 2ull * margin, h = pictureHeight + 2ull * margin;
    g.width = static_cast<std::uint32_t>(w == 0 ? 1 : w);
    g.height = static_cast<std::uint32_t>(h == 0 ? 1 : h);
    g.rowBytes = (static_cast<std::size_t>(g.width) + 7) / 8;
    g.raw = static_cast<std::uint64_t>(g.rowBytes + 1) * g.height;
    g.blocks = std::max<std::uint64_t>(1, (g.raw + kStoredBlock - 1) / kStoredBlock);
    g.zlib = 2 + g.blocks * 5 + g.raw + 4;
    return g;
}

// Writes the chunks of the file through `sink`, holding at most one piece.
class ChunkWriter {
public:
    explicit ChunkWriter(const std::function<bool(std::string_view)>& sink) : sink_(sink) { piece_.reserve(kPiece); }
    bool Raw(std::string_view bytes) {
        if (piece_.size() + bytes.size() > kPiece && !Flush()) return false;
        if (bytes.size() > kPiece) return sink_(bytes);
        piece_.append(bytes);
        return true;
    }
    bool Begin(const char* type, std::uint64_t length) {
        std::string head;
        Put32(head, static_cast<std::uint32_t>(length));
        head.append(type, 4);
        crc_ = CrcUpdate(0xFFFFFFFFu, std::string_view(type, 4));
        return Raw(head);
    }
    bool Data(std::string_view bytes) {
        crc_ = CrcUpdate(crc_, bytes);
        return Raw(bytes);
    }
    bool End() {
        std::string tail;
        Put32(tail, crc_ ^ 0xFFFFFFFFu);
        return Raw(tail);
    }
    bool Flush() {
        if (piece_.empty()) return true;
        const bool ok = sink_(piece_);
        piece_.clear();
        return ok;
    }

private:
    static constexpr std::size_t kPiece = 64u << 10;
    const std::function<bool(std::string_view)>& sink_;
    std::string piece_;
    std::uint32_t crc_ = 0;
};

}  // namespace

std::uint64_t PngFileSize(std::uint32_t width, std::uint32_t height, std::uint32_t margin) {
    const Geometry g = GeometryOf(width, height, margin);
    return 8 + (12 + 13) + (12 + g.zlib) + 12;
}

bool EncodePng(const BitmapView& picture, std::uint32_t margin, const std::function<bool(std::string_view)>& sink) {
    const Geometry g = GeometryOf(picture.width, picture.height, margin);
    ChunkWriter out(sink);
    if (!out.Raw(std::string_view("\x89PNG\r\n\x1a\n", 8))) return false;
    std::string ihdr;
    Put32(ihdr, g.width);
    Put32(ihdr, g.height);
    ihdr.append({1, 0, 0, 0, 0});  // bit depth 1, greyscale, deflate, adaptive filtering, no interlace
    if (!out.Begin("IHDR", ihdr.size()) || !out.Data(ihdr) || !out.End()) return false;

    // The zlib stream: a header, the filtered rows in stored deflate blocks
    // (each row a filter byte 0 and its bits, 1 bits white), the Adler-32
    // sum of the rows.
    if (!out.Begin("IDAT", g.zlib) || !out.Data(std::string_view("\x78\x01", 2))) return false;
    std::uint32_t a = 1, b = 0;
    std::uint64_t left = g.raw, inBlock = 0;
    std::vector<std::uint8_t> row(g.rowBytes + 1);
    std::vector<std::uint8_t> dark(g.rowBytes);
    for (std::uint32_t y = 0; y < g.height; ++y) {
        // The row: dark dots gathered in place, then turned into white bits.
        std::fill(dark.begin(), dark.end(), 0);
        if (y >= margin && y - margin < picture.height && picture.bits != nullptr) {
            OrDots(dark.data(), margin, picture.Row(y - margin), 0, picture.width);
        }
        row[0] = 0;
        for (std::size_t i = 0; i < g.rowBytes; ++i) row[i + 1] = static_cast<std::uint8_t>(~dark[i]);
        AdlerUpdate(a, b, row.data(), row.size());
        // The row, cut where stored blocks begin.
        std::size_t at = 0;
        while (at < row.size()) {
            if (inBlock == 0) {
                const std::uint64_t n = std::min<std::uint64_t>(kStoredBlock, left);
                const char head[5] = {static_cast<char>(left <= kStoredBlock ? 1 : 0), static_cast<char>(n & 0xFF),
                                      static_cast<char>(n >> 8), static_cast<char>(~n & 0xFF),
                                      static_cast<char>((~n >> 8) & 0xFF)};
                if (!out.Data(std::string_view(head, 5))) return false;
                inBlock = n;
            }
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(inBlock, row.size() - at));
            if (!out.Data(std::string_view(reinterpret_cast<const char*>(row.data()) + at, take))) return false;
            at += take;
            inBlock -= take;
            left -= take;
        }
    }
    std::string adler;
    Put32(adler, b << 16 | a);
    if (!out.Data(adler) || !out.End()) return false;
    if (!out.Begin("IEND", 0) || !out.End()) return false;
    return out.Flush();
}

std::string EncodePng(const BitmapView& picture, std::uint32_t margin) {
    std::string file;
    file.reserve(static_cast<std::size_t>(PngFileSize(picture.width, picture.height, margin)));
    EncodePng(picture, margin, [&](std::string_view piece) {
        file.append(piece);
        return true;
    });
    return file;
}

bool WritePng(const std::string& path, const BitmapView& picture, std::uint32_t margin, std::string& error) {
    const std::string file = EncodePng(picture, margin);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = "cannot create " + path;
        return false;
    }
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace tavlen::vprint
