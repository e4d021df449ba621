#include "transport/connection.h"

#include <algorithm>


#include "base/codes.h"
#include "tavlen.h"
#include "transport/failure.h"
#include "transport/limits.h"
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
// A write that ran out of the port write limit gives the codes that its
// call stores afterwards their reason.
void KeepStallReason(std::int32_t code) {
    const std::uint32_t stalledMs = State().callStalledMs;
    if (stalledMs == 0 || code >= 0) return;
    FailureFacts facts;
    facts.stalledMs = stalledMs;
    KeepFailureReason(code, facts);
}

struct LimitedWrite {
    std::uint32_t transferred = 0;
    bool stalled = false;
    bool noEvent = false;
};

// Writes `length` bytes to the port in steps, each waiting for what is left
// of `limitMs` since the port last took a byte: a printer that keeps taking
// bytes, however slowly, is never cut; one that takes none for `limitMs`
// is.
LimitedWrite WriteWithLimit(platform::PortHandle port, const std::uint8_t* data, std::uint32_t length,
                            std::uint32_t limitMs) {
    using Status = platform::TimedWriteResult::Status;
    LimitedWrite result;
    std::uint64_t lastProgress = platform::SteadyMilliseconds();
    while (result.transferred < length) {
        const std::uint64_t idle = platform::SteadyMilliseconds() - lastProgress;
        if (idle >= limitMs) {
            result.stalled = true;
            break;
        }
        const std::uint32_t piece = std::min(length - result.transferred, kLimitedWritePiece);
        const platform::TimedWriteResult r = platform::WritePortWithin(
            port, data + result.transferred, piece, limitMs - static_cast<std::uint32_t>(idle));
        const std::uint32_t took = std::min(r.count, piece);
        if (took > 0) {
            result.transferred += took;
            lastProgress = platform::SteadyMilliseconds();
        }
        if (r.status == Status::kNoEvent) {
            result.noEvent = result.transferred == 0;
            break;
        }
        if (r.status == Status::kFailed) break;
        // kWritten goes on with the rest; kTimedOut is judged above.
    }
    return result;
}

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
    KeepStallReason(code);
    return code;
}

std::int32_t StoreFailure(std::int32_t code, const FailureFacts& facts) {
    StoreError(code);
    FailureFacts all = facts;
    if (all.stalledMs == 0) all.stalledMs = State().callStalledMs;
    KeepFailureReason(code, all);
    return code;
}

std::int32_t StoreStepError(std::int32_t code, const char* step) {
    ForgetFailureReason();
    ConnectionState& s = State();
    s.lastError = code;
    s.lastErrorCall = step;
    KeepStallReason(code);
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

void ForgetCallDestination() {
    ConnectionState& s = State();
    s.callDestination = ConnectionState::Destination::kNone;
    s.callStalledMs = 0;
}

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
    // The port write limit bounds parallel and USB ports; an empty write
    // goes to the port as it always did.
    const std::uint32_t limitMs =
        s.portWriteLimited != 0 && s.commandLength != 0 ? LimitOf(&NetworkLimits::portWriteMs) : 0;
    platform::WriteResult w{platform::WriteResult::Status::kWritten, 0};
    bool stalled = false;
    if (limitMs != 0) {
        const LimitedWrite limited = WriteWithLimit(s.portHandle, s.commandBuffer, s.commandLength, limitMs);
        w = {limited.noEvent ? platform::WriteResult::Status::kNoEvent : platform::WriteResult::Status::kWritten,
             limited.transferred};
        stalled = limited.stalled;
    } else {
        w = platform::WritePort(s.portHandle, s.commandBuffer, s.commandLength, s.portIsFile == 1);
    }
    trace::Sent(false, s.commandBuffer, s.commandLength,
                w.status == platform::WriteResult::Status::kNoEvent ? 0 : static_cast<std::int64_t>(w.transferred));
    if (w.status == platform::WriteResult::Status::kNoEvent) return StoreStepError(kWriteNoEvent, kTransmitStep);
    s.bytesOut += w.transferred < s.commandLength ? w.transferred : s.commandLength;
    if (stalled) {
        s.callStalledMs = limitMs;
        s.lastTransmitResult = w.transferred == 0 ? StoreStepError(kWriteStalled, kTransmitStep)
                                                  : -static_cast<std::int32_t>(w.transferred);
        return s.lastTransmitResult;
    }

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
    bool limited = true;  // parallel and USB ports
    if (port == 0) {
        limited = false;
        char16_t capture[tavlen::kEnvironmentPathUnits];
        h = tavlen::OpenCaptureFileOfPort0(capture);
        if (!platform::IsValid(h)) {
            facts.systemError = platform::LastSystemError();
            facts.subject16 = capture;
            return fail(Of(kCall, Role::kCaptureFailed));
        }
        s.portIsFile = 1;
    } else if (port <= 6) {
        limited = port <= 3;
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
    s.portWriteLimited = limited ? 1 : 0;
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
    s.portWriteLimited = 0;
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
