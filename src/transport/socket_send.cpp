#include "transport/socket_send.h"

namespace tavlen {

namespace {

using platform::WaitStatus;

// Waits for room before a command; once there is some, the commands that
// follow may go out without another wait while together they stay within
// the pace share of the send buffer. A socket with room holds a good part of
// its buffer free (a third at least on Linux, where writability is reported
// only then; on Windows a send is taken whole while the buffered bytes are
// below the buffer size), so those commands are taken whole at once. A
// system that cannot say its buffer size gets a wait before every command.
bool WaitForRoom(platform::Socket s, std::uint32_t waitMs, SocketPace& pace) {
    if (platform::WaitWritable(s, waitMs) != WaitStatus::kReady) {
        pace.budget = 0;
        return false;
    }
    pace.budget = platform::SendBufferBytes(s) / kPaceShare;
    return true;
}

// The send of SendOnConnection, with `take(done, left, count)` handing the
// socket what it takes of the `left` bytes after the first `done` (their
// number in `count`, 0 when it is full): kSent, or the outcome that ends
// the send there.
template <class Take>
SocketSendResult SendWith(platform::Socket s, std::uint32_t length, SocketPace& pace, std::uint32_t writableWaitMs,
                          std::uint32_t stallMs, Take take) {
    using Outcome = SocketSendResult::Outcome;
    bool waited = false;
    if (length == 0 || length > pace.budget) {
        if (!WaitForRoom(s, writableWaitMs, pace)) return {Outcome::kNotWritable, 0};
        waited = true;
    }
    std::uint32_t done = 0;
    // The stall limit runs from the last byte taken, so a wake-up without
    // room cannot extend it.
    std::uint64_t deadline = platform::SteadyMilliseconds() + stallMs;
    while (done < length) {
        std::uint32_t count = 0;
        const Outcome outcome = take(done, length - done, count);
        if (outcome != Outcome::kSent) {
            pace.budget = 0;
            return {outcome, done};
        }
        if (count > 0) {
            done += count;
            deadline = platform::SteadyMilliseconds() + stallMs;
            continue;
        }
        // The socket is full: the next command waits first.
        pace.budget = 0;
        if (done == 0 && !waited) {
            // Sent without a wait and not one byte taken: the command gets the
            // wait it would have had, and is refused whole without room.
            if (!WaitForRoom(s, writableWaitMs, pace)) return {Outcome::kNotWritable, 0};
            waited = true;
            deadline = platform::SteadyMilliseconds() + stallMs;
            continue;
        }
        const std::uint64_t now = platform::SteadyMilliseconds();
        if (now >= deadline) return {Outcome::kStalled, done};
        const WaitStatus w = platform::WaitWritable(s, static_cast<std::uint32_t>(deadline - now));
        if (w == WaitStatus::kTimedOut) return {Outcome::kStalled, done};
        if (w == WaitStatus::kFailed) return {Outcome::kFailed, done};
    }
    pace.budget = pace.budget > length ? pace.budget - length : 0;
    return {Outcome::kSent, done};
}

}  // namespace

SocketSendResult SendOnConnection(platform::Socket s, const void* data, std::uint32_t length, SocketPace& pace,
                                  std::uint32_t writableWaitMs, std::uint32_t stallMs) {
    using Outcome = SocketSendResult::Outcome;
    const auto* p = static_cast<const std::uint8_t*>(data);
    return SendWith(s, length, pace, writableWaitMs, stallMs,
                    [&](std::uint32_t done, std::uint32_t left, std::uint32_t& count) {
                        const platform::SendResult r = platform::SendNow(s, p + done, left);
                        count = r.count;
                        return r.status == platform::SendResult::Status::kFailed ? Outcome::kFailed : Outcome::kSent;
                    });
}

SocketSendResult SendFileOnConnection(platform::Socket s, platform::FileHandle file, std::uint64_t offset,
                                      std::uint32_t length, SocketPace& pace, std::uint32_t writableWaitMs,
                                      std::uint32_t stallMs) {
    using Outcome = SocketSendResult::Outcome;
    using Status = platform::FileSendResult::Status;
    return SendWith(s, length, pace, writableWaitMs, stallMs,
                    [&](std::uint32_t done, std::uint32_t left, std::uint32_t& count) {
                        const platform::FileSendResult r = platform::SendFileNow(s, file, offset + done, left);
                        count = r.count;
                        switch (r.status) {
                            case Status::kSent: return Outcome::kSent;
                            case Status::kFileEnded:
                            case Status::kFileFailed: return Outcome::kSourceFailed;
                            case Status::kNoPath: return done == 0 ? Outcome::kNoPath : Outcome::kSourceFailed;
                            case Status::kFailed: break;
                        }
                        return Outcome::kFailed;
                    });
}

}  // namespace tavlen
