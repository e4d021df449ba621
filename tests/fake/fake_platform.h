// A platform for the unit tests: records what the core writes, and fails the
// operations of its fault table on request. Its seam calls are in the files
// named after the seam's groups (memory, files, ports, serial, sockets,
// hosts, usb, threads, clock, text, fonts, pictures, reasons), beside the
// fake's own records (fake_*.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tavlen::fake {

struct Write {
    platform::PortHandle handle;
    std::string bytes;  // exactly the bytes handed to the port
    bool atEnd;
};

// What the next write does. Writes with no queued outcome transfer every byte.
struct WriteOutcome {
    enum class Kind { kAll, kPartial, kOverReport, kNoEvent };
    Kind kind = Kind::kAll;
    std::uint64_t count = 0;  // kPartial: bytes transferred; kOverReport: extra bytes reported
};

// How a port takes the bytes of WritePortWithin, one step after the other:
// after `afterMs` ms of the fake clock without taking a byte, a kTake step
// takes up to `bytes` (over as many writes as it needs), a kFail step fails
// the write, a kNoEvent step has no completion event. With no steps left the
// port takes every byte at once. WritePort, which has no limit, waits
// through the steps as a blocking write would.
struct PortStep {
    enum class Kind { kTake, kFail, kNoEvent };
    Kind kind = Kind::kTake;
    std::uint64_t afterMs = 0;
    std::uint32_t bytes = 0;
};
// A wait that never ends: the port stopped taking bytes for good.
inline constexpr std::uint64_t kStalledForGood = std::numeric_limits<std::uint64_t>::max();

// A file that OpenFileForReading finds under its path. Its faults (size,
// reads, a file that shrinks while it is read) are in the fault table.
struct FakeFile {
    std::string content;
    // Non-zero: the file is this large but stores nothing; each read puts the
    // 64-bit offset it started at (little-endian) into its first 8 bytes and
    // leaves the rest of the buffer as it was.
    std::uint64_t virtualSize = 0;
    // Whether the library opened the file and has not closed it yet.
    bool open = false;
    // A scratch file: closing it removes it (see fake_truetype.h).
    bool scratch = false;
    // For OpenAppendFile, AccessOf and RestrictToOwner: a link at the name
    // (the open fails), the kind of file, another user's file, a mode that
    // lets others read or write it, and a RestrictToOwner that fails.
    bool link = false;
    platform::FileAccess::Kind kind = platform::FileAccess::Kind::kRegular;
    bool foreign = false;
    bool othersMayAccess = false;
    bool restrictFails = false;

    // Cuts or extends the file to `size` bytes, as if someone changed it.
    void Resize(std::uint64_t size);
};

struct FileRead {
    std::uint64_t offset;
    std::uint32_t capacity;
    std::uint32_t count;
    const void* into;  // where the bytes were asked to go
};

// A USB printer interface that the enumeration reports. Whether it opens is
// the fault table's (kOpenUsbPrinter counts the opens of every interface).
struct FakeUsbPrinter {
    std::u16string path;  // as the system reports it
    int portNumber = -1;  // -1: no port number recorded
};

// One SendNow the core asked for: the bytes the fake took.
struct SocketSend {
    platform::Socket socket;
    std::string bytes;
    std::uint32_t asked;  // bytes offered
};

// What the socket does with the bytes of the next SendNow that finds it
// with room; sends with no queued outcome take every byte.
//  - kAll: every byte is taken.
//  - kStall: `count` bytes are taken (all when `count` covers them); if any
//    are left the socket is then full for `forMs` of the fake clock: sends
//    take nothing and a wait for room shorter than what is left times out
//    (the clock moves on by its limit), a longer one ends when room comes.
//    `forMs` 0: full until one wait for room has timed out.
//  - kFail: `count` bytes are taken, then the connection breaks (the send
//    fails; a connection reset).
struct SendOutcome {
    enum class Kind { kAll, kStall, kFail };
    Kind kind = Kind::kAll;
    std::uint32_t count = 0;
    std::uint32_t forMs = 0;
};

// The seam operations that a test can make fail.
enum class Op : std::uint8_t {
    kOpenCaptureFile,
    kOpenDevicePort,
    kAllocate,
    kCreateFile,
    kStartSockets,
    kOpenTcpSocket,
    kPurgeSerial,
    kGetSerialSettings,
    kSetSerialSettings,
    kGetSerialTimeouts,
    kSetSerialTimeouts,
    kSetReceiveMask,
    kReadPort,
    kCreateSignal,
    kStartThread,
    // Files read: FileSize fails (-1); ReadFileAt fails, may be held to a
    // short count, fail from a byte on, or see the file change after a read.
    kFileSize,
    kReadFile,
    // USB: the list of interfaces cannot be had; an interface does not open;
    // the status request fails (no status byte comes back).
    kEnumerateUsbPrinters,
    kOpenUsbPrinter,
    kUsbPrinterStatus,
    // The USB read pipe: it does not open (with Answers().pipeError); a read
    // fails; a read waits its limit and ends without an answer.
    kOpenUsbReadPipe,
    kReadUsbPipe,
    kUsbPipeSilent,
    // Text conversion unavailable: to an OEM code page, from the ANSI one.
    kConvertToOem,
    kConvertFromAnsi,
    // Fonts and scratch files (fake_truetype.h): the font, the measuring and
    // the drawing fail; a scratch file cannot be made (kFailed), or its path
    // finds no memory (kNoMemory).
    kOpenTextFont,
    kMeasureText,
    kDrawTextBits,
    kCreateScratchFile,
    kScratchPathMemory,
    // Files by name: no memory for the path of OpenFileForReading or of
    // CreateFileForWriting (kNoMemoryError); ReplaceFileName and OpenAppendFile
    // fail; RandomBytes has none to give.
    kReadPathMemory,
    kCreatePathMemory,
    kReplaceFileName,
    kOpenAppendFile,
    kRandomBytes,
    // WriteToFile on the files the library creates; a failing byte counts
    // the bytes all of them stored (a full disk: a write past it stores what
    // fits and fails).
    kWriteFile,
    // A serial port's receive wait ends at once without an event, as some
    // ports do (asked on the reader thread).
    kWaitForReceive,
    kCount
};

// The system error number a failing operation of the fault table reports
// (where its seam call gives one): 1000 and the operation's number.
inline std::int32_t ErrorNumber(Op op) { return 1000 + static_cast<std::int32_t>(op); }

// One table of injected faults, keyed by operation: an operation fails on
// its nth call (counted from Reset, 1-based), or on every call from the nth
// on. Operations that hand over bytes may also be held to a short count, or
// fail from a byte offset on (a read across it stops there); and a change to
// the fake's state may follow an operation's nth call. The fake asks Fails()
// once per call and calls Ran() when the call is done.
class FaultTable {
public:
    void FailNth(Op op, int n) { At(op).nth = n; }
    void FailFrom(Op op, int n = 1) { At(op).from = n; }
    // Every call fails while `on`; off clears both kinds of fault.
    void FailAlways(Op op, bool on) {
        At(op).from = on ? 1 : 0;
        if (!on) At(op).nth = 0;
    }
    // Each call hands over at most `count` bytes (0: as many as asked).
    void ShortCount(Op op, std::uint32_t count) { At(op).shortCount = count; }
    // Calls at or past byte `offset` fail; one across it stops there.
    void FailFromByte(Op op, std::uint64_t offset) { At(op).fromByte = offset; }
    // `change` runs once, right after the nth call of `op`.
    void AfterNth(Op op, int n, std::function<void()> change) {
        At(op).afterNth = n;
        At(op).change = std::move(change);
    }
    bool AlwaysFails(Op op) const { return Get(op).from == 1; }
    int Calls(Op op) const { return Get(op).calls; }
    std::uint32_t CountLimit(Op op) const { return Get(op).shortCount; }
    std::uint64_t FailingByte(Op op) const { return Get(op).fromByte; }
    bool Fails(Op op) {
        Fault& f = At(op);
        const int call = ++f.calls;
        return call == f.nth || (f.from != 0 && call >= f.from);
    }
    void Ran(Op op) {
        Fault& f = At(op);
        if (f.change && f.calls == f.afterNth) {
            const std::function<void()> change = std::move(f.change);
            f.change = nullptr;
            change();
        }
    }

private:
    struct Fault {
        int nth = 0;
        int from = 0;
        int calls = 0;
        std::uint32_t shortCount = 0;
        std::uint64_t fromByte = std::numeric_limits<std::uint64_t>::max();
        int afterNth = 0;
        std::function<void()> change;
    };
    Fault& At(Op op) { return faults_[static_cast<std::size_t>(op)]; }
    const Fault& Get(Op op) const { return faults_[static_cast<std::size_t>(op)]; }
    std::array<Fault, static_cast<std::size_t>(Op::kCount)> faults_{};
};

struct FakePlatform {
    FaultTable faults;
    std::deque<WriteOutcome> outcomes;
    std::deque<PortStep> portSteps;
    // The wait of each WritePortWithin call, in ms.
    std::vector<std::uint32_t> portWaits;
    // Text conversion: the process's own code page (0 means 437).
    unsigned oemCodePage = 0;
    // The environment that EnvironmentValue reads.
    std::map<std::string, std::string> environment;

    std::vector<Write> writes;
    std::vector<int> devicePortsOpened;
    std::map<platform::PortHandle, int> devicePorts;  // handle -> OpenDevicePort number
    std::vector<platform::PortHandle> closed;
    // Every port handle an open gave out (capture files, device ports, USB
    // printers), in order.
    std::vector<platform::PortHandle> opened;
    // The port handle opened last and not closed since; kInvalidHandle when
    // there is none.
    platform::PortHandle OpenPortHandle() const;
    int captureOpens = 0;
    // The path of every capture file the core asked for, in order.
    std::vector<std::u16string> captureFiles;
    int allocations = 0;
    int liveAllocations = 0;
    std::size_t largestAllocation = 0;  // bytes of the largest block asked for
    // Every block the heap gave out: where it starts and its size.
    std::vector<std::pair<const void*, std::size_t>> blocks;
    std::intptr_t nextHandle = 100;

    std::map<std::u16string, FakeFile> files;
    std::vector<FileRead> reads;
    std::vector<std::u16string> readOpens;  // every path OpenFileForReading was asked for
    std::map<platform::FileHandle, std::u16string> openFiles;
    // Files that the library creates: CreateFileForWriting puts an empty
    // open file under its path into `files` (replacing one that was there)
    // and WriteToFile appends to its content.
    // Bytes that writes to created files stored in all.
    std::uint64_t fileBytesWritten = 0;
    std::vector<std::u16string> created;
    // Names given by ReplaceFileName (from, to) and removed by RemoveFileName.
    std::vector<std::pair<std::u16string, std::u16string>> renames;
    std::vector<std::u16string> removed;
    // RandomBytes: a fixed sequence from this state (splitmix64).
    std::uint64_t randomState = 0x1234;
    // When set, writes are handed here instead of being kept in `writes`
    // (for transfers too large to keep).
    std::function<void(const void*, std::uint32_t)> onWrite;

    // USB printers in enumeration order.
    std::vector<FakeUsbPrinter> usbPrinters;
    std::vector<std::u16string> usbPortLookups;  // paths whose port number was asked
    std::vector<std::u16string> usbOpens;        // paths opened (or tried)
    // Network: failures to inject and what the core did (the connects are
    // in fake_site.h, with their scripts: a connect without a script does
    // what `connectOutcome` says, at once). A wait for room
    // takes its outcome from `waitOutcomes` (default kReady; a time-out moves
    // the fake clock on by the wait's limit) while the socket has room.
    platform::ConnectStatus connectOutcome = platform::ConnectStatus::kConnected;
    std::deque<platform::WaitStatus> waitOutcomes;
    std::deque<SendOutcome> sendOutcomes;
    // What SendBufferBytes reports; 0: the system cannot say.
    std::uint32_t sendBufferBytes = 0;
    // The socket is full: until this time of the fake clock, or with
    // fullUntilWaitEnds until a wait for room has timed out.
    std::uint64_t fullUntil = 0;
    bool fullUntilWaitEnds = false;
    int socketStarts = 0;
    int socketsStarted = 0;  // StartSockets not yet paired with StopSockets
    std::vector<platform::Socket> socketsOpened, socketsClosed;
    std::vector<std::uint32_t> writableWaits;  // the time limit of each wait
    std::vector<SocketSend> sends;
    // SendFileNow: with fileSendPath the system has a path from a file to a
    // socket (the file read as ReadFileAt reads it, faults included, then
    // sent as SendNow sends); without it every call answers kNoPath.
    bool fileSendPath = false;
    int fileSends = 0;  // calls of SendFileNow that sent bytes by that path
    // Writes and sends that did not hand over every byte (partial, failed,
    // without an event, over-reported, stalled).
    int incompleteTransfers = 0;
    std::intptr_t nextSocket = 500;

    // Everything written, concatenated.
    std::string Sent() const;
    // Everything the sockets took, concatenated.
    std::string SocketSent() const;
    // Sockets opened and not closed.
    int OpenSockets() const { return static_cast<int>(socketsOpened.size() - socketsClosed.size()); }
};

// The fake's state; Reset() gives a fresh one.
FakePlatform& Fake();
void Reset();

}  // namespace tavlen::fake
