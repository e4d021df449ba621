// Linux backend: the heap. Large blocks (the bitmaps of big QR symbols run
// to tens of megabytes) are mapped directly and asked for transparent huge
// pages, which cuts the cost of first touching them by an order of
// magnitude; everything else comes from calloc, or from malloc for blocks
// that need no zeroing.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "platform/platform.h"

namespace tavlen::platform {

namespace {

// Every block starts with this header, just before the caller's bytes.
struct alignas(16) BlockHeader {
    void* base;          // what calloc or mmap returned
    std::size_t mapped;  // length of the mapping; 0 for a calloc block
};

constexpr std::size_t kHugePage = std::size_t{2} << 20;
#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds keep every block on the checked heap.
constexpr std::size_t kMapFrom = SIZE_MAX;
#else
constexpr std::size_t kMapFrom = std::size_t{8} << 20;
#endif

void* Mapped(std::size_t size) {
    if (size > SIZE_MAX - sizeof(BlockHeader) - 2 * kHugePage) return nullptr;
    // Room to start the caller's bytes on a huge page boundary.
    const std::size_t length = size + sizeof(BlockHeader) + kHugePage;
    void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    // Only a hint: without huge pages the block works the same, only slower
    // to touch.
    ::madvise(base, length, MADV_HUGEPAGE);
    const auto start = reinterpret_cast<std::uintptr_t>(base) + sizeof(BlockHeader);
    const std::uintptr_t data = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
    auto* header = reinterpret_cast<BlockHeader*>(data) - 1;
    header->base = base;
    header->mapped = length;
    return reinterpret_cast<void*>(data);  // anonymous pages start zeroed
}

}  // namespace

void* AllocateZeroed(std::size_t size) {
    if (size >= kMapFrom) return Mapped(size);
    if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    void* base = std::calloc(1, size + sizeof(BlockHeader));
    if (base == nullptr) return nullptr;
    auto* header = static_cast<BlockHeader*>(base);
    header->base = base;
    header->mapped = 0;
    return header + 1;
}

void* Allocate(std::size_t size) {
    if (size >= kMapFrom) return Mapped(size);
    if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    void* base = std::malloc(size + sizeof(BlockHeader));
    if (base == nullptr) return nullptr;
    auto* header = static_cast<BlockHeader*>(base);
    header->base = base;
    header->mapped = 0;
    return header + 1;
}

void Release(void* p) {
    if (p == nullptr) return;
    const BlockHeader* header = static_cast<BlockHeader*>(p) - 1;
    if (header->mapped != 0) {
        ::munmap(header->base, header->mapped);
    } else {
        std::free(header->base);
    }
}

}  // namespace tavlen::platform
