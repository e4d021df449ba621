// Serial-port state that the Linux backend keeps per descriptor, shared by
// the port calls of posix_platform.cpp and the serial calls.
#pragma once

#include <cstdint>

namespace tavlen::platform::posix {

// Forgets the time-outs and the receive mask of a descriptor that closes.
void ForgetSerialPort(int fd);

// Writes with the port's write time-out when one was set: stops once
// multiplier x length + constant milliseconds have passed and reports the
// bytes that went out in `done`. false when the descriptor has no time-out
// (the caller writes without one).
bool TimedSerialWrite(int fd, const std::uint8_t* data, std::uint32_t length, std::uint64_t& done);

}  // namespace tavlen::platform::posix
