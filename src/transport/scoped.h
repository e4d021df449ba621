// Platform resources held for the length of one call, and reading a file in
// whole pieces.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace tavlen {

// A platform handle released by `Close` on every way out of the scope.
template <void (*Close)(platform::Handle)>
class ScopedHandle {
public:
    explicit ScopedHandle(platform::Handle h) : h_(h) {}
    ~ScopedHandle() { Close(h_); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    platform::Handle get() const { return h_; }

private:
    platform::Handle h_;
};

using ScopedFile = ScopedHandle<&platform::CloseFile>;

// A zeroed block from the process heap, released on every way out of the
// scope (or earlier by Release). Null when there was no memory for it.
class HeapBlock {
public:
    // A zeroed block, or with `zeroed` false one whose contents are
    // undefined, for a record its user clears as far as it needs.
    explicit HeapBlock(std::size_t size, bool zeroed = true)
        : p_(zeroed ? platform::AllocateZeroed(size) : platform::Allocate(size)) {}
    HeapBlock(HeapBlock&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    HeapBlock& operator=(HeapBlock&&) = delete;
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;
    ~HeapBlock() { Release(); }
    void Release() {
        platform::Release(p_);
        p_ = nullptr;
    }
    template <class T>
    T* as() const {
        return static_cast<T*>(p_);
    }
    explicit operator bool() const { return p_ != nullptr; }

private:
    void* p_;
};
using ScopedFont = ScopedHandle<&platform::CloseTextFont>;

// Fills `piece` bytes at `out` from the file at `offset`. False on a read
// error, or when the file ends early (it shrank after its size was taken).
inline bool ReadFilePiece(platform::Handle file, std::uint64_t offset, std::uint8_t* out, std::uint32_t piece) {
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
