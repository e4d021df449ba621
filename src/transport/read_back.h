// The serial read-back channel: a reader thread moves every byte that arrives
// on a serial port into a 4096-byte ring, and the caller takes a given number
// of bytes out, waiting in steps of 100 ms for as many steps as the current
// read-back call allows (ConnectionState::readBackWaitCount).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"
#include "transport/trace.h"

namespace tavlen {

inline constexpr std::uint32_t kReadBackRingSize = 4096;
// Each read of the port first waits this long, so that an answer arrives in
// few pieces.
inline constexpr std::uint32_t kReadSettleMilliseconds = 300;
inline constexpr std::uint32_t kReadBackWaitStep = 100;
// readBackWaitCount once a read-back call ran out of waits.
inline constexpr std::int32_t kReadBackTimedOut = -2;

// The ring shared by the reader thread and the caller. The positions are
// running byte counts, not pointers: the byte at count n lies at
// n % capacity, the fill level is written - taken, and the ring is full when
// that is the capacity. Each side advances only its own count (release), and
// reads the other's with acquire, so the bytes are visible before the count
// that covers them and no state is ever seen half-wrapped.
struct ReadBackRing {
    std::uint32_t capacity = 0;
    std::uint8_t* start = nullptr;
    std::atomic<std::uint64_t> written{0};  // advanced by the reader thread
    std::atomic<std::uint64_t> taken{0};    // advanced by the caller
    platform::SignalHandle dataEvent = platform::kInvalidHandle;   // raised after every read
    platform::SignalHandle spaceEvent = platform::kInvalidHandle;  // raised after every take
    platform::SignalHandle readEvent = platform::kInvalidHandle;   // the reads' and waits' own
    platform::PortHandle port = platform::kInvalidHandle;
    bool sharesPort = false;  // `port` is the open serial port itself
    std::uint32_t* threadIdWord = nullptr;  // the thread clears it as its last action
    std::int32_t* runningWord = nullptr;    // the channel's running flag, read by the thread
    const trace::Labels* traceLabels = nullptr;  // the context's, for the answers the thread reads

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

// The read-back ring and reader thread of the calling thread's context (see
// context.h).
ReadBackRing& Ring();
platform::ThreadHandle& ReaderThreadHandle();

// Opens the channel and starts the reader thread: on the open serial port
// when OpenPort opened one (the arguments are then not used), otherwise on
// COM`comPort` (1 to 3) as a second handle at `baudRate` (a rate of the baud
// table, clamped to 9600..56000) with `handshake`. 0 or -1012 to -1025, also
// stored as the last error; on failure everything opened is closed again,
// the main connection included from the event step on.
std::int32_t OpenReadBackChannel(std::int32_t comPort, std::uint32_t baudRate, std::int32_t handshake);

// Clears `count` bytes of `destination`, waits until `count` bytes are in
// the ring and copies them out. When they do not arrive within the waits
// left, `destination` stays cleared and readBackWaitCount is
// kReadBackTimedOut. `count` above the ring's size can never be met: it is
// treated like an answer that does not arrive.
void ReadBackBytes(std::uint8_t* destination, std::uint32_t count);

// Stops the reader thread and waits for its end, releases the ring, the
// signals and the command buffer, and closes the port and the read-back
// handle. Safe to call twice.
void CloseReadBackChannel();

// The reader thread's body; `ring` is the ReadBackRing.
void ReaderThread(void* ring);

}  // namespace tavlen
