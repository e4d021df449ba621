#include "vprint/png_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>

namespace tavlen::vprint {

namespace {

std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}

std::uint32_t Crc(const std::string& bytes, std::size_t from) {
    static const std::array<std::uint32_t, 256> table = MakeCrcTable();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        c = table[(c ^ static_cast<std::uint8_t>(bytes[i])) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

void Put32(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

void Chunk(std::string& out, const char* type, const std::string& data) {
    Put32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t crcFrom = out.size();
    out.append(type, 4);
    out.append(data);
    Put32(out, Crc(out, crcFrom));
}

}  // namespace

std::string EncodePng(const Bitmap& picture, std::uint32_t margin) {
    const std::uint64_t w64 = picture.width + 2ull * margin;
    const std::uint64_t h64 = picture.height + 2ull * margin;
    const auto width = static_cast<std::uint32_t>(w64 == 0 ? 1 : w64);
    const auto height = static_cast<std::uint32_t>(h64 == 0 ? 1 : h64);
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;

    // The filtered image: each row a filter byte 0 and the row, 1 bits white.
    std::string raw;
    raw.reserve((rowBytes + 1) * height);
    std::string row(rowBytes, '\0');
    for (std::uint32_t y = 0; y < height; ++y) {
        row.assign(rowBytes, static_cast<char>(0xFF));
        if (y >= margin && y - margin < picture.height) {
            const std::uint32_t py = y - margin;
            for (std::uint32_t px = 0; px < picture.width; ++px) {
                if (!picture.Dot(px, py)) continue;
                const std::size_t x = static_cast<std::size_t>(px) + margin;
                row[x / 8] = static_cast<char>(static_cast<std::uint8_t>(row[x / 8]) & ~(0x80u >> (x % 8)));
            }
        }
        raw.push_back(0);
        raw.append(row);
    }

    // A zlib stream of stored deflate blocks and its Adler-32 sum.
    std::string z;
    z.reserve(raw.size() + raw.size() / 65535 * 5 + 16);
    z.push_back(0x78);
    z.push_back(0x01);
    std::size_t at = 0;
    do {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        const bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<char>(n & 0xFF));
        z.push_back(static_cast<char>(n >> 8));
        z.push_back(static_cast<char>(~n & 0xFF));
        z.push_back(static_cast<char>((~n >> 8) & 0xFF));
        z.append(raw, at, n);
        at += n;
    } while (at < raw.size());
    std::uint32_t a = 1, b = 0;
    for (const char c : raw) {
        a = (a + static_cast<std::uint8_t>(c)) % 65521;
        b = (b + a) % 65521;
    }
    Put32(z, b << 16 | a);

    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    Put32(ihdr, width);
    Put32(ihdr, height);
    ihdr.push_back(1);  // bit depth
    ihdr.push_back(0);  // greyscale
    ihdr.push_back(0);  // deflate
    ihdr.push_back(0);  // adaptive filtering
    ihdr.push_back(0);  // no interlace
    Chunk(out, "IHDR", ihdr);
    Chunk(out, "IDAT", z);
    Chunk(out, "IEND", std::string());
    return out;
}

bool WritePng(const std::string& path, const Bitmap& picture, std::uint32_t margin, std::string& error) {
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
