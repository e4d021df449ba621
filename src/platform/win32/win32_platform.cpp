// Windows backend: kernel file and device I/O with overlapped writes.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/platform.h"

namespace tavlen::platform {

namespace {

HANDLE AsHandle(Handle h) { return reinterpret_cast<HANDLE>(h); }

Handle FromHandle(HANDLE h) {
    return h == INVALID_HANDLE_VALUE || h == nullptr ? kInvalidHandle : reinterpret_cast<Handle>(h);
}

// The write record: offset and completion event of the port write.
OVERLAPPED g_write{};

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

Handle WithEvent(Handle h) {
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

HANDLE EventOf(HANDLE port) {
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
Handle OpenCaptureFile() { return OpenCaptureFileAt(u"PBuffi.txt"); }

Handle OpenCaptureFileAt(const char16_t* path) {
    if (path == nullptr) return kInvalidHandle;
    return FromHandle(CreateFileW(reinterpret_cast<const wchar_t*>(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, 0, nullptr));
}

Handle OpenDevicePort(int port) {
    static const wchar_t* const kNames[] = {L"LPT1", L"LPT2", L"LPT3", L"COM1", L"COM2", L"COM3"};
    if (port < 1 || port > 6) return kInvalidHandle;
    return WithEvent(FromHandle(CreateFileW(kNames[port - 1], GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr)));
}

void ClosePort(Handle h) {
    if (!IsValid(h)) return;
    // Fails harmlessly on handles that are not serial ports.
    DWORD errors = 0;
    ClearCommError(AsHandle(h), &errors, nullptr);
    ForgetEvent(AsHandle(h));
    CloseHandle(AsHandle(h));
}

WriteResult WritePort(Handle h, const void* data, std::uint32_t length, bool atEnd) {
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
    g_write = OVERLAPPED{};
    // The port's own event; WriteFile clears it as the write starts.
    const HANDLE kept = EventOf(port);
    g_write.hEvent = kept != nullptr ? kept : CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_write.hEvent == nullptr) return {WriteResult::Status::kNoEvent, 0};
    if (kept == nullptr) ResetEvent(g_write.hEvent);

    std::uint64_t total = 0;
    DWORD written = 0;
    if (!WriteFile(port, data, length, &written, &g_write)) {
        if (GetLastError() == ERROR_IO_PENDING) {
            written = 0;
            while (!GetOverlappedResult(port, &g_write, &written, TRUE) &&
                   GetLastError() == ERROR_IO_INCOMPLETE) {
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
        SetEvent(g_write.hEvent);
        WaitForSingleObject(g_write.hEvent, INFINITE);
        CloseHandle(g_write.hEvent);
    }
    g_write.hEvent = nullptr;
    return {WriteResult::Status::kWritten, total};
}

FileOpenResult OpenFileForReading(const char16_t* path) {
    using Status = FileOpenResult::Status;
    if (path == nullptr) return {Status::kCannotOpen, kInvalidHandle};
    // Shared for reading and writing, as a C runtime "rb" open is. A
    // directory does not open without backup semantics.
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return {Status::kCannotOpen, kInvalidHandle};
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        // Not a file on a disk: the refusal is ours, not the system's.
        SetLastError(0);
        return {Status::kCannotOpen, kInvalidHandle};
    }
    return {Status::kOpened, FromHandle(h)};
}

std::int64_t FileSize(Handle file) {
    LARGE_INTEGER size{};
    if (!IsValid(file) || !GetFileSizeEx(AsHandle(file), &size) || size.QuadPart < 0) return -1;
    return size.QuadPart;
}

ReadResult ReadFileAt(Handle file, std::uint64_t offset, void* out, std::uint32_t capacity) {
    if (!IsValid(file)) return {ReadResult::Status::kError, 0};
    // On a handle opened without overlapped mode the record only carries the
    // 64-bit offset, and ReadFile completes before it returns.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (ReadFile(AsHandle(file), out, capacity, &got, &at)) return {ReadResult::Status::kRead, got};
    if (GetLastError() == ERROR_HANDLE_EOF) return {ReadResult::Status::kRead, 0};
    return {ReadResult::Status::kError, 0};
}

void CloseFile(Handle file) {
    if (IsValid(file)) CloseHandle(AsHandle(file));
}

FileOpenResult CreateFileForWriting(const char16_t* path) {
    using Status = FileOpenResult::Status;
    if (path == nullptr) return {Status::kCannotOpen, kInvalidHandle};
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return {Status::kCannotOpen, kInvalidHandle};
    // A device name (NUL, COM1, LPT1.pcx) opens the device: not a file.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        // Not a file on a disk: the refusal is ours, not the system's.
        SetLastError(0);
        return {Status::kCannotOpen, kInvalidHandle};
    }
    return {Status::kOpened, FromHandle(h)};
}

bool WriteToFile(Handle file, const void* data, std::size_t count) {
    if (!IsValid(file)) return false;
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (count > 0) {
        const DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
        DWORD written = 0;
        if (!WriteFile(AsHandle(file), p, chunk, &written, nullptr) || written == 0) return false;
        p += written;
        count -= written;
    }
    return true;
}

void* AllocateZeroed(std::size_t size) { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size); }

void* Allocate(std::size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

void Release(void* p) {
    if (p != nullptr) HeapFree(GetProcessHeap(), 0, p);
}

}  // namespace tavlen::platform

// Loading initialises nothing: thread notifications are turned off and the
// load succeeds.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
    return TRUE;
}
