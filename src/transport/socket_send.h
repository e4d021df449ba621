// How a command goes out over the printer's TCP connection: the wait for a
// full socket before the command starts, the stall limit while it is
// part-way out, and when the wait before a command may be left out.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace tavlen {

// What the connection may still send without a wait for room first, in
// bytes. Set when a wait finds room, spent by the commands that follow.
struct SocketPace {
    std::uint32_t budget = 0;
};

// After a wait has found room, the commands that follow together may take
// this share of the socket's send buffer before the next wait: one eighth.
inline constexpr std::uint32_t kPaceShare = 8;

struct SocketSendResult {
    enum class Outcome {
        kSent,         // every byte was taken
        kNotWritable,  // the socket stayed full for the writable wait: nothing sent, the stream is whole
        kStalled,      // the socket took nothing for the stall limit after taking `count` bytes (0 included)
        kFailed,       // the connection broke (reset, closed, error) after `count` bytes or fewer
        // SendFileOnConnection only:
        kSourceFailed,  // the file ended early or failed to read after `count` bytes
        kNoPath,        // the system has no path from this file to the socket: nothing sent
    };
    Outcome outcome;
    std::uint32_t count;  // bytes the socket took
};

// Sends `length` bytes (0 allowed) over the connected socket `s`.
// Before the first byte: unless the command fits in `pace.budget`, waits at
// most `writableWaitMs` for room, and refuses the command whole
// (kNotWritable) when none comes; a command sent without that wait that the
// socket takes no byte of gets the same wait. Once bytes are going out, the
// command may go `stallMs` without the socket taking a byte, counted from
// the last byte taken (kStalled). Time is the platform's steady clock.
SocketSendResult SendOnConnection(platform::Socket s, const void* data, std::uint32_t length, SocketPace& pace,
                                  std::uint32_t writableWaitMs, std::uint32_t stallMs);

// SendOnConnection for `length` bytes of `file` from `offset`, handed by
// the system straight from the file to the socket (platform::SendFileNow),
// with the same waits and limits. kSourceFailed: the file shrank or failed
// to read after `count` bytes went out (a send stopped part-way, as the
// kernel reads and sends in one step). kNoPath: the system has no such path
// for this file and socket; nothing was sent, and the caller reads and
// sends the bytes itself.
SocketSendResult SendFileOnConnection(platform::Socket s, platform::FileHandle file, std::uint64_t offset,
                                      std::uint32_t length, SocketPace& pace, std::uint32_t writableWaitMs,
                                      std::uint32_t stallMs);

}  // namespace tavlen
