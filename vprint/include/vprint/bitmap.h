// The virtual printer's pictures are the library's one-bit bitmaps
// (base/bitmap.h): packed rows from the top, the leftmost dot in the most
// significant bit, a 1 bit a printed (dark) dot. This is the layout of the
// binary graphics, so their bytes are used as they arrive. Its bitmaps take
// their bytes from the C heap; like the rest of its containers, it throws
// std::bad_alloc when there is none.
#pragma once

#include <cstdint>

#include "base/bitmap.h"

namespace tavlen::vprint {

using tavlen::Bitmap;
using tavlen::BitmapView;

// The C heap.
extern const BitmapMemory kHeap;

// `picture` made a light w x h picture (rows of (w + 7) / 8 bytes), its
// block used again when it is large enough.
void Renew(Bitmap& picture, std::uint32_t w, std::uint32_t h);
// A light w x h picture.
Bitmap NewBitmap(std::uint32_t w, std::uint32_t h);
// A copy of `source`'s rows.
Bitmap CopyOf(const BitmapView& source);

// A bitmap copied with the record that holds it (a label, a preview), as the
// rest of the record is.
class Picture : public Bitmap {
public:
    Picture() = default;
    Picture(Bitmap&& b) noexcept : Bitmap(static_cast<Bitmap&&>(b)) {}
    Picture(const Picture& other) : Bitmap(CopyOf(other.View())) {}
    Picture(Picture&&) noexcept = default;
    Picture& operator=(const Picture& other) {
        if (this != &other) Bitmap::operator=(CopyOf(other.View()));
        return *this;
    }
    Picture& operator=(Picture&&) noexcept = default;
    ~Picture() = default;
};

}  // namespace tavlen::vprint
