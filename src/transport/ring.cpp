/*
 * Lets one writing and one reading thread pass bytes through the ring without a lock, each storing
 * only its own count.
 */
#include "transport/ring.h"

#include <algorithm>
#include <cstring>

namespace tavlen {

std::uint32_t ReadBackRing::ContiguousRoom() const {
    const std::uint64_t w = written.load(std::memory_order_relaxed);
    const std::uint32_t free = capacity - static_cast<std::uint32_t>(w - taken.load(std::memory_order_acquire));
    // With 4000 written and 3000 taken, 3096 bytes are free but only 96 lie before the end.
    return std::min(free, capacity - static_cast<std::uint32_t>(w % capacity));
}

void ReadBackRing::Commit(std::uint32_t count) {
    written.store(written.load(std::memory_order_relaxed) + count, std::memory_order_release);
}

void ReadBackRing::Take(std::uint8_t* destination, std::uint32_t count) {
    const std::uint64_t t = taken.load(std::memory_order_relaxed);
    const auto at = static_cast<std::uint32_t>(t % capacity);
    // Taking 200 bytes at offset 4000 copies 96 up to the end, then 104 from the start.
    const std::uint32_t first = std::min(count, capacity - at);
    std::memcpy(destination, start + at, first);
    std::memcpy(destination + first, start, count - first);
    // Stored after the copies, so the writer cannot overwrite bytes still being read.
    taken.store(t + count, std::memory_order_release);
}

}  // namespace tavlen
