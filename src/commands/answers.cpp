// Status and tag read-back: LBL_ErrorReport, LBL_ErrorReportUSB,
// LBL_ReadRFTagData, LBL_ReadRFTagDataUSB, LBL_ReadRFTagDataNet. Each call
// opens its own connection, sends its request, collects the answer and
// closes what it opened before it returns.
#include "commands/answers.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "base/codes.h"
#include "commands/command.h"
#include "tavlen.h"
#include "transport/connection.h"
#include "transport/limits.h"
#include "transport/read_back.h"
#include "transport/trace.h"
#include "transport/usb.h"
#include "base/usb_names.h"

namespace tavlen {

namespace {

using codes::Of;
using codes::Role;
constexpr const char* kStatusCall = "LBL_ErrorReport";
constexpr const char* kUsbStatusCall = "LBL_ErrorReportUSB";
constexpr const char* kTagCall = "LBL_ReadRFTagData";
constexpr const char* kUsbTagCall = "LBL_ReadRFTagDataUSB";
constexpr const char* kNetTagCall = "LBL_ReadRFTagDataNet";
constexpr std::int32_t kStatusPortFailed = Of(kStatusCall, Role::kPortFailed);
constexpr std::int32_t kStatusNoAnswer = Of(kStatusCall, Role::kNoAnswer);
constexpr std::int32_t kUsbStatusNoPrinter = Of(kUsbStatusCall, Role::kNoPrinter);
constexpr std::int32_t kUsbStatusFailed = Of(kUsbStatusCall, Role::kSendFailed);
constexpr std::int32_t kTagPortFailed = Of(kTagCall, Role::kPortFailed);
constexpr std::int32_t kTagSendFailed = Of(kTagCall, Role::kSendFailed);
constexpr std::int32_t kTagNoAnswer = Of(kTagCall, Role::kNoAnswer);
constexpr std::int32_t kUsbTagNoPrinter = Of(kUsbTagCall, Role::kNoPrinter);
constexpr std::int32_t kUsbTagSendFailed = Of(kUsbTagCall, Role::kSendFailed);
constexpr std::int32_t kUsbTagNoMemory = Of(kUsbTagCall, Role::kNoMemory);
constexpr std::int32_t kUsbTagNoAnswer = Of(kUsbTagCall, Role::kNoAnswer);
constexpr std::int32_t kNetTagNoConnection = Of(kNetTagCall, Role::kNoPrinter);
constexpr std::int32_t kNetTagSendFailed = Of(kNetTagCall, Role::kSendFailed);
// The status request is LBL_FeedBack, whose codes the status call returns.
static_assert(Of(kStatusCall, Role::kStepNotOpen) == Of("LBL_FeedBack", Role::kNotOpen) &&
              Of(kStatusCall, Role::kStepSendFailed) == Of("LBL_FeedBack", Role::kSendFailed));

constexpr std::int32_t kAnyUsbPrinter = 255;

// The read-back calls open a port or a connection of their own, which shares
// the command buffer with an open network connection and would send the
// request over the socket, then close what they opened. While LBL_Connect's
// connection is open they are refused at once instead: it stays as it was.
bool NetworkOpen() { return NetworkIsOpen(); }
constexpr std::int32_t kNetworkOpen = -4350;
static_assert(Of(kStatusCall, Role::kNetworkOpen) == kNetworkOpen && Of(kTagCall, Role::kNetworkOpen) == kNetworkOpen &&
              Of(kUsbStatusCall, Role::kNetworkOpen) == kNetworkOpen &&
              Of(kUsbTagCall, Role::kNetworkOpen) == kNetworkOpen &&
              Of(kNetTagCall, Role::kNetworkOpen) == kNetworkOpen);

// Opens the serial line of a read-back call: the port, its settings, and the
// answer channel. 0, `portFailed` when the port does not open, or the
// channel's code. Whatever happens, CloseSerialRead closes it all.
std::int32_t OpenSerialRead(std::int32_t port, std::int32_t comPort, std::uint32_t baudRate, std::int32_t handshake,
                            std::int32_t portFailed, bool& portOpened) {
    portOpened = false;
    // The port's own reason (its device, the system's text) stays with it.
    if (::OpenPort(port) != 0) return tavlen::StoreKeepingStepReason(portFailed);
    portOpened = true;
    ::SetPCComPort(baudRate, handshake);  // a port that is not serial keeps its line as it is
    return OpenReadBackChannel(comPort, baudRate, handshake);
}

// The waits a read-back call may spend: a negative count allows none, like 0.
AnswerWaits WaitsOf(std::int32_t waitCount) { return {std::max(waitCount, 0), false}; }

// The USB port that OpenPort is asked for: 255 is any printer, 1 and up the
// printer with that port number. Other numbers would name the capture file,
// a parallel or serial port (or overflow): they are opened as the negative
// number that OpenPort refuses.
std::int32_t OpenUsbPort(std::int32_t usbPort) {
    if (usbPort == kAnyUsbPrinter) return ::OpenPort(kAnyUsbPrinter);
    if (usbPort < 1 || usbPort > std::numeric_limits<std::int32_t>::max() - 6) return ::OpenPort(-1);
    return ::OpenPort(usbPort + 6);
}

// A device path as text for a diagnostic line: ASCII as it is, anything
// else as '?'.
void PrintPath(const char16_t* path) {
    for (; *path != 0; ++path) std::putchar(*path < 0x80 && *path >= 0x20 ? static_cast<char>(*path) : '?');
}

// Opens the read pipe of the USB printer at `devicePath` (or, when it is
// null, of the first supported printer, whatever its port number), printing
// one diagnostic line. kInvalidHandle when it cannot be opened.
platform::PipeHandle OpenUsbReadPipe(const char16_t* devicePath) {
    char16_t found[usb::kDevicePathUnits] = {};
    if (devicePath == nullptr) {
        UsbWanted any;
        any.checkPort = false;
        any.path = found;
        any.stored = State().usb.devicePath;
        const platform::Result<platform::PortHandle> h = FindUsbPrinter(any);
        if (!platform::IsValid(h.value)) {
            std::printf("Failed to GetUsbDeviceFileName err - %d\n", static_cast<int>(h.error));
            std::fflush(stdout);
            return platform::kInvalidHandle;
        }
        platform::ClosePort(h.value);
        devicePath = found;
    }
    constexpr std::u16string_view kPipe = u"\\PIPE00";
    const std::size_t units = std::char_traits<char16_t>::length(devicePath);
    if (units + kPipe.size() >= kPipePathUnits) {
        std::printf("Failed to open handle - possibly long filename\n");
        std::fflush(stdout);
        return platform::kInvalidHandle;
    }
    char16_t pipePath[kPipePathUnits] = {};
    std::copy_n(devicePath, units, pipePath);
    std::copy(kPipe.begin(), kPipe.end(), pipePath + units);

    const platform::Result<platform::PipeHandle> r = platform::OpenUsbReadPipe(pipePath);
    if (!platform::IsValid(r.value)) {
        std::printf("Failed to open (");
        PrintPath(pipePath);
        std::printf(") = %d\n", static_cast<int>(r.error));
    } else {
        std::printf("Opened successfully.\n");
    }
    std::fflush(stdout);
    return platform::IsValid(r.value) ? r.value : platform::kInvalidHandle;
}

// Reads one answer from the USB read pipe into `tagData`: up to its first
// 0 byte, at most kTagUnits - 1 bytes, one unit per byte, then a
// terminator. 0, kUsbTagNoMemory or kUsbTagNoAnswer (no answer within
// kUsbAnswerWaitMs, the pipe does not open or the read fails; `tagData` is
// then not touched).
std::int32_t UsbReadAnswer(const char16_t* devicePath, tavlen_char16* tagData) {
    auto* buffer = static_cast<std::uint8_t*>(platform::AllocateZeroed(kUsbReadSize));
    if (buffer == nullptr) return StoreError(kUsbTagNoMemory);
    std::int32_t result = kUsbTagNoAnswer;
    const platform::PipeHandle pipe = OpenUsbReadPipe(devicePath);
    if (platform::IsValid(pipe)) {
        const platform::PipeReadResult r =
            platform::ReadUsbPipe(pipe, buffer, kUsbReadSize, LimitOf(&NetworkLimits::usbAnswerWaitMs));
        if (r.status == platform::PipeReadResult::Status::kRead) {
            const std::uint32_t count = std::min(r.count, kUsbReadSize);
            trace::Received(State().port.label, buffer, count);
            std::uint32_t n = 0;
            while (n < count && n + 1 < kTagUnits && buffer[n] != 0) {
                tagData[n] = static_cast<tavlen_char16>(buffer[n]);
                ++n;
            }
            tagData[n] = 0;
            result = 0;
        }
        platform::CloseUsbReadPipe(pipe);
    }
    platform::Release(buffer);
    return result;
}

}  // namespace

std::int32_t StatusNumber(const std::uint8_t answer[4]) {
    std::int32_t n = 0;
    for (int i = 0; i < 2 && answer[i] >= '0' && answer[i] <= '9'; ++i) n = n * 10 + (answer[i] - '0');
    return n;
}

std::uint32_t ReceiveNetworkAnswer(std::uint8_t* buffer, std::uint32_t size) {
    Link& link = State().network;
    std::uint32_t received = 0;
    if (!IsOpen(link) || size == 0) return 0;
    while (received + 1 < size) {
        const std::uint32_t got = link.ops->receive(link, buffer + received, size - 1 - received);
        if (got == 0) break;
        received += got;
    }
    return received;
}

}  // namespace tavlen

using tavlen::State;
using tavlen::StoreError;
namespace platform = tavlen::platform;

extern "C" TAVLEN_API int32_t LBL_ErrorReport(int32_t port, int32_t comPort, uint32_t baudRate, int32_t handshake,
                                              int32_t waitCount) {
    const tavlen::ContextLock contextLock;
    const tavlen::CallName name(tavlen::kStatusCall);
    if (tavlen::NetworkOpen()) return StoreError(tavlen::kNetworkOpen);
    tavlen::AnswerWaits waits = tavlen::WaitsOf(waitCount);
    bool portOpened = false;
    std::int32_t r = tavlen::OpenSerialRead(port, comPort, baudRate, handshake, tavlen::kStatusPortFailed, portOpened);
    if (!portOpened) return r;
    if (r == 0) r = LBL_FeedBack();
    ::ClosePort();
    std::uint8_t answer[4] = {};
    const bool asked = r == 0;
    if (asked) tavlen::ReadBackBytes(answer, 4, waits);
    tavlen::CloseReadBackChannel();
    if (asked && waits.ranOut) return StoreError(tavlen::kStatusNoAnswer);
    if (asked) r = tavlen::StatusNumber(answer);
    // A failure of the answer line keeps what it said about its argument.
    return r < 0 ? tavlen::StoreKeepingStepReason(r) : StoreError(r);
}

extern "C" TAVLEN_API int32_t LBL_ReadRFTagData(int32_t port, int32_t comPort, uint32_t baudRate, int32_t handshake,
                                                int32_t waitCount, int32_t field1, int32_t field2, int32_t field3,
                                                tavlen_char16* tagData) {
    const tavlen::ContextLock contextLock;
    const tavlen::CallName name(tavlen::kTagCall);
    if (tavlen::NetworkOpen()) return StoreError(tavlen::kNetworkOpen);
    if (tagData == nullptr) return tavlen::StoreNoted(tavlen::kTagSendFailed, tavlen::NullNote("tagData"));
    tavlen::AnswerWaits waits = tavlen::WaitsOf(waitCount);
    bool portOpened = false;
    std::int32_t r = tavlen::OpenSerialRead(port, comPort, baudRate, handshake, tavlen::kTagPortFailed, portOpened);
    if (!portOpened) return r;
    if (r == 0 && !tavlen::SendRequest("RR%d,%d,%d,%d\r\n", field1, 0, field2, field3)) {
        r = StoreError(tavlen::kTagSendFailed);
    }
    ::ClosePort();
    const bool asked = r == 0;
    if (asked) {
        // One byte at a time until the answer's 0 byte or the waits run
        // out; what does not fit the caller's room is read and dropped.
        std::uint32_t stored = 0;
        for (;;) {
            std::uint8_t b = 0;
            tavlen::ReadBackBytes(&b, 1, waits);
            if (b == 0) break;
            if (stored + 1 < tavlen::kTagUnits) tagData[stored++] = static_cast<tavlen_char16>(b);
        }
        tagData[stored] = 0;
    }
    tavlen::CloseReadBackChannel();
    if (asked && waits.ranOut) return StoreError(tavlen::kTagNoAnswer);
    return r < 0 ? tavlen::StoreKeepingStepReason(r) : StoreError(r);
}

extern "C" TAVLEN_API int32_t LBL_ErrorReportUSB(int32_t usbPort) {
    const tavlen::ContextLock contextLock;
    const tavlen::CallName name(tavlen::kUsbStatusCall);
    if (tavlen::NetworkOpen()) return StoreError(tavlen::kNetworkOpen);
    const std::int32_t opened = tavlen::OpenUsbPort(usbPort);
    tavlen::ConnectionState& s = State();
    if (s.usb.portIndex == 0) return opened;
    // A failed open leaves any port the caller had open as it was: that port
    // is not this call's to ask or to close.
    if (opened != 0 || !tavlen::IsOpen(s.port)) return tavlen::StoreKeepingStepReason(tavlen::kUsbStatusNoPrinter);
    std::uint8_t status = 0;
    const bool answered = s.port.ops->status(s.port, status);
    ::ClosePort();
    if (!answered) return StoreError(tavlen::kUsbStatusFailed);
    return static_cast<std::int8_t>(status);
}

extern "C" TAVLEN_API int32_t LBL_ReadRFTagDataUSB(int32_t usbPort, int32_t field1, int32_t field2, int32_t field3,
                                                   tavlen_char16* tagData) {
    const tavlen::ContextLock contextLock;
    const tavlen::CallName name(tavlen::kUsbTagCall);
    if (tavlen::NetworkOpen()) return StoreError(tavlen::kNetworkOpen);
    if (tagData == nullptr) return tavlen::StoreNoted(tavlen::kUsbTagSendFailed, tavlen::NullNote("tagData"));
    const std::int32_t opened = tavlen::OpenUsbPort(usbPort);
    tavlen::ConnectionState& s = State();
    const char16_t* devicePath = nullptr;
    if (s.usb.portIndex != 0) {
        if (opened != 0 || !tavlen::IsOpen(s.port)) return tavlen::StoreKeepingStepReason(tavlen::kUsbTagNoPrinter);
        const bool sent = tavlen::SendRequest("RR%d,%d,%d,%d\r\n", field1, 1, field2, field3);
        ::ClosePort();
        if (!sent) return StoreError(tavlen::kUsbTagSendFailed);
        // The answer comes from the printer that was asked.
        devicePath = s.usb.devicePath;
    }
    return StoreError(tavlen::UsbReadAnswer(devicePath, tagData));
}

extern "C" TAVLEN_API int32_t LBL_ReadRFTagDataNet(const tavlen_char16* address, uint32_t tcpPort, int32_t field1,
                                                   int32_t field2, int32_t field3, tavlen_char16* tagData) {
    const tavlen::ContextLock contextLock;
    const tavlen::CallName name(tavlen::kNetTagCall);
    if (tavlen::NetworkOpen()) return StoreError(tavlen::kNetworkOpen);
    if (tagData == nullptr) return tavlen::StoreNoted(tavlen::kNetTagSendFailed, tavlen::NullNote("tagData"));
    std::uint8_t answer[tavlen::kNetworkAnswerSize] = {};
    if (LBL_Connect(address, tcpPort) != 0) {
        LBL_CloseConnect();
        return tavlen::StoreKeepingStepReason(tavlen::kNetTagNoConnection);
    }
    std::int32_t r = 0;
    if (!tavlen::SendRequest("RR%d,%d,%d,%d\r\n", field1, 2, field2, field3)) {
        r = StoreError(tavlen::kNetTagSendFailed);
    }
    const std::uint32_t n = tavlen::ReceiveNetworkAnswer(answer, sizeof answer);
    std::uint32_t length = 0;
    while (length < n && answer[length] != 0) ++length;
    std::int64_t units = 0;
    if (length > 0) {
        units = platform::ConvertFromAnsi(reinterpret_cast<const char*>(answer), length,
                                          reinterpret_cast<char16_t*>(tagData), tavlen::kTagUnits - 1);
    }
    tagData[units > 0 ? units : 0] = 0;
    LBL_CloseConnect();
    return r;
}
