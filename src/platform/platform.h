// The seam between the platform-neutral core and the operating system.
//
// Exactly one backend defines these functions: src/platform/win32 in the
// Windows DLL, src/platform/posix in the Linux library, and the fake platform
// in the unit tests. The backend is chosen by the build's file list; the core
// never includes a system header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavlen::platform {

// An open port: a Windows HANDLE or a POSIX file descriptor, never 0 or -1
// while valid.
using Handle = std::intptr_t;
inline constexpr Handle kInvalidHandle = -1;

inline bool IsValid(Handle h) { return h != kInvalidHandle && h != 0; }

// Creates (or truncates) the capture file "PBuffi.txt" in the current
// directory for reading and writing. Writes with atEnd set go to its end.
// Returns kInvalidHandle on failure. Does not block.
Handle OpenCaptureFile();

// Opens an existing device port: 1 to 3 are LPT1 to LPT3, 4 to 6 are COM1 to
// COM3. Returns kInvalidHandle when the device cannot be opened.
Handle OpenDevicePort(int port);

// Closes a handle returned by one of the open calls. For a serial port the
// communication error state is cleared first.
void ClosePort(Handle h);

struct WriteResult {
    enum class Status { kWritten, kNoEvent };
    Status status;
    // Bytes the system reported as transferred. May exceed the requested
    // length only if the system misreports; the caller checks.
    std::uint64_t transferred;
};

// Writes `length` bytes and waits until the write has completed or failed.
// With atEnd the bytes go to the current end of the file (the capture file);
// otherwise to offset 0 of the port. Blocks for as long as the device takes.
// kNoEvent: the completion event for the write could not be created and
// nothing was written.
WriteResult WritePort(Handle h, const void* data, std::uint32_t length, bool atEnd);

// Process heap. AllocateZeroed returns nullptr on failure; Release accepts
// nullptr.
void* AllocateZeroed(std::size_t size);
void Release(void* p);

}  // namespace tavlen::platform
