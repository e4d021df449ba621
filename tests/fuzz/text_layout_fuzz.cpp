// The layout of turned text bitmaps and the placing of their dots: for any
// orientation, position and extent, the bitmap's sides are multiples of 16
// dots within the PCX window, the reference corner lies in the bitmap, the
// text keeps its place on the label, no dot lands outside the bitmap, and a
// row of dots lands where its dots drawn one by one would.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/text_geometry.h"

namespace {

std::int32_t Take(const std::uint8_t*& data, std::size_t& size) {
    std::uint32_t v = 0;
    const std::size_t n = size < 4 ? size : 4;
    std::memcpy(&v, data, n);
    data += n;
    size -= n;
    return static_cast<std::int32_t>(v);
}

void Require(bool ok) {
    if (!ok) std::abort();
}

void* AllocateZeroed(std::size_t bytes) { return std::calloc(1, bytes); }
void Release(void* block) { std::free(block); }
constexpr tavlen::BitmapMemory kHeap{&AllocateZeroed, &Release};

// A light text graphic of the layout's size.
tavlen::Bitmap Light(const tavlen::textgfx::Layout& l) {
    tavlen::Bitmap b;
    Require(b.Allocate(kHeap, static_cast<std::uint32_t>(l.width), static_cast<std::uint32_t>(l.height)));
    b.Fill(0xFF);
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavlen::textgfx;
    const std::int32_t orientation = Take(data, size) % 10;
    const std::int32_t x = Take(data, size), y = Take(data, size);
    // Extents as a font reports them: not negative, mostly small.
    const std::int32_t cx = Take(data, size) & 0x1FFFF, cy = Take(data, size) & 0x1FFFF;
    Layout l{};
    if (!ComputeLayout(orientation, x, y, cx, cy, l)) return 0;
    Require(orientation >= 1 && orientation <= 8);
    Require(l.width > 0 && l.height > 0 && l.width % 16 == 0 && l.height % 16 == 0);
    Require(l.width <= kMaxSide && l.height <= kMaxSide);
    Require(l.tx >= 0 && l.tx <= l.width && l.ty >= 0 && l.ty <= l.height);
    Require(l.escapement == EscapementFor(orientation));
    switch (orientation) {
        case 1: Require(l.gx == x && l.gy == y); break;
        case 2: Require(l.gx >= 0 && static_cast<std::int64_t>(l.gx) + l.tx == x && l.gy == y); break;
        case 3:
            Require(l.gx >= 0 && l.gy >= 0 && static_cast<std::int64_t>(l.gx) + l.tx == x &&
                    static_cast<std::int64_t>(l.gy) + l.ty == y);
            break;
        case 4: Require(l.gy >= 0 && l.gx == x && static_cast<std::int64_t>(l.gy) + l.ty == y); break;
        default: Require(l.gx >= 0 && l.gy >= 0); break;
    }
    const std::size_t bytes = static_cast<std::size_t>(l.width) / 8 * static_cast<std::size_t>(l.height);
    if (bytes > (1u << 20)) return 0;
    tavlen::Bitmap b = Light(l), r = Light(l);
    while (size >= 8) {
        const std::int32_t u = Take(data, size) & 0x7FFFFFFF, v = Take(data, size) & 0x7FFFFFFF;
        DarkenTurned(b, l.escapement, l.tx, l.ty, u, v);
        DarkenTurned(r, l.escapement, l.tx, l.ty, u, v);
    }
    // Rows of dots land where their dots drawn one by one land: a row taken
    // from what is left, at a position near the bitmap (or before the box).
    if (size >= 5) {
        const std::int64_t u = static_cast<std::int16_t>(data[0] | data[1] << 8);
        const std::int64_t v = static_cast<std::int16_t>(data[2] | data[3] << 8);
        data += 4;
        size -= 4;
        const auto dots = static_cast<std::int32_t>(size * 8 - data[0] % 8);
        DarkenRow(r, l.escapement, l.tx, l.ty, u, v, data, dots);
        for (std::int32_t i = 0; i < dots; ++i) {
            if (u + i < 0 || v < 0 || (data[i / 8] & (0x80u >> (i % 8))) == 0) continue;
            DarkenTurned(b, l.escapement, l.tx, l.ty, static_cast<std::int32_t>(u + i), static_cast<std::int32_t>(v));
        }
    }
    Require(std::memcmp(b.bits(), r.bits(), bytes) == 0);
    return 0;
}
