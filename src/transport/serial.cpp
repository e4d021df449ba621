/*
 * Turns a baud rate and a handshake choice into line settings and time-outs and writes both to an
 * open port. SetUpSerialPort runs its steps in a fixed order and returns at the first failure it
 * reports, so a port can be left partly set up.
 */
#include "transport/serial.h"

#include <algorithm>

#include "base/line_settings.h"

namespace tavlen {

namespace {

constexpr std::uint32_t kMaxDword = 0xFFFFFFFFu;

}  // namespace

bool IsTableRate(std::uint32_t baudRate) {
    return std::find(kBaudTable.begin(), kBaudTable.end(), baudRate) != kBaudTable.end();
}

// Rates between the limits pass unchanged: 110 becomes 9600, 14400 stays, 256000 becomes 56000.
std::uint32_t ClampTableRate(std::uint32_t baudRate) { return std::clamp<std::uint32_t>(baudRate, 9600, 56000); }

void ApplySerialSettings(platform::SerialSettings& settings, std::uint32_t baudRate, std::int32_t handshake) {
    line::WriteDcb(line::ForCall(baudRate, handshake), settings);
}

platform::SerialTimeouts SerialTimeoutsFor(std::uint32_t baudRate) {
    // The division drops the fraction: 9600 gives 2 ms a byte, while a rate above 19200 gives 0
    // and leaves just the fixed two seconds. Rate 0 is caught before it can divide.
    return {kMaxDword, 0, 1000, baudRate == 0 ? 0 : 19200 / baudRate, 2000};
}

platform::Result<std::int32_t> SetUpSerialPort(platform::PortHandle port, platform::SerialSettings& settings,
                                               std::uint32_t baudRate, std::int32_t handshake,
                                               const SerialSetUpCodes& codes) {
    platform::SetSerialQueues(port, kSerialQueueBytes, kSerialQueueBytes);
    if (!platform::PurgeSerial(port, kPurgeInput) && codes.purge != 0) return {codes.purge};
    // Read first, so that what ApplySerialSettings leaves alone goes back to the port as it was.
    if (const auto r = platform::GetSerialSettings(port, settings); !r.value) return {codes.getState, r.error};
    ApplySerialSettings(settings, baudRate, handshake);
    if (const auto r = platform::SetSerialSettings(port, settings); !r.value) return {codes.setState, r.error};
    platform::SerialTimeouts timeouts{};
    if (const auto r = platform::GetSerialTimeouts(port, timeouts); !r.value) return {codes.getTimeouts, r.error};
    // The write allowance follows the rate set here and stays so when
    // SetPCComPort changes the rate later.
    timeouts = SerialTimeoutsFor(baudRate);
    if (const auto r = platform::SetSerialTimeouts(port, timeouts); !r.value) return {codes.setTimeouts, r.error};
    return {0};
}

}  // namespace tavlen
