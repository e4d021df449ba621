// The ring of the serial read-back channel: a reader thread moves every byte
// that arrives on the answer line into it, and the caller takes bytes out.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"
#include "transport/trace.h"

namespace tavlen {

inline constexpr std::uint32_t kReadBackRingSize = 4096;

// The ring shared by the reader thread and the caller. The positions are
// running byte counts, not pointers: the byte at count n lies at
// n % capacity, the fill level is written - taken, and the ring is full when
// that is the capacity. Each side advances only its own count (release), and
// reads the other's with acquire, so the bytes are visible before the count
// that covers them and no state is ever seen half-wrapped.
struct ReadBackRing {
    std::uint32_t capacity = 0;
    std::uint8_t* start = nullptr;
    std::atomic<std::uint64_t> written{0};                         // advanced by the reader thread
    std::atomic<std::uint64_t> taken{0};                           // advanced by the caller
    platform::SignalHandle dataEvent = platform::kInvalidHandle;   // raised after every read
    platform::SignalHandle spaceEvent = platform::kInvalidHandle;  // raised after every take
    platform::SignalHandle readEvent = platform::kInvalidHandle;   // the reads' and waits' own
    platform::PortHandle port = platform::kInvalidHandle;
    std::uint32_t* threadIdWord = nullptr;     // the thread clears it as its last action
    bool* runningWord = nullptr;               // the channel's running flag, read by the thread
    const trace::Label* traceLabel = nullptr;  // the name of the line the answers come in on

    std::uint32_t FillLevel() const {
        return static_cast<std::uint32_t>(written.load(std::memory_order_acquire) -
                                          taken.load(std::memory_order_acquire));
    }
    // Contiguous free bytes at the write position.
    std::uint32_t ContiguousRoom() const;
    // Reader side: `count` bytes were stored at the write position.
    void Commit(std::uint32_t count);
    // Caller side: copies `count` bytes out (the caller has checked that
    // they are there), wrapping round from the end to the start.
    void Take(std::uint8_t* destination, std::uint32_t count);
};

}  // namespace tavlen
