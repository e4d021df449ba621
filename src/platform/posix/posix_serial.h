// What the Linux backend keeps for one open port, shared by the port calls of
// posix_platform.cpp, the serial calls and the USB calls.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

namespace tavlen::platform::posix {

// One open port: the descriptor and the state the backend keeps beside it.
// A port's Handle points at its record, so the state belongs to the handle
// whatever the descriptor's number.
struct PortRecord {
    int fd = -1;
    // Writes can raise SIGPIPE (pipes, FIFOs, sockets).
    bool pipeLike = false;
    // Serial lines: the receive mask and the time-outs set on the port.
    std::atomic<bool> receiveMask{false};
    bool hasTimeouts = false;
    SerialTimeouts timeouts{};
};

// Makes the port handle of the open descriptor `fd`; kInvalidHandle, with
// `fd` closed, when there is no memory for the record.
Handle AdoptPort(int fd);

// The record of a port handle; nullptr for an invalid handle.
PortRecord* PortOf(Handle h);

// The descriptor of a port handle; -1 for an invalid handle.
int PortFd(Handle h);

// Closes the descriptor and releases the record.
void ReleasePort(Handle h);

// Writes with the port's write time-out when one was set: stops once
// multiplier x length + constant milliseconds have passed and reports the
// bytes that went out in `done`. false when the port has no time-out (the
// caller writes without one).
bool TimedSerialWrite(PortRecord& port, const std::uint8_t* data, std::uint32_t length, std::uint64_t& done);

}  // namespace tavlen::platform::posix
