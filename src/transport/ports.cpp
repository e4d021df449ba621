// The port kinds of OpenPort: the capture file (port 0), the parallel ports
// (1 to 3), the serial ports (4 to 6) and the USB printers (7 and above);
// OpenPort, LBL_OpenFile (a capture file at a path), ClosePort and
// SetPCComPort.
#include <algorithm>
#include <string>

#include "base/codes.h"
#include "tavlen.h"
#include "transport/argument_note.h"
#include "transport/connection.h"
#include "transport/limits.h"
#include "transport/link.h"
#include "transport/locations.h"
#include "transport/serial.h"
#include "transport/usb.h"
#include "transport/usb_ids.h"

namespace tavlen {

namespace {

using codes::Of;
using codes::Role;
constexpr const char* kOpenPort = "OpenPort";
constexpr const char* kOpenFile = "LBL_OpenFile";
// LBL_OpenFile opens what OpenPort(0) opens and gives its numbers for the
// same reasons (the opens report OpenPort's codes).
static_assert(Of(kOpenFile, Role::kAlreadyOpen) == Of(kOpenPort, Role::kAlreadyOpen) &&
              Of(kOpenFile, Role::kCaptureFailed) == Of(kOpenPort, Role::kCaptureFailed) &&
              Of(kOpenFile, Role::kNoBufferMemory) == Of(kOpenPort, Role::kNoBufferMemory));
constexpr std::int32_t kAnyUsbPrinter = 255;
constexpr SerialSetUpCodes kOpenPortSerialCodes{
    0, Of(kOpenPort, Role::kSerialGetSettings), Of(kOpenPort, Role::kSerialSetSettings),
    Of(kOpenPort, Role::kSerialGetTimeouts), Of(kOpenPort, Role::kSerialSetTimeouts)};

OpenResult Failed(std::int32_t code) { return {OpenResult::Status::kFailed, code}; }

// ---- Sends ---------------------------------------------------------------------

// What a write of `length` bytes that the port reported as `transferred`
// comes to; `stalledMs` when it ran out of the port write limit.
SendReport Judge(bool noEvent, std::uint64_t transferred, std::uint32_t length, std::uint32_t stalledMs) {
    SendReport r;
    r.step = kTransmitStep;
    r.handed = SendReport::Handed::kTaken;
    r.reported = noEvent ? 0 : transferred;
    std::int32_t code = 0;
    if (noEvent) {
        code = kWriteNoEvent;
    } else {
        r.reached = std::min<std::uint64_t>(transferred, length);
        r.stalledMs = stalledMs;
        if (stalledMs != 0) {
            code = transferred == 0 ? kWriteStalled : kWriteShort;
        } else if (transferred == length) {
            code = 0;
        } else if (transferred > length) {
            code = kWriteOverReported;
        } else {
            code = transferred == 0 ? kWriteNothing : kWriteShort;
        }
    }
    r.result = code;
    r.stepCode = code;
    return r;
}

// One write of the whole command, however long the port takes; `atEnd` for
// the capture file.
SendReport WriteWhole(const Link& link, const std::uint8_t* data, std::uint32_t length, bool atEnd) {
    const platform::WriteResult w = platform::WritePort(link.port, data, length, atEnd);
    return Judge(w.status == platform::WriteResult::Status::kNoEvent, w.transferred, length, 0);
}

// Writes `length` bytes to the port in steps, each waiting for what is left
// of `limitMs` since the port last took a byte: a printer that keeps taking
// bytes, however slowly, is never cut; one that takes none for `limitMs`
// is.
SendReport WriteWithLimit(const Link& link, const std::uint8_t* data, std::uint32_t length, std::uint32_t limitMs) {
    using Status = platform::TimedWriteResult::Status;
    std::uint32_t transferred = 0;
    bool stalled = false;
    bool noEvent = false;
    std::uint64_t lastProgress = platform::SteadyMilliseconds();
    while (transferred < length) {
        const std::uint64_t idle = platform::SteadyMilliseconds() - lastProgress;
        if (idle >= limitMs) {
            stalled = true;
            break;
        }
        const std::uint32_t piece = std::min(length - transferred, kLimitedWritePiece);
        const platform::TimedWriteResult r =
            platform::WritePortWithin(link.port, data + transferred, piece, limitMs - static_cast<std::uint32_t>(idle));
        const std::uint32_t took = std::min(r.count, piece);
        if (took > 0) {
            transferred += took;
            lastProgress = platform::SteadyMilliseconds();
        }
        if (r.status == Status::kNoEvent) {
            noEvent = transferred == 0;
            break;
        }
        if (r.status == Status::kFailed) break;
        // kWritten goes on with the rest; kTimedOut is judged above.
    }
    return Judge(noEvent, transferred, length, stalled ? limitMs : 0);
}

SendReport SendToFile(Link& link, const std::uint8_t* data, std::uint32_t length) {
    return WriteWhole(link, data, length, true);
}

SendReport SendToSerialLine(Link& link, const std::uint8_t* data, std::uint32_t length) {
    return WriteWhole(link, data, length, false);
}

// Parallel and USB ports: the port write limit bounds their writes; an
// empty write goes to the port as it always did.
SendReport SendToPrinterPort(Link& link, const std::uint8_t* data, std::uint32_t length) {
    const std::uint32_t limitMs = length != 0 ? LimitOf(&NetworkLimits::portWriteMs) : 0;
    if (limitMs == 0) return WriteWhole(link, data, length, false);
    return WriteWithLimit(link, data, length, limitMs);
}

void ClosePortHandle(Link& link) {
    platform::ClosePort(link.port);
    link.port = platform::kInvalidHandle;
}

bool AskUsbStatus(Link& link, std::uint8_t& status) { return platform::UsbPrinterStatus(link.port, status); }

// ---- Opens ---------------------------------------------------------------------

// Port 0's capture file, or the file LBL_OpenFile names (`where.path`).
OpenResult OpenCapture(ConnectionState& s, const Endpoint& where, OpenFacts& failure) {
    char16_t capture[kEnvironmentPathUnits];
    platform::Result<platform::PortHandle> h;
    // A path too long for the system's calls is refused before any of them.
    if (where.path == nullptr) {
        h = OpenCaptureFileOfPort0(capture);
    } else if (std::char_traits<char16_t>::length(where.path) < kEnvironmentPathUnits) {
        h = platform::OpenCaptureFile(where.path);
    }
    if (!platform::IsValid(h.value)) {
        failure.facts.systemError = h.error;
        failure.Name(where.path != nullptr ? where.path : capture);
        return Failed(Of(kOpenPort, Role::kCaptureFailed));
    }
    s.port.port = h.value;
    trace::Name(s.port.label, "file");
    return {};
}

// A device port that failed names the device it tried, and the system's
// reason as it stood right after the failing step.
OpenResult DeviceFailed(std::int32_t port, std::int32_t systemError, OpenFacts& failure, std::int32_t code) {
    failure.facts.systemError = systemError;
    failure.facts.subject =
        std::string_view(failure.room, platform::DevicePortName(port, failure.room, sizeof failure.room));
    return Failed(code);
}

// LPT1 to LPT3 and COM1 to COM3, as OpenDevicePort numbers them.
OpenResult OpenDevice(std::int32_t port, OpenFacts& failure, platform::PortHandle& h) {
    const platform::Result<platform::PortHandle> opened = platform::OpenDevicePort(port);
    h = opened.value;
    if (platform::IsValid(h)) return {};
    return DeviceFailed(port, opened.error, failure, Of(kOpenPort, Role::kDeviceFailed));
}

OpenResult OpenParallel(ConnectionState& s, const Endpoint& where, OpenFacts& failure) {
    platform::PortHandle h;
    if (const OpenResult r = OpenDevice(where.port, failure, h); r.status != OpenResult::Status::kOpened) return r;
    s.port.port = h;
    trace::Name(s.port.label, "lpt", static_cast<std::uint64_t>(where.port));
    return {};
}

OpenResult OpenSerial(ConnectionState& s, const Endpoint& where, OpenFacts& failure) {
    platform::PortHandle h;
    if (const OpenResult r = OpenDevice(where.port, failure, h); r.status != OpenResult::Status::kOpened) return r;
    const platform::Result<std::int32_t> r =
        SetUpSerialPort(h, s.serialSettings, kOpeningBaudRate, 0, kOpenPortSerialCodes);
    if (r.value != 0) {
        platform::ClosePort(h);
        return DeviceFailed(where.port, r.error, failure, r.value);
    }
    s.port.port = h;
    trace::Name(s.port.label, "com", static_cast<std::uint64_t>(where.port - 3));
    return {};
}

// 255 takes the first supported printer with any port number, anything else
// the one with port number port - 6 (so 261 asks for port number 255, not
// for any printer).
OpenResult OpenUsb(ConnectionState& s, const Endpoint& where, OpenFacts& failure) {
    const bool any = where.port == kAnyUsbPrinter;
    UsbWanted wanted;
    wanted.anyPort = any;
    wanted.port = static_cast<std::uint32_t>(where.port - 6);
    wanted.stored = s.usb.devicePath;
    s.usb.portIndex = any ? 255u : wanted.port;
    const platform::PortHandle h = FindUsbPrinter(wanted).value;
    if (!platform::IsValid(h)) {
        // A malformed TAVLEN_USB_IDS, ignored whole, may be why.
        if (usb::DescribeMalformedIds(failure.room, sizeof failure.room)) failure.facts.subject = failure.room;
        return Failed(any ? Of(kOpenPort, Role::kNoUsbPrinter) : Of(kOpenPort, Role::kNoUsbPrinterAtPort));
    }
    s.port.port = h;
    if (any) {
        trace::Name(s.port.label, "usb");
    } else {
        trace::Name(s.port.label, "usb:", wanted.port);
    }
    return {};
}

constexpr LinkKind kCaptureFile{&OpenCapture, &SendToFile, &ClosePortHandle, &NoStatus, &NoAnswer, nullptr, false};
constexpr LinkKind kParallelPort{&OpenParallel, &SendToPrinterPort, &ClosePortHandle, &NoStatus, &NoAnswer, nullptr,
                                 false};
// A read-back channel opened while a serial port is open reads on it.
constexpr LinkKind kSerialPort{&OpenSerial, &SendToSerialLine, &ClosePortHandle, &NoStatus, &NoAnswer, nullptr, true};
constexpr LinkKind kUsbPort{&OpenUsb, &SendToPrinterPort, &ClosePortHandle, &AskUsbStatus, &NoAnswer, nullptr, false};

// The kind of OpenPort's (non-negative) port number.
const LinkKind& KindOfPort(std::int32_t port) {
    if (port == 0) return kCaptureFile;
    if (port <= 3) return kParallelPort;
    if (port <= 6) return kSerialPort;
    return kUsbPort;
}

// The steps of an open after the checks: the kind's own open, then the
// port attached and the command buffer taken. 0 or the code, stored with the
// facts of the failure.
std::int32_t OpenAs(const LinkKind& kind, const Endpoint& where, OpenFacts& failure) {
    ConnectionState& s = State();
    const auto fail = [&failure](std::int32_t code) { return StoreFailure(code, failure.facts); };
    const OpenResult opened = kind.open(s, where, failure);
    if (opened.status != OpenResult::Status::kOpened) return fail(opened.code);
    Attach(s.port, kind);
    if (kind.answersOnItsPort) {
        s.answerLine.sharesPort = true;
        s.answerLine.handle = s.port.port;
    }
    // A network connection opened before shares its buffer instead of
    // leaking it.
    if (!AcquireCommandBuffer()) {
        ::ClosePort();
        return fail(Of(kOpenPort, Role::kNoBufferMemory));
    }
    return 0;
}

}  // namespace

}  // namespace tavlen

using tavlen::State;
using tavlen::StoreError;
namespace platform = tavlen::platform;

extern "C" TAVLEN_API int32_t OpenPort(int32_t port) {
    const tavlen::ContextLock contextLock;
    using tavlen::codes::Of;
    using tavlen::codes::Role;
    const tavlen::CallName name(tavlen::kOpenPort);
    tavlen::ConnectionState& s = State();
    // Every failure names the port it was asked for.
    tavlen::OpenFacts failure;
    failure.facts.hasArgument = true;
    failure.facts.argument = port;
    const auto fail = [&failure](std::int32_t code) { return tavlen::StoreFailure(code, failure.facts); };
    if (tavlen::IsOpen(s.port)) return fail(Of(tavlen::kOpenPort, Role::kAlreadyOpen));
    if (port < 0) {
        failure.Name("port: negative");
        return fail(Of(tavlen::kOpenPort, Role::kNegativePort));
    }

    tavlen::Endpoint where;
    where.port = port;
    return tavlen::OpenAs(tavlen::KindOfPort(port), where, failure);
}

extern "C" TAVLEN_API int32_t LBL_OpenFile(const tavlen_char16* path) {
    const tavlen::ContextLock contextLock;
    using tavlen::codes::Of;
    using tavlen::codes::Role;
    const tavlen::CallName name(tavlen::codes::NameOf(tavlen::kOpenFile));
    tavlen::OpenFacts failure;
    if (tavlen::IsOpen(State().port))
        return tavlen::StoreFailure(Of(tavlen::kOpenFile, Role::kAlreadyOpen), failure.facts);
    if (path == nullptr) return tavlen::StoreFailure(Of(tavlen::kOpenFile, Role::kRefused), failure.facts);
    tavlen::Endpoint where;
    where.path = reinterpret_cast<const char16_t*>(path);
    return tavlen::OpenAs(tavlen::kCaptureFile, where, failure);
}

extern "C" TAVLEN_API void ClosePort(void) {
    const tavlen::ContextLock contextLock;
    tavlen::ConnectionState& s = State();
    // While the serial read-back channel runs on this very port, the channel
    // closes it when it ends.
    if (s.answerLine.sharesPort && s.answerLine.running) return;

    if (tavlen::IsOpen(s.port)) {
        tavlen::CloseLink(s.port);
        if (s.answerLine.sharesPort) {
            s.answerLine.sharesPort = false;
            s.answerLine.handle = platform::kInvalidHandle;
        }
    }
    tavlen::ReleaseCommandBufferIfUnused();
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
    if (!tavlen::IsTableRate(baudRate)) {
        return tavlen::StoreNoted(Of(kCall, Role::kBadRate),
                                  tavlen::ArgumentNote("baudRate").Number(baudRate).Text(tavlen::kTableRatesRule));
    }
    tavlen::ConnectionState& s = State();
    tavlen::ApplySerialSettings(s.serialSettings, tavlen::ClampTableRate(baudRate), handshake);
    // Over a network connection alone there is no port, and this fails.
    if (!tavlen::IsOpen(s.port) || !platform::SetSerialSettings(s.port.port, s.serialSettings).value) {
        return StoreError(Of(kCall, Role::kRefused));
    }
    return 0;
}
