// Platform resources held for the length of one call (handles, heap blocks),
// and reading a file in whole pieces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bitmap.h"
#include "platform/platform.h"

namespace tavlen {

// A platform handle released by `Close` on every way out of the scope.
template <class Handle, void (*Close)(Handle)>
class ScopedHandle {
public:
    explicit ScopedHandle(Handle h) : h_(h) {}
    ~ScopedHandle() { Close(h_); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    Handle get() const { return h_; }

private:
    Handle h_;
};

using ScopedFile = ScopedHandle<platform::FileHandle, &platform::CloseFile>;

// `count` elements of T from the process heap, released on every way out of
// the scope (or earlier by Release): the one owner of the core's heap
// blocks. Null when there was no memory for them.
template <class T>
class HeapArray {
public:
    // Zeroed elements, or with `zeroed` false ones whose contents are
    // undefined, for a record its user clears as far as it needs.
    explicit HeapArray(std::size_t count, bool zeroed = true)
        : p_(static_cast<T*>(zeroed ? platform::AllocateZeroed(count * sizeof(T))
                                    : platform::Allocate(count * sizeof(T)))) {}
    HeapArray(HeapArray&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    HeapArray& operator=(HeapArray&&) = delete;
    HeapArray(const HeapArray&) = delete;
    HeapArray& operator=(const HeapArray&) = delete;
    ~HeapArray() { Release(); }
    void Release() {
        platform::Release(p_);
        p_ = nullptr;
    }
    T* get() const { return p_; }
    T& operator[](std::size_t i) const { return p_[i]; }
    // The block seen as another type, for a record allocated by its size.
    template <class U>
    U* as() const {
        return static_cast<U*>(static_cast<void*>(p_));
    }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_;
};
// A block of bytes.
using HeapBlock = HeapArray<std::uint8_t>;
// The core's bitmaps take their bytes from the same heap.
inline constexpr BitmapMemory kProcessHeap{&platform::AllocateZeroed, &platform::Release};
using ScopedFont = ScopedHandle<platform::FontHandle, &platform::CloseTextFont>;

// Fills `piece` bytes at `out` from the file at `offset`. False on a read
// error, or when the file ends early (it shrank after its size was taken).
inline bool ReadFilePiece(platform::FileHandle file, std::uint64_t offset, std::uint8_t* out, std::uint32_t piece) {
    std::uint32_t filled = 0;
    while (filled < piece) {
        const platform::ReadResult r = platform::ReadFileAt(file, offset + filled, out + filled, piece - filled);
        if (r.status != platform::ReadResult::Status::kRead || r.count == 0 || r.count > piece - filled) {
            return false;
        }
        filled += r.count;
    }
    return true;
}

}  // namespace tavlen
