// The seam between the platform-neutral core and the operating system.
//
// Exactly one backend defines these functions: src/platform/win32 in the
// Windows DLL, src/platform/posix in the Linux library, and the fake platform
// (tests/fake) in the unit tests. The backend is chosen by the build's file
// list; the core never includes a system header. The operations are grouped
// by facility, one section each below whose heading ends with the group's
// name in parentheses, and each backend has one file per group of that name
// (memory, files, ports, serial, sockets, hosts, usb, threads, clock, text,
// fonts, pictures, reasons), so one look finds an operation in all three
// (tests/layout/definitions.py checks it).
//
// Failures that have a reason of the system's give it with their result
// (Result); a call that only says whether it worked returns its value alone.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>

#include "base/bitmap.h"
#include "base/line_settings.h"

namespace tavlen::platform {

// ---- Handles -------------------------------------------------------------
// Each kind of handle has its own type, so that a port cannot be passed where
// a file or a signal is wanted. The value is a Windows HANDLE or a backend's
// record or descriptor; never 0 or -1 while valid.
template <class Kind>
struct HandleOf {
    std::intptr_t value = -1;
    friend constexpr bool operator==(const HandleOf&, const HandleOf&) = default;
    friend constexpr auto operator<=>(const HandleOf&, const HandleOf&) = default;
};

// The invalid handle of every kind.
struct InvalidHandle {
    template <class Kind>
    constexpr operator HandleOf<Kind>() const {
        return {};
    }
};
inline constexpr InvalidHandle kInvalidHandle{};

template <class Kind>
constexpr bool IsValid(HandleOf<Kind> h) {
    return h.value != -1 && h.value != 0;
}

using PortHandle = HandleOf<struct PortKind>;      // capture file, parallel, serial and USB ports
using FileHandle = HandleOf<struct FileKind>;      // files read and written, scratch files
using PipeHandle = HandleOf<struct PipeKind>;      // the read pipe of a USB printer
using SignalHandle = HandleOf<struct SignalKind>;  // signals between threads
using ThreadHandle = HandleOf<struct ThreadKind>;
using FontHandle = HandleOf<struct FontKind>;        // a font ready to measure and draw with
using PictureHandle = HandleOf<struct PictureKind>;  // a picture being decoded

// ---- Results -----------------------------------------------------------------

// What a call that can fail for a reason of the system's gives back: its
// value (an invalid handle, false or a failure status when it failed), and
// `error`: the system's error number (errno, GetLastError or
// WSAGetLastError) taken where the call failed, kNoMemoryError when the backend
// had no memory for the call's own work, 0 when the call succeeded or the
// refusal was the backend's own (a file that is not a regular file).
template <class T>
struct Result {
    T value{};
    std::int32_t error = 0;
};
inline constexpr std::int32_t kNoMemoryError = -1;

// ---- Memory (memory) -------------------------------------------------------

// Process heap. AllocateZeroed and Allocate return nullptr on failure;
// Allocate leaves the contents undefined, for blocks that are written before
// they are read. Release accepts nullptr and either kind.
void* AllocateZeroed(std::size_t size);
void* Allocate(std::size_t size);
void Release(void* p);

// ---- Files (files) -----------------------------------------------------------

// Opens the existing regular file at the NUL-terminated UTF-16 `path` for
// reading raw bytes (no text translation), shared with other readers and
// writers. Windows passes the path to CreateFileW unchanged; Linux opens its
// UTF-8 form. An invalid handle when the file is missing, not a regular file
// (directory, FIFO, device: no system reason), not readable, or the path is
// ill-formed (an unpaired surrogate); error kNoMemoryError: no memory for the
// converted path. Never blocks.
Result<FileHandle> OpenFileForReading(const char16_t* path);

// Size in bytes of an open file (64-bit); -1 when it cannot be had.
std::int64_t FileSize(FileHandle file);

struct ReadResult {
    enum class Status { kRead, kError };
    Status status;
    std::uint32_t count;  // bytes placed in `out`
};

// Reads up to `capacity` bytes starting at byte `offset` (64-bit, from the
// start of the file) into `out`. kRead with count 0: `offset` is at or past
// the end of the file. A count below capacity may come back anywhere; the
// caller reads again for the rest. Blocks only for the file's storage.
ReadResult ReadFileAt(FileHandle file, std::uint64_t offset, void* out, std::uint32_t capacity);

// Opens the file at the NUL-terminated UTF-16 `path` for appending, creating
// it when it is missing (Linux: readable and writable by its owner only).
// Every WriteToFile goes to the end the file has at that moment, so several
// writers keep their writes whole. Never blocks on the open (a FIFO without
// a reader fails). A link at the end of the path is not followed: the open
// fails (Linux O_NOFOLLOW; Windows refuses a reparse point there; under wine
// a Unix link is the Unix file system's and is followed below wine).
// kInvalidHandle on failure.
FileHandle OpenAppendFile(const char16_t* path);

// Who may use an open file. Linux: its type, whether its owner is the
// process's effective user, and whether its mode lets the group or others
// read or write it. Windows: its type from GetFileType; the file's access is
// its folder's ACL, which is not examined (ownedBySelf true, othersMayAccess
// false).
struct FileAccess {
    enum class Kind { kRegular, kFifo, kDevice, kOther };
    bool known = false;  // false: the system could not say
    Kind kind = Kind::kOther;
    bool ownedBySelf = false;
    bool othersMayAccess = false;
};
FileAccess AccessOf(FileHandle file);

// Leaves only the file's owner the right to read and write it (Linux: mode
// 0600, set through the handle, so the file changed is the one opened).
// True when done; Windows: nothing to do, true.
bool RestrictToOwner(FileHandle file);

// Closes a file returned by OpenFileForReading, CreateFileForWriting or
// the other opens of files;
// ignores an invalid handle.
void CloseFile(FileHandle file);

// Creates the file at the NUL-terminated UTF-16 `path`, or truncates an
// existing one, for writing raw bytes; other processes may read it while it
// is open. Paths are taken as OpenFileForReading takes them. An invalid
// handle when the file cannot be created (missing folder, no permission, a
// directory, a device, an ill-formed path); error kNoMemoryError: no memory for
// the converted path. Never blocks beyond the file's storage.
Result<FileHandle> CreateFileForWriting(const char16_t* path);

// Appends `count` bytes to a file from CreateFileForWriting and returns true
// once all of them are written; false when the storage fails or is full
// (some of the bytes may then be in the file).
bool WriteToFile(FileHandle file, const void* data, std::size_t count);

struct ScratchFileResult {
    enum class Status { kCreated, kExists, kFailed, kNoMemory };
    Status status;
    FileHandle file;  // valid only with kCreated
};

// Creates a new file at the NUL-terminated UTF-16 `path` for reading and
// writing, only if nothing (a link included) has that name yet: kExists
// otherwise. Only the owner may use it and nobody else can open it while it
// is open; the file is gone once CloseFile closes it, whatever happened in
// between (Linux removes the name at once, Windows deletes it on close).
// Writes with WriteToFile append; ReadFileAt reads it back.
ScratchFileResult CreateScratchFile(const char16_t* path);

// Creates a new regular file at `path` for reading and writing, only if
// nothing (a link included) has that name yet: kExists otherwise. Unlike a
// scratch file it keeps its name; others may read it as they may read a file
// from CreateFileForWriting. Writes with WriteToFile append; ReadFileAt
// reads it back through the same handle.
ScratchFileResult CreateExclusiveFile(const char16_t* path);

// Gives the file at `from` the name `to` in the same directory, replacing
// whatever `to` names: a link there is replaced, never followed. The file
// may be open (from CreateExclusiveFile). True once done.
bool ReplaceFileName(const char16_t* from, const char16_t* to);

// Removes the name `path` (a file, or a link without following it); false
// when there is nothing to remove or it cannot be removed.
bool RemoveFileName(const char16_t* path);

// Fills `count` bytes at `out` from the system's source of random bytes, for
// file names nobody can guess; false when it gives none.
bool RandomBytes(void* out, std::size_t count);

// ---- Ports (ports) -----------------------------------------------------------

// Creates (or truncates) the capture file at the NUL-terminated UTF-16
// `path` (paths taken as OpenFileForReading takes them) for reading and
// writing. Writes with atEnd set go to its end. An invalid handle on
// failure. Does not block.
Result<PortHandle> OpenCaptureFile(const char16_t* path);

// Opens an existing device port: 1 to 3 are LPT1 to LPT3, 4 to 6 are COM1 to
// COM3. An invalid handle when the device cannot be opened.
Result<PortHandle> OpenDevicePort(int port);

// The name of the device that OpenDevicePort(port) opens, as UTF-8 with a
// NUL, for messages: Linux the node or the TAVLEN_LPTn / TAVLEN_COMn value,
// Windows "LPT1" to "COM3". Writes at most capacity - 1 bytes and a NUL (cut
// at a character boundary) and returns the bytes written.
std::size_t DevicePortName(int port, char* out, std::size_t capacity);

// Closes a handle returned by one of the open calls. For a serial port the
// communication error state is cleared first.
void ClosePort(PortHandle h);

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
WriteResult WritePort(PortHandle h, const void* data, std::uint32_t length, bool atEnd);

// A wait of WritePortWithin that never runs out.
inline constexpr std::uint32_t kWaitForever = 0xFFFFFFFFu;

struct TimedWriteResult {
    enum class Status { kWritten, kTimedOut, kFailed, kNoEvent };
    Status status;
    // kWritten: bytes the port took, 1 to length (fewer than length is
    // normal: the caller writes the rest again). kTimedOut and kFailed: the
    // bytes that went out before the wait ran out or the port failed
    // (Windows: what the stopped write reports; Linux: 0). kNoEvent: 0.
    std::uint32_t count;
};

// One step of a write with a time limit, to offset 0 of a parallel or USB
// port (or the FIFO or file standing in for one): hands the port what it
// takes of `length` (at least 1) bytes, waiting at most `waitMs` for it to
// take any. kTimedOut: the wait ran out; the write has been stopped and has
// ended, so nothing of `data` is written after the return. kFailed: the port
// failed (a reader that went away, a device error). kNoEvent: Windows could
// not make the write's completion event; nothing was written. A regular
// file is written whole and never times out. Linux: a non-blocking write,
// then poll(2) on the descriptor; never raises SIGPIPE. Windows: one
// overlapped WriteFile of `length` bytes waited for with the port's event,
// and on a time-out CancelIoEx and the write's own result. Not for serial
// lines, whose writes end by their own time-outs (WritePort).
TimedWriteResult WritePortWithin(PortHandle h, const void* data, std::uint32_t length, std::uint32_t waitMs);

// ---- Serial lines, COM1 to COM3 (serial) --------------------------------------
// The calls below take a handle from OpenDevicePort(4 to 6). On a handle that
// is not a serial port (the capture file, a parallel port, a FIFO) the calls
// that report success fail instead, as the Windows serial calls do.

// The line settings of a serial port in the Windows DCB layout (see
// base/line_settings.h, which also says what each setting means). Windows
// applies the record as it is; Linux applies the settings it holds
// (line::ReadDcb): one and a half stop bits as two, and no DTR/DSR flow
// control, which Linux ports lack.
using SerialSettings = line::DcbRecord;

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
bool SetSerialQueues(PortHandle port, std::uint32_t inputBytes, std::uint32_t outputBytes);
// Discards what is queued in the directions `flags` names (PurgeComm).
bool PurgeSerial(PortHandle port, std::uint32_t flags);
// Reads the port's settings into `out` (GetCommState); false when the handle
// is not a serial port.
Result<bool> GetSerialSettings(PortHandle port, SerialSettings& out);
// Applies `settings` (SetCommState); false when the port refuses them.
Result<bool> SetSerialSettings(PortHandle port, const SerialSettings& settings);
// Reads and sets the time-outs (GetCommTimeouts / SetCommTimeouts). Once set,
// a write to the port that takes longer than multiplier x bytes + constant
// stops and reports the bytes that went out.
Result<bool> GetSerialTimeouts(PortHandle port, SerialTimeouts& out);
Result<bool> SetSerialTimeouts(PortHandle port, const SerialTimeouts& timeouts);

// Sets the event mask of the port (SetCommMask): with `receive` the port
// signals arriving bytes to WaitForReceive; without it every pending and
// later WaitForReceive ends at once. Callable from any thread.
bool SetReceiveMask(PortHandle port, bool receive);

enum class ReceiveWait { kReceived, kEnded };
// Blocks until bytes arrive (kReceived) or the receive mask is cleared, the
// port fails or the platform ends the wait for its own reasons (kEnded).
// `readEvent` is the caller's signal for the overlapped wait, from
// CreateSignal; it is reset here. A kReceived may still find nothing queued.
ReceiveWait WaitForReceive(PortHandle port, SignalHandle readEvent);

// Number of received bytes queued at the port (ClearCommError), which also
// clears the port's error state; -1 when the port cannot say.
std::int64_t QueuedInputBytes(PortHandle port);

// Reads up to `count` bytes with an overlapped read that uses `readEvent`,
// waiting for it to complete. Asking for no more than QueuedInputBytes
// reported returns at once. kError: the read failed.
ReadResult ReadPort(PortHandle port, void* out, std::uint32_t count, SignalHandle readEvent);

// ---- Sockets (sockets) -----------------------------------------------------
// A socket: a Winsock SOCKET or a POSIX descriptor. kInvalidSocket is
// INVALID_SOCKET on Windows and -1 on Linux; every other value is valid.
using Socket = HandleOf<struct SocketKind>;
inline constexpr Socket kInvalidSocket{};

// One address of a TCP peer: family 4 uses bytes[0..3], family 6 all 16,
// both in network order. `scope` is the IPv6 zone (interface index), 0 for
// none.
struct NetAddress {
    std::uint8_t family = 0;
    std::uint8_t bytes[16] = {};
    std::uint32_t scope = 0;
};

// Starts the socket library for the process (WSAStartup for version 2.2 on
// Windows; nothing to do on Linux). Every true result is paired with one
// StopSockets.
Result<bool> StartSockets();
void StopSockets();

// Creates a TCP socket of the address family 4 or 6; kInvalidSocket when
// none can be had (an IPv6 socket on a system without IPv6).
Result<Socket> OpenTcpSocket(std::uint8_t family);

enum class ConnectStatus { kConnected, kFailed, kTimedOut };

// Connects `s` to `address` (of the socket's family) and TCP `port`, waiting
// at most `timeoutMs` for the peer to answer. kFailed: refused, unreachable
// or any other error, reported as soon as the system knows. After
// kConnected the socket does not block: SendNow never waits, and the waits
// around it are the core's. On any other result the socket is unusable and
// is closed by the caller.
Result<ConnectStatus> ConnectTcp(Socket s, const NetAddress& address, std::uint16_t port, std::uint32_t timeoutMs);

enum class WaitStatus { kReady, kTimedOut, kFailed };

// Waits at most `timeoutMs` until the connected socket can take bytes.
// A connection that the peer reset or closed counts as ready, so that the
// send that follows reports the failure. kFailed: the wait itself failed.
WaitStatus WaitWritable(Socket s, std::uint32_t timeoutMs);

struct SendResult {
    enum class Status { kSent, kFailed };
    Status status;
    // kSent: bytes the socket took, from the start of `data`; 0 when it is
    // full. kFailed: the connection is broken (reset, closed, error); the
    // count is not meaningful.
    std::uint32_t count;
};

// Hands the connected socket what it takes of `length` bytes at once,
// without waiting. The waits and time limits around it are the core's.
// Never raises SIGPIPE.
SendResult SendNow(Socket s, const void* data, std::uint32_t length);

struct FileSendResult {
    enum class Status {
        kSent,        // `count` bytes went from the file to the socket; 0 when the socket is full
        kFileEnded,   // the file has no byte at `offset` (it shrank)
        kFileFailed,  // reading the file failed
        kFailed,      // the connection is broken (reset, closed, error)
        kNoPath,      // the system cannot hand this file to this socket itself: nothing was sent
    };
    Status status;
    std::uint32_t count;
};

// SendNow for `length` bytes of the file `file` (from OpenFileForReading)
// from byte `offset`, handed by the system straight from the file to the
// socket, without a copy through the caller's memory. Never waits for
// room, never raises SIGPIPE. Linux: sendfile(2). Windows: kNoPath (see
// the backend).
FileSendResult SendFileNow(Socket s, FileHandle file, std::uint64_t offset, std::uint32_t length);

// The size of the socket's send buffer in bytes (SO_SNDBUF), 0 when the
// system cannot say.
std::uint32_t SendBufferBytes(Socket s);

// Closes a socket; ignores kInvalidSocket.
void CloseSocket(Socket s);

// Waits at most `timeoutMicroseconds` until the connected socket has bytes
// to receive or the peer has closed or reset the connection (both count as
// readable: the receive that follows tells them apart). Windows: select;
// Linux: poll, the limit rounded up to whole milliseconds.
WaitStatus WaitReadable(Socket s, std::uint32_t timeoutMicroseconds);

struct ReceiveResult {
    enum class Status { kReceived, kClosed, kFailed };
    Status status;
    std::uint32_t count;  // kReceived: bytes placed in `out`, at least 1
};

// Takes up to `capacity` (at least 1) bytes that the socket has received,
// without waiting. kClosed: the peer ended the connection in order. kFailed:
// reset, error, or nothing there after all.
ReceiveResult ReceiveOnSocket(Socket s, void* out, std::uint32_t capacity);

// ---- Host names and interfaces (hosts) ---------------------------------------
// What LBL_ConnectEx needs to reach a named printer. The choices (which
// address, how long) are the core's; these calls only carry them out.

enum class ResolveStatus { kResolved, kNotFound, kFailed };

// Called with each TCP address of a name, in the order the system's
// resolver returns them; returns false to end the lookup's visits.
using AddressVisitor = bool (*)(void* context, const NetAddress& address);

// Looks up the TCP addresses (IPv4 and IPv6) of the NUL-terminated ASCII
// host `name` and hands each one to `visit`; addresses of other families
// are left out. Which ones are used, and whether there is one at all, is the
// caller's. Blocks for as long as the resolver takes: the core calls it on a
// thread of its own and stops waiting at its deadline. kResolved: the
// resolver answered; kNotFound: the name has no address (or the resolver
// could not be asked); kFailed: anything else. Windows calls it between
// StartSockets and StopSockets.
ResolveStatus ResolveHost(const char* name, AddressVisitor visit, void* context);

// The interface index of the NUL-terminated zone name `name` ("eth0" on
// Linux, an interface alias on Windows); 0 when there is no such interface.
std::uint32_t InterfaceIndex(const char* name);

// Whether an interface has the index `index` (a zone given as a number).
bool InterfaceIndexExists(std::uint32_t index);

// ---- USB printers (usb) -------------------------------------------------------

// Called for each present interface of the USB printing class with its device
// path (NUL-terminated, `units` long, in the letter case the system reports).
// Returns true to end the enumeration.
using UsbVisitor = bool (*)(void* context, const char16_t* path, std::size_t units);

// Visits the present USB printer interfaces in the system's order. Interfaces
// whose details cannot be read are left out. Returns false when the list of
// interfaces cannot be had at all. Windows: the device interfaces of the USB
// printing class; Linux: the usblp printers that sysfs lists. The error is
// the system's reason the list ended when the visitor did not end it
// (Windows: ERROR_NO_MORE_ITEMS at its end), or why it could not be had.
Result<bool> EnumerateUsbPrinters(UsbVisitor visit, void* context);

// The USB port number that the system recorded for the interface with the
// lower-case device `path`: 0 to 65535, or -1 when none is recorded.
std::int32_t UsbPortNumber(const char16_t* path);

// Opens the interface with the lower-case device `path` for reading and
// writing, shared (Windows: overlapped, so that WritePortWithin can stop a
// write). An invalid handle on failure.
Result<PortHandle> OpenUsbPrinter(const char16_t* path);

// Asks the USB printer interface `port` (from OpenUsbPrinter) for its
// one-byte port status: Windows IOCTL_USBPRINT_GET_LPT_STATUS (0x220030);
// Linux the usblp driver's LPGETSTATUS, which issues the same printer-class
// GET_PORT_STATUS request. False when the handle or driver cannot answer
// (wine answers ERROR_NOT_SUPPORTED; a plain file ENOTTY).
bool UsbPrinterStatus(PortHandle port, std::uint8_t& status);

// Opens the read pipe of the USB printer interface at the NUL-terminated
// `pipePath` (the interface path followed by "\PIPE00") for reading.
// Windows: CreateFileW, shared, overlapped. Linux: the usblp node of the
// printer whose lower-case device path is the part before "\PIPE00",
// read-only, not blocking (usblp reads the bulk-in pipe on it). An invalid
// handle on failure.
Result<PipeHandle> OpenUsbReadPipe(const char16_t* pipePath);

struct PipeReadResult {
    enum class Status { kRead, kTimedOut, kFailed };
    Status status;
    std::uint32_t count;  // kRead: bytes placed in `out` (0 allowed)
};

// Reads one answer of at most `capacity` bytes from a pipe of
// OpenUsbReadPipe, waiting at most `timeoutMs` for it to start. On
// kTimedOut the read has been cancelled and has ended: nothing is written
// to `out` after the return, and the count is 0.
PipeReadResult ReadUsbPipe(PipeHandle pipe, void* out, std::uint32_t capacity, std::uint32_t timeoutMs);

// Closes a pipe of OpenUsbReadPipe; ignores kInvalidHandle.
void CloseUsbReadPipe(PipeHandle pipe);

// ---- Threads and signals (threads) -------------------------------------------

// A manual-reset signal (an unnamed Windows event), not raised at creation;
// kInvalidHandle when none can be made. Raise, Clear and Wait may be called
// from any thread; Close only once nobody waits on it.
SignalHandle CreateSignal();
void RaiseSignal(SignalHandle signal);
void ClearSignal(SignalHandle signal);
// Waits until the signal is raised or `milliseconds` have passed; true when
// it was raised. Does not clear it.
bool WaitSignal(SignalHandle signal, std::uint32_t milliseconds);
void CloseSignal(SignalHandle signal);

// Starts `entry(argument)` on a new thread; its identifier (never 0) is in
// `id` before the thread begins to run. Returns the thread's handle, or
// kInvalidHandle when no thread can be started (`id` is then left alone).
ThreadHandle StartThread(void (*entry)(void*), void* argument, std::uint32_t& id);
// Waits until the thread has returned from its entry, then releases the
// handle.
void JoinThread(ThreadHandle thread);

// Keeps `value` for the calling thread, outside its thread-local storage, and
// runs `onEnd(value)` on the thread when it ends (nothing for null; a later
// call replaces the value). Every caller passes the same `onEnd`. Thread-local
// objects cannot do this everywhere: in the cross build their storage may be
// released before their destructors run. When the system has no room for the
// value, nothing runs at the thread's end.
void KeepUntilThreadEnd(void (*onEnd)(void*), void* value);

// Suspends the calling thread.
void SleepMilliseconds(std::uint32_t milliseconds);

// ---- Clocks (clock) ----------------------------------------------------------

// Milliseconds of a steady clock that never goes back (any origin); the one
// clock of every deadline, the backends' own included.
std::uint64_t SteadyMilliseconds();

// Microseconds since 1970-01-01 00:00:00 UTC by the system's clock.
std::int64_t WallClockMicroseconds();

// ---- Text and code pages (text) ------------------------------------------------

// The value of the environment variable `name` (an ASCII name whose value
// the library reads as ASCII) into `out`, NUL-terminated. False when it is
// not set, or does not fit `capacity` with its terminator.
bool EnvironmentValue(const char* name, char* out, std::size_t capacity);

// The value of the environment variable `name` (ASCII) in UTF-16 (Linux:
// its bytes read as UTF-8, ill-formed bytes as U+FFFD), NUL-terminated in
// `out`. Returns its length in units: 0 when it is unset or empty; a result
// of `capacity` or more means it did not fit and `out` holds nothing.
std::size_t EnvironmentText(const char* name, char16_t* out, std::size_t capacity);

// Converts `units` UTF-16 code units to the OEM code page `codePage`, or with
// 0 to the process's own: on Windows the system's OEM code page, on Linux the
// one that Windows would use for the process's locale (437 when the locale
// names none, or when this system has no converter for it). Characters
// that the code page lacks, and ill-formed UTF-16 (unpaired surrogates),
// become the code page's default character. Writes at most `capacity` bytes
// to `out` (no terminator; `out` may be null when capacity is 0) and returns
// the number of bytes that the whole text converts to, which may exceed
// capacity. Returns -1 when no conversion to the code page is available.
std::int64_t ConvertToOem(unsigned codePage, const char16_t* text, std::size_t units, char* out, std::size_t capacity);

// Converts `count` bytes of text in the system's ANSI code page to UTF-16:
// on Windows CP_ACP; on Linux the code page that TAVLEN_ACP names (a
// number), else 1252. Bytes the code page cannot map become U+FFFD on Linux
// and the system's replacement on Windows. Writes at most `capacity` units
// (no terminator) and returns the number written; -1 when no conversion is
// available.
std::int64_t ConvertFromAnsi(const char* bytes, std::size_t count, char16_t* out, std::size_t capacity);

// ---- Fonts (fonts) -------------------------------------------------------------

// What the caller asks of the font, as the Windows font calls take it:
// height < 0 is the character height, > 0 the cell height, 0 the default;
// width 0 keeps the face's own proportions; escapement in tenths of a degree
// counter-clockwise (0, 900, 1800 or 2700); weight 1 to 1000.
struct FontRequest {
    std::int32_t height;
    std::int32_t width;
    std::int32_t escapement;
    std::int32_t weight;
    bool italic;
    bool underline;
    bool strikeOut;
    const char16_t* face;  // NUL-terminated; may be empty
};

// A font ready to measure and draw with. Windows: the created font (the
// stock system font when it cannot be created) selected into a display
// device context. Linux: the face that fontconfig matches for the name (any
// face when the name is unknown), sized with FreeType. kInvalidHandle when
// no display context (Windows) or no font library (Linux) can be had.
FontHandle OpenTextFont(const FontRequest& request);

// The unturned extent of `units` UTF-16 units in the font: cx along the
// line, cy across it. False when the text cannot be measured.
bool MeasureText(FontHandle font, const char16_t* text, std::size_t units, std::int32_t& cx, std::int32_t& cy);

// Draws the text into `bitmap` (its width a multiple of 16, rows of width / 8
// bytes, 0 = dark), turned by the font's escapement, with the reference
// corner of the unturned text (its top left) at (tx, ty); dots outside the
// bitmap are dropped. `bitmap` is all light on entry. False when nothing
// could be drawn (no memory surface).
bool DrawTextBits(FontHandle font, const char16_t* text, std::size_t units, Bitmap& bitmap, std::int32_t tx,
                  std::int32_t ty);

// Releases what OpenTextFont made; ignores kInvalidHandle.
void CloseTextFont(FontHandle font);

// ---- Failure reasons (reasons) ------------------------------------------------

// The system's own text for the error number of a Result, as UTF-8 on one
// line without a final period: strerror_r on Linux, FormatMessageW on
// Windows. Writes at most capacity - 1 bytes and a NUL (cut at a character
// boundary) and returns the bytes written; 0 when the system has no text
// for the number (0 and kNoMemoryError included).
std::size_t SystemErrorText(std::int32_t error, char* out, std::size_t capacity);

// ---- Pictures decoded by the system's codecs (pictures) --------------------
// A picture is read from a file that OpenFileForReading opened; the caller
// keeps the file and closes it after ClosePicture. Windows decodes with the
// Windows Imaging Component; Linux with libpng, libjpeg, giflib and libtiff.
// Pixels come out as 8-bit R, G, B, A (A 255 opaque), rows from the top: the
// first frame of an animation, the first page of a multi-page file.

struct PictureOpenResult {
    enum class Status {
        kOpened,      // width and height are known; nothing in proportion to them is allocated yet
        kNotPicture,  // no codec of this system takes the file
        kDamaged,     // a codec takes it but its header cannot be read
        kNoMemory,
    };
    Status status;
    PictureHandle picture;  // valid only with kOpened
    std::uint32_t width;
    std::uint32_t height;
};

// Reads the picture's header from `file` (from its first byte). Allocates
// nothing in proportion to the picture's size, so that the caller can refuse
// a size before any pixel memory is taken.
PictureOpenResult OpenPicture(FileHandle file);

enum class PictureRead { kRead, kDamaged, kNoMemory };

// Decodes the next `rows` rows (top first, 4 x width bytes each) into `rgba`.
// kDamaged: the data is truncated or corrupt; the rows are then not usable
// and no later read succeeds.
PictureRead ReadPictureRows(PictureHandle picture, std::uint8_t* rgba, std::uint32_t rows);

// Releases what OpenPicture and the reads took; ignores kInvalidHandle.
void ClosePicture(PictureHandle picture);

}  // namespace tavlen::platform
