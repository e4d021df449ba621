// A one-bit picture of the virtual printer: packed rows from the top, the
// leftmost dot in the most significant bit, a 1 bit a printed (dark) dot.
// This is the layout of the library's binary graphics, so their bytes are
// used as they arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavlen::vprint {

struct Bitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t rowBytes = 0;       // (width + 7) / 8 unless made otherwise
    std::vector<std::uint8_t> bits;   // rowBytes x height bytes

    Bitmap() = default;
    Bitmap(std::uint32_t w, std::uint32_t h)
        : width(w), height(h), rowBytes((w + 7) / 8), bits(static_cast<std::size_t>(rowBytes) * h, 0) {}

    bool Dot(std::uint32_t x, std::uint32_t y) const {
        return x < width && y < height &&
               ((bits[static_cast<std::size_t>(y) * rowBytes + x / 8] >> (7 - x % 8)) & 1) != 0;
    }
    void Set(std::uint32_t x, std::uint32_t y, bool dark = true) {
        if (x >= width || y >= height) return;
        std::uint8_t& b = bits[static_cast<std::size_t>(y) * rowBytes + x / 8];
        const auto mask = static_cast<std::uint8_t>(0x80u >> (x % 8));
        b = dark ? static_cast<std::uint8_t>(b | mask) : static_cast<std::uint8_t>(b & ~mask);
    }
    // ORs `src` onto this picture with its top-left dot at (x, y); dots that
    // fall outside are dropped.
    void Blit(const Bitmap& src, std::int64_t x, std::int64_t y);
};

}  // namespace tavlen::vprint
