#include "transport/connection.h"

#include "tavlen.h"
#include "transport/locations.h"
#include "transport/usb.h"
#include "transport/usb_names.h"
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

static_assert(sizeof(ConnectionState{}.usbDevicePath) / sizeof(char16_t) == usb::kDevicePathUnits);

ConnectionState& State() { return g_state; }

bool ConnectionIsOpen() {
    return g_state.networkConnected == 1 || platform::IsValid(g_state.portHandle);
}

std::int32_t StoreError(std::int32_t code) {
    g_state.lastError = code;
    return code;
}

void ReleaseCommandBufferIfUnused() {
    ConnectionState& s = g_state;
    if (platform::IsValid(s.portHandle) || s.networkSocket != platform::kInvalidSocket) return;
    platform::Release(s.commandBuffer);
    s.commandBuffer = nullptr;
    s.commandLength = 0;
}

std::int32_t SendCommandBuffer() {
    ConnectionState& s = g_state;
    if (s.networkSocket != platform::kInvalidSocket) return SendOverSocket() != 0 ? kNetworkSendFailed : 0;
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
        h = tavlen::OpenCaptureFileOfPort0();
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
        // USB printers: 255 takes the first supported printer with any port
        // number, anything else the one with port number port - 6 (so 261
        // asks for port number 255, not for any printer).
        const bool any = port == tavlen::kAnyUsbPrinter;
        tavlen::UsbWanted wanted;
        wanted.anyPort = any;
        wanted.port = static_cast<std::uint32_t>(port - 6);
        s.usbPortIndex = any ? 255u : wanted.port;
        h = tavlen::FindUsbPrinter(wanted);
        if (!platform::IsValid(h)) {
            return StoreError(any ? tavlen::kNoUsbPrinter : tavlen::kNoUsbPrinterAtPort);
        }
    }
    s.portHandle = h;

    s.lastTransmitResult = 0;
    // A network connection opened before shares its buffer instead of
    // leaking it.
    if (s.commandBuffer != nullptr) {
        s.commandBuffer[0] = 0;
    } else {
        s.commandBuffer = static_cast<std::uint8_t*>(platform::AllocateZeroed(tavlen::kCommandBufferSize));
    }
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
    if (platform::IsValid(s.portHandle)) {
        platform::ClosePort(s.portHandle);
        s.portHandle = platform::kInvalidHandle;
        if (s.readBackSharesPort != 0) {
            s.readBackSharesPort = 0;
            s.readBackHandle = platform::kInvalidHandle;
        }
    }
    tavlen::ReleaseCommandBufferIfUnused();
}

extern "C" TAVLEN_API int32_t LBL_GetErrState(void) { return State().lastError; }
