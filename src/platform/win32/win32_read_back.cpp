// Windows backend of the read-back calls: receiving on the printer's socket,
// the USB printing class's status request, the USB read pipe, and text from
// the ANSI code page.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/win32_handles.h"

namespace tavlen::platform {

using win32::AsHandle;
using win32::FromHandle;

namespace {

SOCKET AsSocket(Socket s) { return static_cast<SOCKET>(s.value); }

// IOCTL_USBPRINT_GET_LPT_STATUS of the USB printing class.
constexpr DWORD kGetLptStatus = 0x220030;

}  // namespace

WaitStatus WaitReadable(Socket socket, std::uint32_t timeoutMicroseconds) {
    const SOCKET s = AsSocket(socket);
    fd_set readable;
    fd_set failed;
    FD_ZERO(&readable);
    FD_ZERO(&failed);
    FD_SET(s, &readable);
    FD_SET(s, &failed);
    timeval limit{static_cast<long>(timeoutMicroseconds / 1000000), static_cast<long>(timeoutMicroseconds % 1000000)};
    const int n = select(0, &readable, nullptr, &failed, &limit);
    if (n == SOCKET_ERROR) return WaitStatus::kFailed;
    return n > 0 ? WaitStatus::kReady : WaitStatus::kTimedOut;
}

ReceiveResult ReceiveOnSocket(Socket socket, void* out, std::uint32_t capacity) {
    const int n = recv(AsSocket(socket), static_cast<char*>(out), static_cast<int>(capacity), 0);
    if (n > 0) return {ReceiveResult::Status::kReceived, static_cast<std::uint32_t>(n)};
    if (n == 0) return {ReceiveResult::Status::kClosed, 0};
    return {ReceiveResult::Status::kFailed, 0};
}

bool UsbPrinterStatus(PortHandle port, std::uint8_t& status) {
    BYTE in = 0;
    BYTE out = 0;
    DWORD returned = 0;
    if (!IsValid(port)) return false;
    if (!DeviceIoControl(AsHandle(port), kGetLptStatus, &in, 1, &out, 1, &returned, nullptr) || returned < 1) {
        return false;
    }
    status = out;
    return true;
}

PipeOpenResult OpenUsbReadPipe(const char16_t* pipePath) {
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(pipePath), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                                 nullptr);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return {kInvalidHandle, static_cast<std::int32_t>(GetLastError())};
    return {FromHandle<PipeHandle>(h), 0};
}

PipeReadResult ReadUsbPipe(PipeHandle pipe, void* out, std::uint32_t capacity, std::uint32_t timeoutMs) {
    const HANDLE h = AsHandle(pipe);
    // Auto-reset and raised at creation, as the read's own completion event.
    OVERLAPPED record{};
    record.hEvent = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    if (record.hEvent == nullptr) return {PipeReadResult::Status::kFailed, 0};
    ResetEvent(record.hEvent);

    PipeReadResult result{PipeReadResult::Status::kRead, 0};
    DWORD count = 0;
    if (ReadFile(h, out, capacity, &count, &record)) {
        result.count = count;
    } else {
        const DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING) {
            if (WaitForSingleObject(record.hEvent, timeoutMs) == WAIT_TIMEOUT) {
                // The read must have ended before `out` goes back to the
                // caller, who may release it: cancel, then wait for the end.
                CancelIo(h);
                GetOverlappedResult(h, &record, &count, TRUE);
                result = {PipeReadResult::Status::kTimedOut, 0};
            } else if (GetOverlappedResult(h, &record, &count, FALSE)) {
                result.count = count;
            } else if (GetLastError() != ERROR_HANDLE_EOF) {
                result.status = PipeReadResult::Status::kFailed;
            }
        } else if (error == ERROR_HANDLE_EOF) {
            result.count = 0;
        } else {
            result.status = PipeReadResult::Status::kFailed;
        }
    }
    CloseHandle(record.hEvent);
    if (result.count > capacity) result.count = capacity;
    return result;
}

void CloseUsbReadPipe(PipeHandle pipe) {
    if (IsValid(pipe)) CloseHandle(AsHandle(pipe));
}

std::int32_t LastSystemError() { return static_cast<std::int32_t>(GetLastError()); }

std::int64_t ConvertFromAnsi(const char* bytes, std::size_t count, char16_t* out, std::size_t capacity) {
    if (count == 0 || capacity == 0) return 0;
    // The answer is at most a few kilobytes; an int holds its length.
    const int n = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(count), nullptr, 0);
    if (n <= 0) return -1;
    if (static_cast<std::size_t>(n) <= capacity) {
        return MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(count), reinterpret_cast<wchar_t*>(out), n);
    }
    // More units than room: convert into a scratch buffer and keep the start.
    auto* all = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(n) * sizeof(wchar_t)));
    if (all == nullptr) return -1;
    const int done = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(count), all, n);
    const std::size_t keep = done < 0 ? 0 : (static_cast<std::size_t>(done) < capacity ? done : capacity);
    for (std::size_t i = 0; i < keep; ++i) out[i] = static_cast<char16_t>(all[i]);
    HeapFree(GetProcessHeap(), 0, all);
    return static_cast<std::int64_t>(keep);
}

}  // namespace tavlen::platform
