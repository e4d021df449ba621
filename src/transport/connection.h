// The calls on the current context's connection record: stored codes, the
// command buffer, and the transmit routine that hands bytes to the open link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/codes.h"
#include "transport/context.h"
#include "transport/failure.h"
#include "transport/record.h"

namespace tavlen {

// Size of the command buffer. A formatted command must fit with a
// terminating NUL, so the longest command is one byte shorter.
inline constexpr std::uint32_t kCommandBufferSize = 1024000;

// Codes of the transmit routine. The command calls replace them by their own
// send-failed code; they are visible only through LastError in between.
inline constexpr const char* kTransmitStep = "transmit";
inline constexpr std::int32_t kWriteOverReported = codes::Of(kTransmitStep, codes::Role::kWriteOverReported);
inline constexpr std::int32_t kWriteNoEvent = codes::Of(kTransmitStep, codes::Role::kWriteNoEvent);
// A write of a non-empty command that transferred no byte at all.
inline constexpr std::int32_t kWriteNothing = codes::Of(kTransmitStep, codes::Role::kWriteNothing);
// A write that transferred part of the command.
inline constexpr std::int32_t kWriteShort = codes::Of(kTransmitStep, codes::Role::kWriteShort);
// A write with the port write limit that the port took no byte of.
inline constexpr std::int32_t kWriteStalled = codes::Of(kTransmitStep, codes::Role::kPortStalled);

// The largest piece that one step of a write with the port write limit
// hands to the port. Windows sees a port's progress only when a write
// completes, so a printer that takes this much within the limit is never
// cut; Linux sees every byte anyway.
inline constexpr std::uint32_t kLimitedWritePiece = 4096;

// ---- Stored codes ------------------------------------------------------------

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

// The reason kept with the stored code; present only while that code is the
// one StoreFailure stored (StoreError forgets it).
const FailureReason& StoredFailureReason();

// Adds `text` (UTF-8) to the remark of the running call, which succeeds as it
// is (see SuccessNote); nothing outside a named call.
void NoteSuccess(std::string_view text);
// The remark of the last named call, when it made one and nothing failed
// since (its `call` is nullptr otherwise).
const SuccessNote& LastSuccessNote();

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

// ---- The connection ------------------------------------------------------------

// A connection is open while a port or a network connection is.
bool ConnectionIsOpen();
// LBL_Connect's or LBL_ConnectEx's connection is open.
bool NetworkIsOpen();

// The command buffer's one owner. AcquireCommandBuffer clears the buffer a
// port or socket already uses (they share it) or allocates one; false when
// there is no memory for it.
bool AcquireCommandBuffer();
// Releases the command buffer whatever still uses it.
void ReleaseCommandBuffer();
// Releases the command buffer unless a port or a network connection is
// still open.
void ReleaseCommandBufferIfUnused();

// A working record of `size` bytes for the length of a call, its contents
// undefined. While a connection is open the context keeps one block of up
// to kKeptWorkBytes between calls, so that a call repeated on the open
// connection allocates nothing (and, under the Windows heap, a block this
// large is not mapped and unmapped again each time); the block goes with the
// command buffer. A larger record, or one asked for while the kept block is
// in use, comes from the heap and goes back at the end of the scope. Null
// (`!block`) when there is no memory.
inline constexpr std::size_t kKeptWorkBytes = std::size_t{256} << 10;
class WorkBlock {
public:
    explicit WorkBlock(std::size_t size);
    ~WorkBlock();
    WorkBlock(const WorkBlock&) = delete;
    WorkBlock& operator=(const WorkBlock&) = delete;
    template <class T>
    T* as() const {
        return static_cast<T*>(p_);
    }
    explicit operator bool() const { return p_ != nullptr; }
    // Gives the block back (or frees it) before the end of the scope.
    void Release();

private:
    void* p_ = nullptr;
    std::size_t size_ = 0;
    bool kept_ = false;
};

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

// Sends exactly `length` bytes at `data` (zero bytes included; an empty send
// goes out too) and waits until they are gone. 0 when every byte went out;
// otherwise a code of the table: on a port kWriteShort, kWriteNothing,
// kWriteOverReported, kWriteNoEvent or kWriteStalled (each stored as the
// transmit's own), over a socket kNetworkSendFailed (the stored code says
// why). With nothing open, kWriteNothing, not stored.
// With a socket open the bytes go to it, whatever port is open; once a call
// has sent to one, the rest of it goes nowhere else (kNetworkSendFailed).
// `data` is not used after the return; the command buffer may be released
// by then, when a broken send closed the last connection.
std::int32_t Transmit(const std::uint8_t* data, std::uint32_t length);
// Transmits commandLength bytes of the command buffer.
std::int32_t SendCommandBuffer();

// Transmit for `length` bytes of the open `file` from `offset`, where the
// link has a path from a file to itself (a socket: the system sends the
// bytes straight from the file). kNoPath: it has none, or not for this
// file; nothing was sent, and the caller reads the bytes and transmits them.
// kSourceFailed: the file ended early or failed to read, after part of the
// piece may have gone out. kSendFailed: as a failed Transmit, whose code is
// stored the same way.
enum class FileTransmit { kSent, kNoPath, kSourceFailed, kSendFailed };
FileTransmit TransmitFromFile(platform::FileHandle file, std::uint64_t offset, std::uint32_t length);

// ---- Network connection ----------------------------------------------------

inline constexpr const char* kNetworkStep = "network transmit";
// Connection kept.
inline constexpr std::int32_t kNetworkNotWritable = codes::Of(kNetworkStep, codes::Role::kNotWritable);
// Connection torn down.
inline constexpr std::int32_t kNetworkSendBroken = codes::Of(kNetworkStep, codes::Role::kSendBroken);
// The transmit's result for any failure over the network.
inline constexpr std::int32_t kNetworkSendFailed = codes::Of(kNetworkStep, codes::Role::kNetSendFailed);

// Limits of the socket transmit, in milliseconds: how long the socket may
// stay full before a command starts (then nothing of it is sent), and how
// long it may take no byte once the command started going out.
inline constexpr std::uint32_t kWritableWaitMs = 5000;
inline constexpr std::uint32_t kSendStallMs = 30000;
// How long LBL_Connect waits for the printer to answer.
inline constexpr std::uint32_t kConnectWaitMs = 10000;

}  // namespace tavlen
