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

// Converts `units` UTF-16 code units to the OEM code page of the process:
// on Windows the system's OEM code page, on Linux the one that Windows would
// use for the process's locale (437 when the locale names none). Characters
// that the code page lacks, and ill-formed UTF-16 (unpaired surrogates),
// become the code page's default character. Writes at most `capacity` bytes
// to `out` (no terminator; `out` may be null when capacity is 0) and returns
// the number of bytes that the whole text converts to, which may exceed
// capacity. Returns -1 when no conversion to the code page is available.
std::int64_t ConvertToOem(const char16_t* text, std::size_t units, char* out, std::size_t capacity);

// Makes ConvertToOem use `codePage` (for example 932) instead of the one
// the process would use; 0 returns to the process's own. For tests.
void ForceOemCodePage(unsigned codePage);

// ---- Files read by the library (raw file transfer) ------------------------
// An open file uses the same representation as a port handle.

struct FileOpenResult {
    enum class Status { kOpened, kCannotOpen, kNoMemory };
    Status status;
    Handle file;  // valid only with kOpened
};

// Opens the existing regular file at the NUL-terminated UTF-16 `path` for
// reading raw bytes (no text translation), shared with other readers and
// writers. Windows passes the path to CreateFileW unchanged; Linux opens its
// UTF-8 form. kCannotOpen: missing, not a regular file (directory, FIFO,
// device), not readable, or an ill-formed path (unpaired surrogate).
// kNoMemory: no memory for the converted path. Never blocks.
FileOpenResult OpenFileForReading(const char16_t* path);

// Size in bytes of an open file (64-bit); -1 when it cannot be had.
std::int64_t FileSize(Handle file);

struct ReadResult {
    enum class Status { kRead, kError };
    Status status;
    std::uint32_t count;  // bytes placed in `out`
};

// Reads up to `capacity` bytes starting at byte `offset` (64-bit, from the
// start of the file) into `out`. kRead with count 0: `offset` is at or past
// the end of the file. A count below capacity may come back anywhere; the
// caller reads again for the rest. Blocks only for the file's storage.
ReadResult ReadFileAt(Handle file, std::uint64_t offset, void* out, std::uint32_t capacity);

// Closes a file returned by OpenFileForReading; ignores an invalid handle.
void CloseFile(Handle file);

// Process heap. AllocateZeroed returns nullptr on failure; Release accepts
// nullptr.
void* AllocateZeroed(std::size_t size);
void Release(void* p);

// ---- Serial ports (COM1 to COM3) -------------------------------------------
// The calls below take a handle from OpenDevicePort(4 to 6). On a handle that
// is not a serial port (the capture file, a parallel port, a FIFO) the calls
// that report success fail instead, as the Windows serial calls do.

// The line settings of a serial port, laid out as the Windows DCB record
// (28 bytes), so that what the port reports survives a round trip unchanged.
struct SerialSettings {
    std::uint32_t length;    // 28
    std::uint32_t baudRate;  // bits per second
    // The DCB flag bits, lowest first: fBinary, fParity, fOutxCtsFlow,
    // fOutxDsrFlow, fDtrControl (2 bits), fDsrSensitivity, fTXContinueOnXoff,
    // fOutX, fInX, fErrorChar, fNull, fRtsControl (2 bits), fAbortOnError,
    // then 17 bits the port owns.
    std::uint32_t flags;
    std::uint16_t reserved;
    std::uint16_t xonLimit;
    std::uint16_t xoffLimit;
    std::uint8_t byteSize;
    std::uint8_t parity;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    std::uint8_t stopBits;  // 0 one, 1 one and a half, 2 two
    char xonChar;
    char xoffChar;
    char errorChar;
    char eofChar;
    char eventChar;
    std::uint16_t reserved1;
};
static_assert(sizeof(SerialSettings) == 28);

// The port's time-outs in milliseconds, as the Windows COMMTIMEOUTS record.
struct SerialTimeouts {
    std::uint32_t readInterval;
    std::uint32_t readTotalMultiplier;
    std::uint32_t readTotalConstant;
    std::uint32_t writeTotalMultiplier;
    std::uint32_t writeTotalConstant;
};

// Purge flags, as PurgeComm takes them.
inline constexpr std::uint32_t kPurgeTxAbort = 0x1;
inline constexpr std::uint32_t kPurgeRxAbort = 0x2;
inline constexpr std::uint32_t kPurgeTxClear = 0x4;
inline constexpr std::uint32_t kPurgeRxClear = 0x8;

// Asks for input and output queues of the given sizes (SetupComm). A hint:
// false only when the port refuses it.
bool SetSerialQueues(Handle port, std::uint32_t inputBytes, std::uint32_t outputBytes);
// Discards what is queued in the directions `flags` names (PurgeComm).
bool PurgeSerial(Handle port, std::uint32_t flags);
// Reads the port's settings into `out` (GetCommState); false when the handle
// is not a serial port.
bool GetSerialSettings(Handle port, SerialSettings& out);
// Applies `settings` (SetCommState); false when the port refuses them.
bool SetSerialSettings(Handle port, const SerialSettings& settings);
// Reads and sets the time-outs (GetCommTimeouts / SetCommTimeouts). Once set,
// a write to the port that takes longer than multiplier x bytes + constant
// stops and reports the bytes that went out.
bool GetSerialTimeouts(Handle port, SerialTimeouts& out);
bool SetSerialTimeouts(Handle port, const SerialTimeouts& timeouts);

// Sets the event mask of the port (SetCommMask): with `receive` the port
// signals arriving bytes to WaitForReceive; without it every pending and
// later WaitForReceive ends at once. Callable from any thread.
bool SetReceiveMask(Handle port, bool receive);

enum class ReceiveWait { kReceived, kEnded };
// Blocks until bytes arrive (kReceived) or the receive mask is cleared, the
// port fails or the platform ends the wait for its own reasons (kEnded).
// `readEvent` is the caller's signal for the overlapped wait, from
// CreateSignal; it is reset here. A kReceived may still find nothing queued.
ReceiveWait WaitForReceive(Handle port, Handle readEvent);

// Number of received bytes queued at the port (ClearCommError), which also
// clears the port's error state; -1 when the port cannot say.
std::int64_t QueuedInputBytes(Handle port);

// Reads up to `count` bytes with an overlapped read that uses `readEvent`,
// waiting for it to complete. Asking for no more than QueuedInputBytes
// reported returns at once. kError: the read failed.
ReadResult ReadPort(Handle port, void* out, std::uint32_t count, Handle readEvent);

// ---- Threads and signals ----------------------------------------------------

// A manual-reset signal (an unnamed Windows event), not raised at creation;
// kInvalidHandle when none can be made. Raise, Clear and Wait may be called
// from any thread; Close only once nobody waits on it.
Handle CreateSignal();
void RaiseSignal(Handle signal);
void ClearSignal(Handle signal);
// Waits until the signal is raised or `milliseconds` have passed; true when
// it was raised. Does not clear it.
bool WaitSignal(Handle signal, std::uint32_t milliseconds);
void CloseSignal(Handle signal);

// Starts `entry(argument)` on a new thread; its identifier (never 0) is in
// `id` before the thread begins to run. Returns the thread's handle, or
// kInvalidHandle when no thread can be started (`id` is then left alone).
Handle StartThread(void (*entry)(void*), void* argument, std::uint32_t& id);
// Waits until the thread has returned from its entry, then releases the
// handle.
void JoinThread(Handle thread);

// Suspends the calling thread.
void SleepMilliseconds(std::uint32_t milliseconds);

}  // namespace tavlen::platform
