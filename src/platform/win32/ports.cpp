// Windows backend: the ports, kernel file and device I/O with overlapped
// writes.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/handles.h"

namespace tavlen::platform {

using win32::AsHandle;
using win32::FromHandle;

PortHandle OpenCaptureFile() {
    return FromHandle<PortHandle>(CreateFileW(L"PBuffi.txt", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_FLAG_OVERLAPPED, nullptr));
}

PortHandle OpenDevicePort(int port) {
    static const wchar_t* const kNames[] = {L"LPT1", L"LPT2", L"LPT3", L"COM1", L"COM2", L"COM3"};
    if (port < 1 || port > 6) return kInvalidHandle;
    return FromHandle<PortHandle>(CreateFileW(kNames[port - 1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED, nullptr));
}

void ClosePort(PortHandle h) {
    if (!IsValid(h)) return;
    // Fails harmlessly on handles that are not serial ports.
    DWORD errors = 0;
    ClearCommError(AsHandle(h), &errors, nullptr);
    CloseHandle(AsHandle(h));
}

WriteResult WritePort(PortHandle h, const void* data, std::uint32_t length, bool atEnd) {
    const HANDLE port = AsHandle(h);
    DWORD offsetLow = 0;
    DWORD offsetHigh = 0;
    if (atEnd) {
        offsetLow = GetFileSize(port, &offsetHigh);
        if (offsetLow == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) offsetLow = offsetHigh = 0;
    }
    // One per write: writes of different contexts run at the same time.
    OVERLAPPED overlapped{};
    overlapped.Offset = offsetLow;
    overlapped.OffsetHigh = offsetHigh;
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr) return {WriteResult::Status::kNoEvent, 0};
    ResetEvent(overlapped.hEvent);

    std::uint64_t total = 0;
    DWORD written = 0;
    if (!WriteFile(port, data, length, &written, &overlapped)) {
        if (GetLastError() == ERROR_IO_PENDING) {
            written = 0;
            while (!GetOverlappedResult(port, &overlapped, &written, TRUE) &&
                   GetLastError() == ERROR_IO_INCOMPLETE) {
                total += written;
                written = 0;
            }
        } else {
            written = 0;
        }
    }
    total += written;
    // Completion is signalled on every path, so the wait below never blocks
    // on a write that failed at once.
    SetEvent(overlapped.hEvent);
    WaitForSingleObject(overlapped.hEvent, INFINITE);
    CloseHandle(overlapped.hEvent);
    overlapped.hEvent = nullptr;
    return {WriteResult::Status::kWritten, total};
}

}  // namespace tavlen::platform
