#include "transport/serial.h"

#include <algorithm>


namespace tavlen {

namespace {

// DCB flag bits.
constexpr std::uint32_t kBinary = 1u << 0;
constexpr std::uint32_t kParity = 1u << 1;
constexpr std::uint32_t kOutxCtsFlow = 1u << 2;
constexpr std::uint32_t kOutxDsrFlow = 1u << 3;
constexpr std::uint32_t kDtrHandshake = 2u << 4;
constexpr std::uint32_t kRtsHandshake = 2u << 12;
// fBinary up to fAbortOnError: the bits the settings decide. The ones above
// belong to the port.
constexpr std::uint32_t kOwnFlags = (1u << 15) - 1;

constexpr std::uint32_t kMaxDword = 0xFFFFFFFFu;

}  // namespace

bool IsTableRate(std::uint32_t baudRate) {
    return std::find(kBaudTable.begin(), kBaudTable.end(), baudRate) != kBaudTable.end();
}

std::uint32_t ClampTableRate(std::uint32_t baudRate) { return std::clamp<std::uint32_t>(baudRate, 9600, 56000); }

void ApplySerialSettings(platform::SerialSettings& settings, std::uint32_t baudRate, std::int32_t handshake) {
    settings.length = sizeof(platform::SerialSettings);
    settings.baudRate = baudRate;
    settings.xonLimit = 2048;
    settings.xoffLimit = 3072;
    settings.byteSize = 8;
    settings.parity = 0;
    settings.stopBits = 0;
    settings.xonChar = 17;
    settings.xoffChar = 19;
    // fAbortOnError, the XON/XOFF, error-character and null-stripping flags
    // and, without handshake, every flow-control and line-control flag: 0.
    std::uint32_t own = kBinary | kParity;
    if (handshake != 0) own |= kOutxCtsFlow | kOutxDsrFlow | kDtrHandshake | kRtsHandshake;
    settings.flags = (settings.flags & ~kOwnFlags) | own;
}

platform::SerialTimeouts SerialTimeoutsFor(std::uint32_t baudRate) {
    return {kMaxDword, 0, 1000, baudRate == 0 ? 0 : 19200 / baudRate, 2000};
}

std::int32_t SetUpSerialPort(platform::Handle port, platform::SerialSettings& settings, std::uint32_t baudRate,
                             std::int32_t handshake, const SerialSetUpCodes& codes) {
    platform::SetSerialQueues(port, kSerialQueueBytes, kSerialQueueBytes);
    if (!platform::PurgeSerial(port, kPurgeInput) && codes.purge != 0) return codes.purge;
    if (!platform::GetSerialSettings(port, settings)) return codes.getState;
    ApplySerialSettings(settings, baudRate, handshake);
    if (!platform::SetSerialSettings(port, settings)) return codes.setState;
    platform::SerialTimeouts timeouts{};
    if (!platform::GetSerialTimeouts(port, timeouts)) return codes.getTimeouts;
    // The write allowance follows the rate set here and stays so when
    // SetPCComPort changes the rate later.
    timeouts = SerialTimeoutsFor(baudRate);
    if (!platform::SetSerialTimeouts(port, timeouts)) return codes.setTimeouts;
    return 0;
}

}  // namespace tavlen
