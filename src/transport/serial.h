// Serial ports: the baud table, the line settings built from a rate and a
// handshake choice, the time-outs, and the set-up that OpenPort runs on
// COM1 to COM3.
#pragma once

#include <array>
#include <cstdint>

#include "platform/platform.h"

namespace tavlen {

// The rates a caller may ask for: the Windows standard rates without 57600
// and 115200.
inline constexpr std::array<std::uint32_t, 13> kBaudTable = {110,   300,   600,   1200,  2400,   4800,  9600,
                                                             14400, 19200, 38400, 56000, 128000, 256000};

// The rate a port is opened at.
inline constexpr std::uint32_t kOpeningBaudRate = 9600;

// Queue sizes asked for when a serial port opens.
inline constexpr std::uint32_t kSerialQueueBytes = 4096;

// The purge of every serial set-up (value 10): received bytes are discarded
// and pending reads end. The output queue is left alone, so that commands
// already written are not lost.
inline constexpr std::uint32_t kPurgeInput = platform::kPurgeRxAbort | platform::kPurgeRxClear;

bool IsTableRate(std::uint32_t baudRate);
// What a refused rate is not, for the detail's note.
inline constexpr const char* kTableRatesRule =
    " is not one of 110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 128000, 256000";

// Table rates that reach the port: 56000 at most, 9600 at least.
std::uint32_t ClampTableRate(std::uint32_t baudRate);

// Sets the line settings for `baudRate` and `handshake` (0: none; any other
// value: CTS/DSR output flow control with DTR/RTS handshake) in `settings`,
// 8 data bits, no parity, one stop bit. The port's own flag bits above
// fAbortOnError and the fields not named here keep their values.
void ApplySerialSettings(platform::SerialSettings& settings, std::uint32_t baudRate, std::int32_t handshake);

// The time-outs every serial port gets: reads return what is queued, and a
// write may take 19200 / baudRate ms per byte plus two seconds.
platform::SerialTimeouts SerialTimeoutsFor(std::uint32_t baudRate);

// Codes of one serial set-up; OpenPort and the read-back channel report
// their failures with different codes.
struct SerialSetUpCodes {
    std::int32_t purge;  // 0: a failed purge is not reported
    std::int32_t getState, setState, getTimeouts, setTimeouts;
};

// Queues, purge, settings for `baudRate` and `handshake` (kept in
// `settings`), and the time-outs for that rate. 0 or the failing step's
// code, with the system's reason; the handle stays open either way.
platform::Result<std::int32_t> SetUpSerialPort(platform::PortHandle port, platform::SerialSettings& settings,
                                               std::uint32_t baudRate, std::int32_t handshake,
                                               const SerialSetUpCodes& codes);

}  // namespace tavlen
