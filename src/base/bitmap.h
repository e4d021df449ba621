// One-bit pictures in packed rows, and their turns: the one layout of the
// binary graphics, the converted BMP, the pictures, the QR symbol, the
// TrueType text graphic and the virtual printer's labels. Rows run from the
// top, each rowBytes long; the leftmost dot of a byte is its most
// significant bit. What a 1 bit means (a printed dot, or a light one in the
// text graphic) is the user's.
//
// Pure: a bitmap takes its bytes from the memory it is given, so the core's
// come from the platform's heap (where the tests' fault table reaches them)
// and the virtual printer's from the C heap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavlen {

// Where a bitmap's bytes come from.
struct BitmapMemory {
    // `bytes` zeroed bytes, or nullptr when there is no memory for them.
    void* (*allocateZeroed)(std::size_t bytes);
    // Gives back what allocateZeroed gave; takes nullptr.
    void (*release)(void* block);
};

// Bytes of a row of `width` dots rounded up to a multiple of `rowAlign`
// bytes (1 or more): (width + 7) / 8 for 1, whole 32-dot words for 4.
constexpr std::uint32_t RowBytesOf(std::uint32_t width, std::uint32_t rowAlign) {
    const std::uint64_t align = rowAlign == 0 ? 1 : rowAlign;
    const std::uint64_t bytes = (std::uint64_t{width} + 7) / 8;
    return static_cast<std::uint32_t>((bytes + align - 1) / align * align);
}

// Packed rows that someone else holds (a graphic's bytes in a stream, a
// narrower look at a bitmap): nothing is copied or released.
struct BitmapView {
    const std::uint8_t* bits = nullptr;
    std::uint32_t width = 0, height = 0, rowBytes = 0;

    const std::uint8_t* Row(std::uint32_t y) const { return bits + static_cast<std::size_t>(y) * rowBytes; }
    // False for a dot outside the picture.
    bool Dot(std::uint32_t x, std::uint32_t y) const {
        return bits != nullptr && x < width && y < height && ((Row(y)[x / 8] >> (7 - x % 8)) & 1u) != 0;
    }
};

// A bitmap that owns its bytes. Moved, never copied (Assign copies, and
// says when there is no memory).
class Bitmap {
public:
    Bitmap() = default;
    Bitmap(Bitmap&& other) noexcept { Swap(other); }
    Bitmap& operator=(Bitmap&& other) noexcept {
        Bitmap gone(static_cast<Bitmap&&>(other));
        Swap(gone);
        return *this;
    }
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    ~Bitmap() { Free(); }

    // Makes the bitmap width x height dots, every bit 0, rows of
    // RowBytesOf(width, rowAlign) bytes, from `memory`; the block it holds is
    // used again when it is from the same memory and large enough. False,
    // and the bitmap empty, when there is no memory (or the size does not
    // fit the address space).
    bool Allocate(const BitmapMemory& memory, std::uint32_t width, std::uint32_t height, std::uint32_t rowAlign = 1);
    // A copy of `source`'s rows (its rowBytes kept), from `memory`; of a
    // view with no bytes, its sides only (see Describe). False, and the
    // bitmap empty, when there is no memory.
    bool Assign(const BitmapMemory& memory, const BitmapView& source);
    // The sides and rows of a picture whose dots are not kept (a graphic
    // whose size matters to a model that does not draw): no bytes, every
    // dot light, and Set, Clear, Fill and Blit change nothing.
    void Describe(std::uint32_t width, std::uint32_t height, std::uint32_t rowBytes);
    // Turns the picture by `quarterTurns` clockwise (0 to 3; 0 leaves it),
    // into a new block of the same memory whose rows keep the alignment.
    // The spare bits past the width stay 0. False, and the bitmap as it
    // was, when there is no memory.
    bool Turn(std::uint32_t quarterTurns);
    // Gives the bytes back; the bitmap is empty.
    void Free();
    void Swap(Bitmap& other) noexcept;

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::uint32_t rowBytes() const { return rowBytes_; }
    // rowBytes x height.
    std::size_t size() const { return static_cast<std::size_t>(rowBytes_) * height_; }
    // No bytes (never allocated, freed, described, or of no dots).
    bool empty() const { return bits_ == nullptr; }
    // The block's size, which a later Allocate can use again.
    std::size_t capacity() const { return capacity_; }

    std::uint8_t* bits() { return bits_; }
    const std::uint8_t* bits() const { return bits_; }
    std::uint8_t* Row(std::uint32_t y) { return bits_ + static_cast<std::size_t>(y) * rowBytes_; }
    const std::uint8_t* Row(std::uint32_t y) const { return bits_ + static_cast<std::size_t>(y) * rowBytes_; }
    BitmapView View() const { return {bits_, width_, height_, rowBytes_}; }

    // False for a dot outside the picture.
    bool Dot(std::uint32_t x, std::uint32_t y) const { return View().Dot(x, y); }
    // Sets (or clears) the bit of dot (x, y); a dot outside is dropped.
    void Set(std::uint32_t x, std::uint32_t y) {
        if (Inside(x, y)) Row(y)[x / 8] = static_cast<std::uint8_t>(Row(y)[x / 8] | (0x80u >> (x % 8)));
    }
    void Clear(std::uint32_t x, std::uint32_t y) {
        if (Inside(x, y)) Row(y)[x / 8] = static_cast<std::uint8_t>(Row(y)[x / 8] & ~(0x80u >> (x % 8)));
    }
    // Every byte of the rows, spare bits too, set to `byte`.
    void Fill(std::uint8_t byte);
    // ORs the dots of `source` onto this picture with its top-left dot at
    // (x, y); dots that fall outside are dropped, and the spare bits of
    // `source`'s rows are not its dots.
    void Blit(const BitmapView& source, std::int64_t x, std::int64_t y);

private:
    bool Inside(std::uint32_t x, std::uint32_t y) const { return bits_ != nullptr && x < width_ && y < height_; }
    // Allocate with rows of exactly rowBytes.
    bool Make(const BitmapMemory& memory, std::uint32_t width, std::uint32_t height, std::uint32_t rowBytes);

    const BitmapMemory* memory_ = nullptr;
    std::uint8_t* bits_ = nullptr;
    std::size_t capacity_ = 0;
    std::uint32_t width_ = 0, height_ = 0, rowBytes_ = 0, rowAlign_ = 1;
};

// ORs `count` dots of the packed row `source`, from its dot `from`, onto the
// packed row `target` from its dot `at`, whole bytes at a time where it can.
void OrDots(std::uint8_t* target, std::size_t at, const std::uint8_t* source, std::size_t from, std::size_t count);

// ---- Turns

// The 8 x 8 block of bits in `block` transposed: bit 8a + b moves to bit
// 8b + a. With row k of a block of packed rows in byte 7 - k (so that the
// leftmost dot is bit 63 - 8k), row m of the result holds column m.
constexpr std::uint64_t Transpose8(std::uint64_t block) {
    std::uint64_t t = (block ^ (block >> 7)) & 0x00AA00AA00AA00AAu;
    block ^= t ^ (t << 7);
    t = (block ^ (block >> 14)) & 0x0000CCCC0000CCCCu;
    block ^= t ^ (t << 14);
    t = (block ^ (block >> 28)) & 0x00000000F0F0F0F0u;
    block ^= t ^ (t << 28);
    return block;
}

// A dot's place.
struct DotPlace {
    std::int64_t x, y;
};

// Where dot (x, y) lands when the plane turns by `quarterTurns` clockwise
// (taken modulo 4) about the top-left corner of dot (0, 0): a quarter turn
// takes it to (-1 - y, x), a half turn to (-1 - x, -1 - y), three quarters
// to (y, -1 - x).
constexpr DotPlace TurnedAboutCorner(std::uint32_t quarterTurns, std::int64_t x, std::int64_t y) {
    switch (quarterTurns % 4) {
        case 1: return {-1 - y, x};
        case 2: return {-1 - x, -1 - y};
        case 3: return {y, -1 - x};
        default: return {x, y};
    }
}

// Where dot (x, y) of a width x height picture lands in the picture turned
// by `quarterTurns` clockwise (taken modulo 4), which is height x width for
// an odd count: a quarter turn takes it to (height - 1 - y, x).
constexpr DotPlace TurnedInPicture(std::uint32_t quarterTurns, std::uint32_t width, std::uint32_t height,
                                   std::int64_t x, std::int64_t y) {
    const DotPlace p = TurnedAboutCorner(quarterTurns, x, y);
    switch (quarterTurns % 4) {
        case 1: return {p.x + height, p.y};
        case 2: return {p.x + width, p.y + height};
        case 3: return {p.x, p.y + width};
        default: return p;
    }
}

// A quarter turn done in bands: the turned rows that the source's dot
// columns make, for a writer that encodes them while they are in the cache.
// Turned clockwise, dot (x, y) of the source lands in column h - 1 - y of
// the row that source column x makes; counter-clockwise, in column y. The
// row of source column x is written at firstRow + (x - 8 * byteFrom) * step
// (step may be negative), ceil(h / 8) bytes of it, its spare bits 0; the
// bytes past those are left as they are.
struct QuarterTurnBand {
    BitmapView source;
    bool clockwise;
    std::uint8_t* firstRow;
    std::ptrdiff_t step;

    // The turned rows of the source columns in bytes [byteFrom, byteTo) of
    // the source's rows: byteFrom a multiple of 8, and byteTo too unless it
    // is ceil(width / 8). The first row is that of column 8 * byteFrom.
    void Columns(std::uint32_t byteFrom, std::uint32_t byteTo) const;
};

// Row r of the source turned by half: source row h - 1 - r read backwards,
// all rowBytes of it written, the spare bits past the width 0.
void HalfTurnRow(const BitmapView& source, std::uint32_t r, std::uint8_t* out);

}  // namespace tavlen
