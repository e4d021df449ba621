// Windows backend for serial ports: the communications calls on the
// overlapped port handle.
#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstddef>
#include <cstring>

#include "platform/platform.h"
#include "platform/win32/handles.h"

namespace tavlen::platform {

using win32::AsHandle;
using win32::FromHandle;

namespace {

// SerialSettings is laid out as the DCB record, so the record travels as is.
static_assert(sizeof(DCB) == sizeof(SerialSettings));
static_assert(offsetof(DCB, BaudRate) == offsetof(SerialSettings, baudRate));
static_assert(offsetof(DCB, XonLim) == offsetof(SerialSettings, xonLimit));
static_assert(offsetof(DCB, ByteSize) == offsetof(SerialSettings, byteSize));
static_assert(offsetof(DCB, XonChar) == offsetof(SerialSettings, xonChar));
static_assert(offsetof(DCB, EvtChar) == offsetof(SerialSettings, eventChar));

// Waits for an overlapped operation that did not complete at once. A
// time-out of the port ends the operation as a failure with ERROR_TIMEOUT
// but still reports the bytes done.
bool Complete(HANDLE port, OVERLAPPED& ov, DWORD& count) {
    count = 0;
    for (;;) {
        if (GetOverlappedResult(port, &ov, &count, TRUE)) return true;
        const DWORD e = GetLastError();
        if (e == ERROR_IO_INCOMPLETE) continue;
        return e == ERROR_TIMEOUT;
    }
}

}  // namespace

bool SetSerialQueues(PortHandle port, std::uint32_t inputBytes, std::uint32_t outputBytes) {
    return SetupComm(AsHandle(port), inputBytes, outputBytes) != FALSE;
}

bool PurgeSerial(PortHandle port, std::uint32_t flags) { return PurgeComm(AsHandle(port), flags) != FALSE; }

Result<bool> GetSerialSettings(PortHandle port, SerialSettings& out) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(AsHandle(port), &dcb)) return win32::Failed(false);
    std::memcpy(&out, &dcb, sizeof dcb);
    return {true};
}

Result<bool> SetSerialSettings(PortHandle port, const SerialSettings& settings) {
    DCB dcb;
    std::memcpy(&dcb, &settings, sizeof dcb);
    if (!SetCommState(AsHandle(port), &dcb)) return win32::Failed(false);
    return {true};
}

Result<bool> GetSerialTimeouts(PortHandle port, SerialTimeouts& out) {
    COMMTIMEOUTS t{};
    if (!GetCommTimeouts(AsHandle(port), &t)) return win32::Failed(false);
    out = {t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant,
           t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant};
    return {true};
}

Result<bool> SetSerialTimeouts(PortHandle port, const SerialTimeouts& timeouts) {
    COMMTIMEOUTS t{timeouts.readInterval, timeouts.readTotalMultiplier, timeouts.readTotalConstant,
                   timeouts.writeTotalMultiplier, timeouts.writeTotalConstant};
    if (!SetCommTimeouts(AsHandle(port), &t)) return win32::Failed(false);
    return {true};
}

bool SetReceiveMask(PortHandle port, bool receive) {
    return SetCommMask(AsHandle(port), receive ? EV_RXCHAR : 0) != FALSE;
}

ReceiveWait WaitForReceive(PortHandle port, SignalHandle readEvent) {
    const HANDLE h = AsHandle(port);
    OVERLAPPED ov{};
    ov.hEvent = AsHandle(readEvent);
    ResetEvent(ov.hEvent);
    DWORD mask = 0;
    if (!WaitCommEvent(h, &mask, &ov)) {
        if (GetLastError() != ERROR_IO_PENDING) return ReceiveWait::kEnded;
        // Ends with the event, or as a failure with mask 0 when the mask is
        // cleared or the handle closes: both mean the wait is over.
        DWORD unused = 0;
        if (!GetOverlappedResult(h, &ov, &unused, TRUE)) return ReceiveWait::kEnded;
    }
    return (mask & EV_RXCHAR) != 0 ? ReceiveWait::kReceived : ReceiveWait::kEnded;
}

std::int64_t QueuedInputBytes(PortHandle port) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(AsHandle(port), &errors, &status)) return -1;
    return status.cbInQue;
}

ReadResult ReadPort(PortHandle port, void* out, std::uint32_t count, SignalHandle readEvent) {
    const HANDLE h = AsHandle(port);
    OVERLAPPED ov{};
    ov.hEvent = AsHandle(readEvent);
    ResetEvent(ov.hEvent);
    DWORD got = 0;
    if (ReadFile(h, out, count, &got, &ov)) return {ReadResult::Status::kRead, got};
    const DWORD e = GetLastError();
    if (e == ERROR_TIMEOUT) {
        // The read time-out ended it; what arrived until then counts.
        GetOverlappedResult(h, &ov, &got, FALSE);
        return {ReadResult::Status::kRead, got};
    }
    if (e != ERROR_IO_PENDING) return {ReadResult::Status::kError, 0};
    if (!Complete(h, ov, got)) return {ReadResult::Status::kError, 0};
    return {ReadResult::Status::kRead, got};
}

}  // namespace tavlen::platform
