/*
 * Backs bitmaps with calloc and free, and turns a failed Allocate or Assign into std::bad_alloc,
 * so callers have no result to check.
 */
#include "vprint/bitmap.h"

#include <cstdlib>
#include <new>

namespace tavlen::vprint {

namespace {

// The bytes come back zero; Release has to free them, as calloc made them.
void* AllocateZeroed(std::size_t bytes) { return std::calloc(1, bytes); }
void Release(void* block) { std::free(block); }

}  // namespace

const BitmapMemory kHeap{&AllocateZeroed, &Release};

void Renew(Bitmap& picture, std::uint32_t w, std::uint32_t h) {
    if (!picture.Allocate(kHeap, w, h)) throw std::bad_alloc();
}

Bitmap NewBitmap(std::uint32_t w, std::uint32_t h) {
    Bitmap picture;
    Renew(picture, w, h);
    return picture;
}

Bitmap CopyOf(const BitmapView& source) {
    Bitmap copy;
    if (!copy.Assign(kHeap, source)) throw std::bad_alloc();
    return copy;
}

}  // namespace tavlen::vprint
