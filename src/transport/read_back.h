// The serial read-back channel: a reader thread moves every byte that arrives
// on a serial port into a 4096-byte ring (ring.h), and the caller takes a
// given number of bytes out, waiting in steps of 100 ms for as many steps as
// the current read-back call allows (AnswerWaits).
#pragma once

#include <cstdint>

#include "transport/ring.h"

namespace tavlen {

// Each read of the port first waits this long, so that an answer arrives in
// few pieces.
inline constexpr std::uint32_t kReadSettleMilliseconds = 300;
inline constexpr std::uint32_t kReadBackWaitStep = 100;

// The waits of kReadBackWaitStep that one read-back call may still spend;
// the call's reads spend them in turn. Once they ran out, `ranOut` stays set
// for the rest of the call.
struct AnswerWaits {
    std::int32_t left = 0;
    bool ranOut = false;
};

// Opens the channel and starts the reader thread: on the open serial port
// when OpenPort opened one (the arguments are then not used), otherwise on
// COM`comPort` (1 to 3) as a second handle at `baudRate` (a rate of the baud
// table, clamped to 9600..56000) with `handshake`. 0 or -1012 to -1025, also
// stored as the last error; on failure everything opened is closed again,
// the main connection included from the event step on.
std::int32_t OpenReadBackChannel(std::int32_t comPort, std::uint32_t baudRate, std::int32_t handshake);

// Clears `count` bytes of `destination`, waits until `count` bytes are in
// the ring and copies them out, spending `waits`. When they do not arrive
// within the waits left, `destination` stays cleared and `waits` ran out.
// `count` above the ring's size can never be met: it is treated like an
// answer that does not arrive. False when the answer did not arrive.
bool ReadBackBytes(std::uint8_t* destination, std::uint32_t count, AnswerWaits& waits);

// Stops the reader thread and waits for its end, releases the ring, the
// signals and the command buffer, and closes the port and the read-back
// handle. Safe to call twice.
void CloseReadBackChannel();

// The reader thread's body; `ring` is the ReadBackRing.
void ReaderThread(void* ring);

}  // namespace tavlen
