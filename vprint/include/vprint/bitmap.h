// A one-bit picture of the virtual printer: packed rows from the top, the
// leftmost dot in the most significant bit, a 1 bit a printed (dark) dot.
// This is the layout of the library's binary graphics, so their bytes are
// used as they arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavlen::vprint {

// Packed rows that someone else holds (a graphic's bytes in the stream).
struct BitmapView {
    const std::uint8_t* bits = nullptr;
    std::uint32_t width = 0, height = 0, rowBytes = 0;
};

struct Bitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t rowBytes = 0;       // (width + 7) / 8 unless made otherwise
    std::vector<std::uint8_t> bits;   // rowBytes x height bytes

    Bitmap() = default;
    Bitmap(std::uint32_t w, std::uint32_t h)
        : width(w), height(h), rowBytes((w + 7) / 8), bits(static_cast<std::size_t>(rowBytes) * h, 0) {}

    // A light picture of w x h dots, reusing this one's storage.
    void Reset(std::uint32_t w, std::uint32_t h);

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
    BitmapView View() const { return {bits.data(), width, height, rowBytes}; }
    // ORs `src` onto this picture with its top-left dot at (x, y); dots that
    // fall outside are dropped.
    void Blit(const BitmapView& src, std::int64_t x, std::int64_t y);
    void Blit(const Bitmap& src, std::int64_t x, std::int64_t y) { Blit(src.View(), x, y); }
};

// ORs `count` dots of `src` from dot `from` onto `dst` from dot `at`
// (rows of packed bits as above). Whole bytes at a time.
void OrDots(std::uint8_t* dst, std::size_t at, const std::uint8_t* src, std::size_t from, std::size_t count);

}  // namespace tavlen::vprint
