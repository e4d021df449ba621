#include "vprint/bitmap.h"

#include <algorithm>
#include <cstring>

namespace tavlen::vprint {

void Bitmap::Reset(std::uint32_t w, std::uint32_t h) {
    width = w;
    height = h;
    rowBytes = (w + 7) / 8;
    bits.assign(static_cast<std::size_t>(rowBytes) * h, 0);
}

void OrDots(std::uint8_t* dst, std::size_t at, const std::uint8_t* src, std::size_t from, std::size_t count) {
    if (count == 0) return;
    // The 8 dots of src that start at dot s; dots past the last one asked
    // for are masked by the caller.
    const std::size_t srcEnd = from + count;  // one past the last dot
    auto eight = [&](std::size_t s) -> unsigned {
        const std::size_t b = s / 8;
        const unsigned shift = static_cast<unsigned>(s % 8);
        unsigned v = static_cast<unsigned>(src[b]) << 8;
        if (shift != 0 && (b + 1) * 8 < srcEnd) v |= src[b + 1];
        return (v << shift >> 8) & 0xFFu;
    };
    std::size_t d = at, s = from, left = count;
    // A first partial byte of dst.
    if (d % 8 != 0) {
        const unsigned off = static_cast<unsigned>(d % 8);
        const std::size_t n = std::min<std::size_t>(8 - off, left);
        const unsigned bitsv = eight(s) >> off;
        const unsigned mask = (0xFFu >> off) & ~(0xFFu >> (off + n));
        dst[d / 8] = static_cast<std::uint8_t>(dst[d / 8] | (bitsv & mask));
        d += n;
        s += n;
        left -= n;
    }
    if (s % 8 == 0) {
        // Aligned: whole bytes at once.
        std::uint8_t* out = dst + d / 8;
        const std::uint8_t* in = src + s / 8;
        const std::size_t whole = left / 8;
        for (std::size_t i = 0; i < whole; ++i) out[i] = static_cast<std::uint8_t>(out[i] | in[i]);
        d += whole * 8;
        s += whole * 8;
        left -= whole * 8;
    } else {
        while (left >= 8) {
            dst[d / 8] = static_cast<std::uint8_t>(dst[d / 8] | eight(s));
            d += 8;
            s += 8;
            left -= 8;
        }
    }
    if (left > 0) {
        const unsigned mask = ~(0xFFu >> left) & 0xFFu;
        dst[d / 8] = static_cast<std::uint8_t>(dst[d / 8] | (eight(s) & mask));
    }
}

void Bitmap::Blit(const BitmapView& src, std::int64_t x, std::int64_t y) {
    if (src.bits == nullptr || bits.empty()) return;
    // The part of src that lands on the picture.
    const std::int64_t sx0 = std::max<std::int64_t>(0, -x);
    const std::int64_t sx1 = std::min<std::int64_t>(src.width, static_cast<std::int64_t>(width) - x);
    const std::int64_t sy0 = std::max<std::int64_t>(0, -y);
    const std::int64_t sy1 = std::min<std::int64_t>(src.height, static_cast<std::int64_t>(height) - y);
    if (sx0 >= sx1 || sy0 >= sy1) return;
    for (std::int64_t sy = sy0; sy < sy1; ++sy) {
        const std::uint8_t* row = src.bits + static_cast<std::size_t>(sy) * src.rowBytes;
        std::uint8_t* to = bits.data() + static_cast<std::size_t>(y + sy) * rowBytes;
        OrDots(to, static_cast<std::size_t>(x + sx0), row, static_cast<std::size_t>(sx0),
               static_cast<std::size_t>(sx1 - sx0));
    }
}

}  // namespace tavlen::vprint
