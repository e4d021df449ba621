#include "transport/connection.h"

#include "tavlen.h"
#include "transport/serial.h"

namespace tavlen {

namespace {
ConnectionState g_state;

constexpr std::int32_t kAlreadyOpen = -1000;
constexpr std::int32_t kCaptureFileFailed = -1001;
constexpr std::int32_t kDeviceFailed = -1002;
constexpr std::int32_t kNoUsbPrinter = -1007;
constexpr std::int32_t kNegativePort = -1008;
constexpr std::int32_t kNoUsbPrinterAtPort = -1009;
constexpr std::int32_t kNoBufferMemory = -1010;
constexpr std::int32_t kAnyUsbPrinter = 255;
constexpr SerialSetUpCodes kOpenPortSerialCodes{0, -1003, -1004, -1005, -1006};
}  // namespace

ConnectionState& State() { return g_state; }

bool ConnectionIsOpen() {
    return g_state.networkConnected == 1 || platform::IsValid(g_state.portHandle);
}

std::int32_t StoreError(std::int32_t code) {
    g_state.lastError = code;
    return code;
}

std::int32_t SendCommandBuffer() {
    ConnectionState& s = g_state;
    if (s.networkConnected == 0 && !platform::IsValid(s.portHandle)) {
        s.lastTransmitResult = s.lastError;
        return s.lastError;
    }
    const platform::WriteResult w =
        platform::WritePort(s.portHandle, s.commandBuffer, s.commandLength, s.portIsFile == 1);
    if (w.status == platform::WriteResult::Status::kNoEvent) return StoreError(kWriteNoEvent);

    if (w.transferred == s.commandLength) {
        s.lastTransmitResult = 0;
    } else if (w.transferred > s.commandLength) {
        s.lastTransmitResult = StoreError(kWriteOverReported);
    } else if (w.transferred == 0) {
        s.lastTransmitResult = StoreError(kWriteNothing);
    } else {
        // transferred < commandLength <= kCommandBufferSize, so it fits.
        s.lastTransmitResult = -static_cast<std::int32_t>(w.transferred);
    }
    return s.lastTransmitResult;
}

}  // namespace tavlen

using tavlen::State;
using tavlen::StoreError;
namespace platform = tavlen::platform;

extern "C" TAVLEN_API int32_t OpenPort(int32_t port) {
    tavlen::ConnectionState& s = State();
    if (s.portHandle != platform::kInvalidHandle) return StoreError(tavlen::kAlreadyOpen);
    if (port < 0) return StoreError(tavlen::kNegativePort);

    platform::Handle h = platform::kInvalidHandle;
    if (port == 0) {
        h = platform::OpenCaptureFile();
        if (!platform::IsValid(h)) return StoreError(tavlen::kCaptureFileFailed);
        s.portIsFile = 1;
    } else if (port <= 6) {
        h = platform::OpenDevicePort(port);
        if (!platform::IsValid(h)) return StoreError(tavlen::kDeviceFailed);
        if (port >= 4) {
            const std::int32_t r = tavlen::SetUpSerialPort(h, s.serialSettings, tavlen::kOpeningBaudRate, 0,
                                                           tavlen::kOpenPortSerialCodes);
            if (r != 0) {
                platform::ClosePort(h);
                return StoreError(r);
            }
            // A read-back channel opened while this port is open reads on it.
            s.readBackSharesPort = 1;
            s.readBackHandle = h;
        }
    } else {
        // USB printers: no USB printing-class interface is reachable yet, so
        // nothing is found; the selection is still recorded.
        s.usbPortIndex = port == tavlen::kAnyUsbPrinter ? 255u : static_cast<std::uint32_t>(port - 6);
        return StoreError(port == tavlen::kAnyUsbPrinter ? tavlen::kNoUsbPrinter
                                                         : tavlen::kNoUsbPrinterAtPort);
    }
    s.portHandle = h;

    s.lastTransmitResult = 0;
    s.commandBuffer = static_cast<std::uint8_t*>(platform::AllocateZeroed(tavlen::kCommandBufferSize));
    s.commandLength = 0;
    if (s.commandBuffer == nullptr) {
        ClosePort();
        return StoreError(tavlen::kNoBufferMemory);
    }
    return 0;
}

extern "C" TAVLEN_API void ClosePort(void) {
    tavlen::ConnectionState& s = State();
    // While the serial read-back channel runs on this very port, the channel
    // closes it when it ends.
    if (s.readBackSharesPort != 0 && s.readerRunning != 0) return;

    s.portIsFile = 0;
    platform::Release(s.commandBuffer);
    s.commandBuffer = nullptr;
    s.commandLength = 0;

    if (platform::IsValid(s.portHandle)) {
        platform::ClosePort(s.portHandle);
        s.portHandle = platform::kInvalidHandle;
        if (s.readBackSharesPort != 0) {
            s.readBackSharesPort = 0;
            s.readBackHandle = platform::kInvalidHandle;
        }
    }
}

extern "C" TAVLEN_API int32_t LBL_GetErrState(void) { return State().lastError; }
