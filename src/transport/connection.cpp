#include "transport/connection.h"
#include "base/utf.h"

#include <string>
#include <string_view>

#include "tavlen.h"

namespace tavlen {

namespace {

// A write that ran out of the port write limit gives the codes that its
// call stores afterwards their reason.
void KeepStallReason(std::int32_t code) {
    const std::uint32_t stalledMs = State().callStalledMs;
    if (stalledMs == 0 || code >= 0) return;
    FailureFacts facts;
    facts.stalledMs = stalledMs;
    KeepFailureReason(CurrentFailureReason(), code, facts);
}

std::int32_t Store(std::int32_t code, const char* by) {
    CurrentFailureReason().present = false;
    // A failure is what the detail tells next, not an earlier remark.
    if (code < 0) CurrentSuccessNote().call = nullptr;
    ConnectionState& s = State();
    s.lastError = code;
    s.lastErrorCall = by;
    KeepStallReason(code);
    return code;
}

}  // namespace

std::int32_t StoreError(std::int32_t code) { return Store(code, State().currentCall); }

std::int32_t StoreFailure(std::int32_t code, const FailureFacts& facts) {
    StoreError(code);
    FailureFacts all = facts;
    if (all.stalledMs == 0) all.stalledMs = State().callStalledMs;
    KeepFailureReason(CurrentFailureReason(), code, all);
    return code;
}

std::int32_t StoreStepError(std::int32_t code, const char* step) { return Store(code, step); }

const char* LastErrorCall() { return State().lastErrorCall; }

const FailureReason& StoredFailureReason() { return CurrentFailureReason(); }

void NoteSuccess(std::string_view text) {
    SuccessNote& note = CurrentSuccessNote();
    const char* call = State().currentCall;
    if (call == nullptr) return;
    std::size_t at = 0;
    if (note.call == call) {
        // A second remark of the same call goes after the first.
        at = std::char_traits<char>::length(note.text);
        at += utf::CopyUtf8("; ", note.text + at, sizeof note.text - at);
    }
    utf::CopyUtf8(text, note.text + at, sizeof note.text - at);
    note.call = call;
}

const SuccessNote& LastSuccessNote() { return CurrentSuccessNote(); }

CallName::CallName(const char* call) : outermost_(State().currentCall == nullptr) {
    if (outermost_) {
        State().currentCall = call;
        // A remark belongs to the call that made it.
        CurrentSuccessNote().call = nullptr;
        ForgetCallDestination();
    }
}

CallName::~CallName() {
    if (outermost_) {
        State().currentCall = nullptr;
        ForgetCallDestination();
    }
}

bool ConnectionIsOpen() {
    const ConnectionState& s = State();
    return IsOpen(s.port) || IsOpen(s.network);
}

bool NetworkIsOpen() { return IsOpen(State().network); }

void ForgetCallDestination() {
    ConnectionState& s = State();
    s.callDestination = ConnectionState::Destination::kNone;
    s.callStalledMs = 0;
}

void EndConnectionOfCall() {
    using Destination = ConnectionState::Destination;
    const Destination d = State().callDestination;
    if (d == Destination::kNetwork) {
        ::LBL_CloseConnect();
    } else if (d == Destination::kPort) {
        ::ClosePort();
    }
}

Transfer::Transfer() : start_(State().bytesOut) {}

bool Transfer::Started() const { return State().bytesOut != start_; }

std::int32_t Transfer::Fail(std::int32_t code) const {
    if (!Started()) return StoreError(code);
    EndConnectionOfCall();
    FailureFacts facts;
    facts.ownReason = "the transfer broke off part-way, so the connection was closed";
    return StoreFailure(code, facts);
}

bool AcquireCommandBuffer() {
    ConnectionState& s = State();
    if (s.commandBuffer != nullptr) {
        s.commandBuffer[0] = 0;
    } else {
        // Commands are built from the start of the buffer; the rest need not
        // be cleared.
        s.commandBuffer = static_cast<std::uint8_t*>(platform::Allocate(kCommandBufferSize));
        if (s.commandBuffer != nullptr) s.commandBuffer[0] = 0;
    }
    s.commandLength = 0;
    return s.commandBuffer != nullptr;
}

void ReleaseCommandBuffer() {
    ConnectionState& s = State();
    platform::Release(s.commandBuffer);
    s.commandBuffer = nullptr;
    s.commandLength = 0;
    platform::Release(s.workBlock);
    s.workBlock = nullptr;
    s.workBlockSize = 0;
}

WorkBlock::WorkBlock(std::size_t size) : size_(size) {
    ConnectionState& s = State();
    // Kept only while the command buffer is (a connection is open), so that
    // whatever frees the buffer frees the block too.
    const bool keep = size <= kKeptWorkBytes && s.commandBuffer != nullptr;
    if (keep && s.workBlock != nullptr && s.workBlockSize >= size) {
        p_ = s.workBlock;
        size_ = s.workBlockSize;
        s.workBlock = nullptr;
        kept_ = true;
        return;
    }
    if (keep && s.workBlock != nullptr) {
        // Too small for this record: replaced by one that fits it.
        platform::Release(s.workBlock);
        s.workBlock = nullptr;
        s.workBlockSize = 0;
    }
    p_ = platform::Allocate(size);
    kept_ = keep && p_ != nullptr;
}

WorkBlock::~WorkBlock() { Release(); }

void WorkBlock::Release() {
    if (p_ == nullptr) return;
    ConnectionState& s = State();
    // Back to the context, unless the connection closed meanwhile (the
    // buffer went with it) or another block was kept in between.
    if (kept_ && s.commandBuffer != nullptr && s.workBlock == nullptr) {
        s.workBlock = p_;
        s.workBlockSize = size_;
    } else {
        platform::Release(p_);
    }
    p_ = nullptr;
}

void ReleaseCommandBufferIfUnused() {
    if (!ConnectionIsOpen()) ReleaseCommandBuffer();
}

namespace {

// The link the current call sends to, fixed by its first transmit: an open
// socket takes every command. Null when the call has nowhere to send (the
// code to return in `refused`).
Link* CallLink(std::int32_t& refused) {
    ConnectionState& s = State();
    using Destination = ConnectionState::Destination;
    const Destination to = IsOpen(s.network) ? Destination::kNetwork : Destination::kPort;
    if (s.callDestination != Destination::kNone && s.callDestination != to) {
        // The connection the call sent to is gone, or a socket came up
        // beside its port: what is left of the call has nowhere to go.
        refused = StoreStepError(kNetworkSendFailed, kNetworkStep);
        return nullptr;
    }
    Link& link = to == Destination::kNetwork ? s.network : s.port;
    if (!IsOpen(link)) {
        refused = kWriteNothing;
        return nullptr;
    }
    s.callDestination = to;
    return &link;
}

// Keeps what a send did in the record; returns the transmit's result.
std::int32_t Account(const SendReport& r) {
    ConnectionState& s = State();
    s.bytesOut += r.reached;
    if (r.stalledMs != 0) s.callStalledMs = r.stalledMs;
    if (r.ended) ReleaseCommandBufferIfUnused();
    if (r.stepCode != 0) StoreStepError(r.stepCode, r.step);
    return r.result;
}

}  // namespace

std::int32_t Transmit(const std::uint8_t* data, std::uint32_t length) {
    std::int32_t refused = 0;
    Link* const link = CallLink(refused);
    if (link == nullptr) return refused;
    return Account(link->ops->send(*link, data, length));
}

FileTransmit TransmitFromFile(platform::FileHandle file, std::uint64_t offset, std::uint32_t length) {
    std::int32_t refused = 0;
    Link* const link = CallLink(refused);
    if (link == nullptr) return FileTransmit::kSendFailed;
    if (link->ops->sendFile == nullptr) return FileTransmit::kNoPath;
    const SendReport r = link->ops->sendFile(*link, file, offset, length);
    if (r.noPath) return FileTransmit::kNoPath;
    const std::int32_t result = Account(r);
    if (r.sourceFailed) return FileTransmit::kSourceFailed;
    return result < 0 ? FileTransmit::kSendFailed : FileTransmit::kSent;
}

std::int32_t SendCommandBuffer() {
    const ConnectionState& s = State();
    return Transmit(s.commandBuffer, s.commandLength);
}

}  // namespace tavlen

extern "C" TAVLEN_API int32_t LBL_GetErrState(void) {
    const tavlen::ContextLock contextLock;
    return tavlen::State().lastError;
}
