// The connection record of the current context and the transmit routine.
#pragma once

#include <cstdint>

#include "base/codes.h"
#include "transport/failure.h"
#include "platform/platform.h"
#include "transport/socket_send.h"

namespace tavlen {

// Size of the command buffer. A formatted command must fit with a
// terminating NUL, so the longest command is one byte shorter.
inline constexpr std::uint32_t kCommandBufferSize = 1024000;

// Codes of the transmit routine. The command calls replace them by their own
// send-failed code; they are visible only through LastError in between.
inline constexpr const char* kTransmitStep = "transmit";
inline constexpr std::int32_t kWriteOverReported = codes::Of(kTransmitStep, codes::Role::kWriteOverReported);
inline constexpr std::int32_t kWriteNoEvent = codes::Of(kTransmitStep, codes::Role::kWriteNoEvent);
// A write of a non-empty command that transferred no byte at all: a count of
// -0 would read as success, so it gets a code of its own.
inline constexpr std::int32_t kWriteNothing = codes::Of(kTransmitStep, codes::Role::kWriteNothing);
// A write with the port write limit that the port took no byte of.
inline constexpr std::int32_t kWriteStalled = codes::Of(kTransmitStep, codes::Role::kPortStalled);

// The largest piece that one step of a write with the port write limit
// hands to the port. Windows sees a port's progress only when a write
// completes, so a printer that takes this much within the limit is never
// cut; Linux sees every byte anyway.
inline constexpr std::uint32_t kLimitedWritePiece = 4096;

struct ConnectionState {
    platform::PortHandle portHandle = platform::kInvalidHandle;
    std::int32_t portIsFile = 0;
    // The open port is a parallel or USB port, whose writes the port write
    // limit bounds (the capture file and serial lines have their own rules).
    std::int32_t portWriteLimited = 0;

    // Serial read-back channel; opened only inside the read-back calls.
    platform::PortHandle readBackHandle = platform::kInvalidHandle;
    std::int32_t readBackSharesPort = 0;
    // Written by the caller's thread, read by the reader thread: accessed
    // through std::atomic_ref wherever the reader may run.
    std::int32_t readerRunning = 0;
    std::uint32_t readerThreadId = 0;
    // 100 ms waits that the current read-back call may still spend; -2 once
    // they ran out.
    std::int32_t readBackWaitCount = 0;

    // The line settings of the open serial port, kept between calls.
    platform::SerialSettings serialSettings{};

    // Network connection (LBL_Connect). The socket exists only while
    // connected; networkStarted is set while the socket library is started.
    platform::Socket networkSocket = platform::kInvalidSocket;
    std::int32_t networkConnected = 0;
    std::int32_t networkStarted = 0;
    // What may go out before the next wait for room; spent while connected.
    SocketPace networkPace{};

    // Last USB selection; survives ClosePort.
    std::uint32_t usbPortIndex = 0;
    char16_t usbDevicePath[260] = {};

    std::uint8_t* commandBuffer = nullptr;
    std::uint32_t commandLength = 0;
    std::int32_t lastTransmitResult = 0;
    std::int32_t lastError = 0;
    // The exported call (or internal step) that stored lastError; nullptr
    // until a code is stored. A name from the table of codes.
    const char* lastErrorCall = nullptr;
    // The outermost exported call running now (see CallName).
    const char* currentCall = nullptr;

    // Where the commands of the call that runs now go: fixed by its first
    // transmit, so that a socket that breaks part-way through a call never
    // hands the rest of the call to an open port.
    enum class Destination : std::uint8_t { kNone, kSocket, kPort };
    Destination callDestination = Destination::kNone;
    // The port write limit that a write of the call that runs now ran out
    // of, in ms; 0 when none did. The codes the call stores afterwards keep
    // it as their reason.
    std::uint32_t callStalledMs = 0;
    // Bytes known to have reached the port or socket since the connection
    // record was made; a transfer compares it with its start to tell whether
    // a failure left the printer part-way through a payload.
    std::uint64_t bytesOut = 0;
};

// The connection record of the calling thread's context (see context.h):
// the context its running call locked, else its current one. The default
// context's record starts closed; nothing initialises it at load time beyond
// its static initial values.
ConnectionState& State();

// A connection is open while the network flag is set or the port handle is
// valid.
bool ConnectionIsOpen();

// Stores `code` as the last error, with the name of the exported call that
// runs, and returns it.
std::int32_t StoreError(std::int32_t code);

// Stores `code` as StoreError does and keeps `facts` with it as its reason.
// Returns code.
std::int32_t StoreFailure(std::int32_t code, const FailureFacts& facts);

// Stores `code` as the last error of the internal step `step` ("transmit"):
// a code that the calls replace by their own.
std::int32_t StoreStepError(std::int32_t code, const char* step);

// The exported call, or internal step, that stored the current stored code;
// nullptr before any code was stored.
const char* LastErrorCall();

// Names the exported call that runs for the length of its scope, so that the
// codes it stores carry its name. Calls made from inside another call (the
// PCX print call's three steps, the QR call's graphics calls) store theirs
// under the outermost call's name, as that is the call the caller made.
class CallName {
public:
    explicit CallName(const char* call);
    ~CallName();
    CallName(const CallName&) = delete;
    CallName& operator=(const CallName&) = delete;

private:
    bool outermost_;
};

struct Context;

// Held by every exported call for its whole length, as its first statement:
// the outermost one on a thread locks the thread's current context and pins
// it, so the calls a call makes inside itself (and a progress callback's
// calls) work on the same context without locking it again.
class ContextLock {
public:
    ContextLock();
    // Locks and pins `context` whatever the thread's current one is (the
    // context being freed, while it is closed).
    explicit ContextLock(Context& context);
    ~ContextLock();
    ContextLock(const ContextLock&) = delete;
    ContextLock& operator=(const ContextLock&) = delete;

private:
    Context* locked_ = nullptr;
    Context* previous_ = nullptr;
};

// The command buffer's one owner. AcquireCommandBuffer clears the buffer a
// port or socket already uses (they share it) or allocates a zeroed one;
// false when there is no memory for it.
bool AcquireCommandBuffer();
// Releases the command buffer whatever still uses it.
void ReleaseCommandBuffer();

// Forgets the destination of the call that ended (CallName does it for the
// outermost call; read-back requests, which run outside any command call,
// too).
void ForgetCallDestination();

// Ends the connection that the current call sends to, as a send that broke
// part-way ends a network connection: the socket is closed (or the port),
// the command buffer released unless the other kind still uses it, and later
// command calls report not-open until the caller opens or connects again.
void EndConnectionOfCall();

// A payload of several transmits (a header and its pieces, or a raw file):
// made before the first transmit, it tells afterwards whether any byte of the
// transfer reached the printer. A transfer that fails after that has left
// the printer's reader inside the payload, where it would take the next
// commands as data: Fail() then ends the connection and keeps that as the
// reason of `code`. Fail() stores and returns `code` either way.
class Transfer {
public:
    Transfer();
    bool Started() const;
    std::int32_t Fail(std::int32_t code) const;

private:
    std::uint64_t start_;
};

// Sends exactly commandLength bytes of the command buffer, zero bytes
// included, and waits until they are gone. 0 when every byte went out;
// otherwise negative: -k when only k bytes were written, kWriteNothing,
// kWriteOverReported, kWriteNoEvent or kWriteStalled; kNetworkSendFailed
// over a socket. On a parallel or USB port with a port write limit, a write
// that the port takes no byte of for that long stops there (the port stays
// open, as after any failed write).
// With a socket open the bytes go to it, whatever port is open; once a call
// has sent to the socket, the rest of it goes nowhere else (a broken socket
// fails its later transmits even with a port open).
std::int32_t SendCommandBuffer();

// ---- Network connection ----------------------------------------------------

inline constexpr const char* kNetworkStep = "network transmit";
// Connection kept.
inline constexpr std::int32_t kNetworkNotWritable = codes::Of(kNetworkStep, codes::Role::kNotWritable);
// Connection torn down.
inline constexpr std::int32_t kNetworkSendBroken = codes::Of(kNetworkStep, codes::Role::kSendBroken);
// SendCommandBuffer's result.
inline constexpr std::int32_t kNetworkSendFailed = codes::Of(kNetworkStep, codes::Role::kNetSendFailed);

// Limits of the socket transmit, in milliseconds: how long the socket may
// stay full before a command starts (then nothing of it is sent), and how
// long it may take no byte once the command started going out.
inline constexpr std::uint32_t kWritableWaitMs = 5000;
inline constexpr std::uint32_t kSendStallMs = 30000;
// How long LBL_Connect waits for the printer to answer.
inline constexpr std::uint32_t kConnectWaitMs = 10000;

// Sends commandLength bytes of the command buffer over the socket. 0, or
// kNetworkNotWritable (stored; nothing sent, connection kept) or
// kNetworkSendBroken (stored; the connection is closed as LBL_CloseConnect
// closes it, so later command calls report not-open).
std::int32_t SendOverSocket();

// Closes the network connection as LBL_CloseConnect does.
void CloseNetworkConnection();

// Releases the command buffer unless the other kind of connection (port or
// socket) still uses it.
void ReleaseCommandBufferIfUnused();

}  // namespace tavlen
