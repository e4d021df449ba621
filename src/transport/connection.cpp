#include "transport/connection.h"


#include "base/codes.h"
#include "tavlen.h"
#include "transport/failure.h"
#include "transport/locations.h"
#include "transport/usb.h"
#include "base/usb_names.h"
#include "transport/serial.h"
#include "transport/trace.h"

namespace tavlen {

namespace {
using codes::Role;
constexpr const char* kOpenPort = "OpenPort";
constexpr std::int32_t kAnyUsbPrinter = 255;
constexpr SerialSetUpCodes kOpenPortSerialCodes{0, codes::Of(kOpenPort, Role::kSerialGetSettings),
                                                codes::Of(kOpenPort, Role::kSerialSetSettings),
                                                codes::Of(kOpenPort, Role::kSerialGetTimeouts),
                                                codes::Of(kOpenPort, Role::kSerialSetTimeouts)};
}  // namespace

static_assert(sizeof(ConnectionState{}.usbDevicePath) / sizeof(char16_t) == usb::kDevicePathUnits);

bool ConnectionIsOpen() {
    const ConnectionState& s = State();
    return s.networkConnected == 1 || platform::IsValid(s.portHandle);
}

std::int32_t StoreError(std::int32_t code) {
    ForgetFailureReason();
    ConnectionState& s = State();
    s.lastError = code;
    s.lastErrorCall = s.currentCall;
    return code;
}

std::int32_t StoreFailure(std::int32_t code, const FailureFacts& facts) {
    StoreError(code);
    KeepFailureReason(code, facts);
    return code;
}

std::int32_t StoreStepError(std::int32_t code, const char* step) {
    ForgetFailureReason();
    ConnectionState& s = State();
    s.lastError = code;
    s.lastErrorCall = step;
    return code;
}

const char* LastErrorCall() { return State().lastErrorCall; }

CallName::CallName(const char* call) : outermost_(State().currentCall == nullptr) {
    if (outermost_) {
        State().currentCall = call;
        ForgetCallDestination();
    }
}

CallName::~CallName() {
    if (outermost_) {
        State().currentCall = nullptr;
        ForgetCallDestination();
    }
}

void ForgetCallDestination() { State().callDestination = ConnectionState::Destination::kNone; }

void EndConnectionOfCall() {
    ConnectionState& s = State();
    if (s.callDestination == ConnectionState::Destination::kSocket) {
        CloseNetworkConnection();
    } else if (s.callDestination == ConnectionState::Destination::kPort) {
        ::ClosePort();
    }
}

Transfer::Transfer() : start_(State().bytesOut) {}

bool Transfer::Started() const { return State().bytesOut != start_; }

std::int32_t Transfer::Fail(std::int32_t code) const {
    if (!Started()) return StoreError(code);
    EndConnectionOfCall();
    FailureFacts facts;
    facts.ownReason = "the transfer broke off part-way, so the connection was closed";
    return StoreFailure(code, facts);
}

bool AcquireCommandBuffer() {
    ConnectionState& s = State();
    if (s.commandBuffer != nullptr) {
        s.commandBuffer[0] = 0;
    } else {
        // Commands are built from the start of the buffer; the rest need not
        // be cleared.
        s.commandBuffer = static_cast<std::uint8_t*>(platform::Allocate(kCommandBufferSize));
        if (s.commandBuffer != nullptr) s.commandBuffer[0] = 0;
    }
    s.commandLength = 0;
    return s.commandBuffer != nullptr;
}

void ReleaseCommandBuffer() {
    ConnectionState& s = State();
    platform::Release(s.commandBuffer);
    s.commandBuffer = nullptr;
    s.commandLength = 0;
}

void ReleaseCommandBufferIfUnused() {
    ConnectionState& s = State();
    if (platform::IsValid(s.portHandle) || s.networkSocket != platform::kInvalidSocket) return;
    ReleaseCommandBuffer();
}

std::int32_t SendCommandBuffer() {
    ConnectionState& s = State();
    using Destination = ConnectionState::Destination;
    if (s.networkSocket != platform::kInvalidSocket) {
        if (s.callDestination == Destination::kPort) return StoreStepError(kNetworkSendFailed, kNetworkStep);
        s.callDestination = Destination::kSocket;
        return SendOverSocket() != 0 ? kNetworkSendFailed : 0;
    }
    if (s.callDestination == Destination::kSocket) {
        // The socket this call sent to broke: what is left of the call has
        // nowhere to go.
        s.lastTransmitResult = kNetworkSendFailed;
        return kNetworkSendFailed;
    }
    if (s.commandBuffer == nullptr || (s.networkConnected == 0 && !platform::IsValid(s.portHandle))) {
        s.lastTransmitResult = s.lastError;
        return s.lastError < 0 ? s.lastError : kWriteNothing;
    }
    s.callDestination = Destination::kPort;
    const platform::WriteResult w =
        platform::WritePort(s.portHandle, s.commandBuffer, s.commandLength, s.portIsFile == 1);
    trace::Sent(false, s.commandBuffer, s.commandLength,
                w.status == platform::WriteResult::Status::kNoEvent ? 0 : static_cast<std::int64_t>(w.transferred));
    if (w.status == platform::WriteResult::Status::kNoEvent) return StoreStepError(kWriteNoEvent, kTransmitStep);
    s.bytesOut += w.transferred < s.commandLength ? w.transferred : s.commandLength;

    if (w.transferred == s.commandLength) {
        s.lastTransmitResult = 0;
    } else if (w.transferred > s.commandLength) {
        s.lastTransmitResult = StoreStepError(kWriteOverReported, kTransmitStep);
    } else if (w.transferred == 0) {
        s.lastTransmitResult = StoreStepError(kWriteNothing, kTransmitStep);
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
    const tavlen::ContextLock contextLock;
    using tavlen::codes::Of;
    using tavlen::codes::Role;
    constexpr const char* kCall = "OpenPort";
    const tavlen::CallName name(kCall);
    tavlen::ConnectionState& s = State();
    // Every failure names the port it was asked for.
    tavlen::FailureFacts facts;
    facts.hasArgument = true;
    facts.argument = port;
    const auto fail = [&facts](std::int32_t code) { return tavlen::StoreFailure(code, facts); };
    char device[tavlen::kFailureSubjectBytes];
    if (s.portHandle != platform::kInvalidHandle) return fail(Of(kCall, Role::kAlreadyOpen));
    if (port < 0) return fail(Of(kCall, Role::kNegativePort));

    platform::PortHandle h = platform::kInvalidHandle;
    if (port == 0) {
        char16_t capture[tavlen::kEnvironmentPathUnits];
        h = tavlen::OpenCaptureFileOfPort0(capture);
        if (!platform::IsValid(h)) {
            facts.systemError = platform::LastSystemError();
            facts.subject16 = capture;
            return fail(Of(kCall, Role::kCaptureFailed));
        }
        s.portIsFile = 1;
    } else if (port <= 6) {
        h = platform::OpenDevicePort(port);
        const auto nameDevice = [&] {
            facts.subject = std::string_view(device, platform::DevicePortName(port, device, sizeof device));
        };
        if (!platform::IsValid(h)) {
            facts.systemError = platform::LastSystemError();
            nameDevice();
            return fail(Of(kCall, Role::kDeviceFailed));
        }
        if (port >= 4) {
            const std::int32_t r = tavlen::SetUpSerialPort(h, s.serialSettings, tavlen::kOpeningBaudRate, 0,
                                                           tavlen::kOpenPortSerialCodes);
            if (r != 0) {
                facts.systemError = platform::LastSystemError();
                platform::ClosePort(h);
                nameDevice();
                return fail(r);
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
        wanted.stored = s.usbDevicePath;
        s.usbPortIndex = any ? 255u : wanted.port;
        h = tavlen::FindUsbPrinter(wanted);
        if (!platform::IsValid(h)) {
            return fail(any ? Of(kCall, Role::kNoUsbPrinter) : Of(kCall, Role::kNoUsbPrinterAtPort));
        }
    }
    s.portHandle = h;
    tavlen::trace::PortOpened(port);

    s.lastTransmitResult = 0;
    // A network connection opened before shares its buffer instead of
    // leaking it.
    if (!tavlen::AcquireCommandBuffer()) {
        ClosePort();
        return fail(Of(kCall, Role::kNoBufferMemory));
    }
    return 0;
}

extern "C" TAVLEN_API void ClosePort(void) {
    const tavlen::ContextLock contextLock;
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

extern "C" TAVLEN_API int32_t LBL_GetErrState(void) {
    const tavlen::ContextLock contextLock;
    return State().lastError;
}

// Rates outside the table are refused; table rates below 9600 run at 9600 and
// above 56000 at 56000. The settings are kept for the read-back channel.
extern "C" TAVLEN_API int32_t SetPCComPort(uint32_t baudRate, int32_t handshake) {
    const tavlen::ContextLock contextLock;
    using tavlen::codes::Of;
    using tavlen::codes::Role;
    constexpr const char* kCall = "SetPCComPort";
    const tavlen::CallName name(kCall);
    if (!tavlen::ConnectionIsOpen()) return StoreError(Of(kCall, Role::kNotOpen));
    if (!tavlen::IsTableRate(baudRate)) return StoreError(Of(kCall, Role::kBadRate));
    tavlen::ConnectionState& s = State();
    tavlen::ApplySerialSettings(s.serialSettings, tavlen::ClampTableRate(baudRate), handshake);
    // On a network connection the port handle is invalid and this fails.
    if (!platform::IsValid(s.portHandle) || !platform::SetSerialSettings(s.portHandle, s.serialSettings)) {
        return StoreError(Of(kCall, Role::kRefused));
    }
    return 0;
}
