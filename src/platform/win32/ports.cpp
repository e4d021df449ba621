// Windows backend: the ports, kernel file and device I/O with overlapped
// writes.
#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/platform.h"
#include "base/utf.h"
#include "platform/win32/handles.h"
#include "platform/win32/ports.h"

namespace tavlen::platform {

using win32::AsHandle;
using win32::FromHandle;
using win32::PortEventOf;
using win32::WithPortEvent;

namespace {

// The completion event of each open port, made when the port opens and
// closed with it: making, setting and closing one for every write costs
// more than the write. A port without one (its event could not be made, or
// it was opened elsewhere) makes one per write as before.
struct PortEvent {
    HANDLE port = nullptr;
    HANDLE event = nullptr;
};
constexpr int kPortEvents = 8;
PortEvent g_events[kPortEvents];
SRWLOCK g_eventsLock = SRWLOCK_INIT;

}  // namespace

namespace win32 {

PortHandle WithPortEvent(PortHandle h) {
    if (!IsValid(h)) return h;
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) return h;
    AcquireSRWLockExclusive(&g_eventsLock);
    bool kept = false;
    for (PortEvent& e : g_events) {
        if (e.port == nullptr) {
            e = {AsHandle(h), event};
            kept = true;
            break;
        }
    }
    ReleaseSRWLockExclusive(&g_eventsLock);
    if (!kept) CloseHandle(event);
    return h;
}

HANDLE PortEventOf(HANDLE port) {
    HANDLE event = nullptr;
    AcquireSRWLockShared(&g_eventsLock);
    for (const PortEvent& e : g_events) {
        if (e.port == port) {
            event = e.event;
            break;
        }
    }
    ReleaseSRWLockShared(&g_eventsLock);
    return event;
}

}  // namespace win32

namespace {

void ForgetEvent(HANDLE port) {
    HANDLE event = nullptr;
    AcquireSRWLockExclusive(&g_eventsLock);
    for (PortEvent& e : g_events) {
        if (e.port == port) {
            event = e.event;
            e = {};
            break;
        }
    }
    ReleaseSRWLockExclusive(&g_eventsLock);
    if (event != nullptr) CloseHandle(event);
}

}  // namespace

// The capture file is written synchronously: its writes complete before
// WriteFile returns in any case, and without a completion event to signal
// each one costs a fraction (under wine, a twentieth).
Result<PortHandle> OpenCaptureFile(const char16_t* path) {
    if (path == nullptr) return {kInvalidHandle, ERROR_INVALID_PARAMETER};
    return win32::Opened<PortHandle>(CreateFileW(reinterpret_cast<const wchar_t*>(path), GENERIC_READ | GENERIC_WRITE,
                                                 0, nullptr, CREATE_ALWAYS, 0, nullptr));
}

Result<PortHandle> OpenDevicePort(int port) {
    static const wchar_t* const kNames[] = {L"LPT1", L"LPT2", L"LPT3", L"COM1", L"COM2", L"COM3"};
    if (port < 1 || port > 6) return {kInvalidHandle, ERROR_FILE_NOT_FOUND};
    const Result<PortHandle> opened = win32::Opened<PortHandle>(CreateFileW(
        kNames[port - 1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    return {WithPortEvent(opened.value), opened.error};
}

std::size_t DevicePortName(int port, char* out, std::size_t capacity) {
    static const char* const kNames[] = {"LPT1", "LPT2", "LPT3", "COM1", "COM2", "COM3"};
    return utf::CopyUtf8(port >= 1 && port <= 6 ? kNames[port - 1] : "", out, capacity);
}

void ClosePort(PortHandle h) {
    if (!IsValid(h)) return;
    // Fails harmlessly on handles that are not serial ports.
    DWORD errors = 0;
    ClearCommError(AsHandle(h), &errors, nullptr);
    ForgetEvent(AsHandle(h));
    CloseHandle(AsHandle(h));
}

WriteResult WritePort(PortHandle h, const void* data, std::uint32_t length, bool atEnd) {
    const HANDLE port = AsHandle(h);
    if (atEnd) {
        // The capture file: a synchronous write at the file pointer, which
        // is its end, since nothing but these writes touches the file (it is
        // not shared). Writing at an explicit offset costs fifteen times as
        // much under wine.
        DWORD written = 0;
        if (!WriteFile(port, data, length, &written, nullptr)) written = 0;
        return {WriteResult::Status::kWritten, written};
    }
    // One write record per write: writes of different contexts run at the
    // same time. The port's own event; WriteFile clears it as the write
    // starts.
    OVERLAPPED overlapped{};
    const HANDLE kept = PortEventOf(port);
    overlapped.hEvent = kept != nullptr ? kept : CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr) return {WriteResult::Status::kNoEvent, 0};
    if (kept == nullptr) ResetEvent(overlapped.hEvent);

    std::uint64_t total = 0;
    DWORD written = 0;
    if (!WriteFile(port, data, length, &written, &overlapped)) {
        if (GetLastError() == ERROR_IO_PENDING) {
            written = 0;
            while (!GetOverlappedResult(port, &overlapped, &written, TRUE) && GetLastError() == ERROR_IO_INCOMPLETE) {
                total += written;
                written = 0;
            }
        } else {
            written = 0;
        }
    }
    total += written;
    if (kept == nullptr) {
        // Completion is signalled on every path, so the wait below never
        // blocks on a write that failed at once.
        SetEvent(overlapped.hEvent);
        WaitForSingleObject(overlapped.hEvent, INFINITE);
        CloseHandle(overlapped.hEvent);
    }
    overlapped.hEvent = nullptr;
    return {WriteResult::Status::kWritten, total};
}

TimedWriteResult WritePortWithin(PortHandle h, const void* data, std::uint32_t length, std::uint32_t waitMs) {
    using Status = TimedWriteResult::Status;
    const HANDLE port = AsHandle(h);
    if (!IsValid(h) || length == 0) return {Status::kFailed, 0};
    OVERLAPPED overlapped{};
    const HANDLE kept = PortEventOf(port);
    overlapped.hEvent = kept != nullptr ? kept : CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr) return {Status::kNoEvent, 0};
    if (kept == nullptr) ResetEvent(overlapped.hEvent);

    TimedWriteResult result{Status::kFailed, 0};
    DWORD written = 0;
    if (WriteFile(port, data, length, &written, &overlapped)) {
        result = {written == 0 ? Status::kFailed : Status::kWritten, written};
    } else if (GetLastError() == ERROR_IO_PENDING) {
        const DWORD waited = WaitForSingleObject(overlapped.hEvent, waitMs == kWaitForever ? INFINITE : waitMs);
        written = 0;
        if (waited == WAIT_OBJECT_0 && GetOverlappedResult(port, &overlapped, &written, FALSE)) {
            result = {written == 0 ? Status::kFailed : Status::kWritten, written};
        } else if (waited == WAIT_OBJECT_0) {
            result = {Status::kFailed, written};
        } else {
            // The write must have ended before `data` goes back to the
            // caller: stop it, then wait for its end, which reports what went
            // out before. A write that completed meanwhile counts as written.
            CancelIoEx(port, &overlapped);
            written = 0;
            if (GetOverlappedResult(port, &overlapped, &written, TRUE)) {
                result = {written == 0 ? Status::kTimedOut : Status::kWritten, written};
            } else {
                result = {Status::kTimedOut, written};
            }
        }
    }
    if (kept == nullptr) CloseHandle(overlapped.hEvent);
    if (result.count > length) result.count = length;
    return result;
}

}  // namespace tavlen::platform
