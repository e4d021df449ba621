// Linux backend: the printer's TCP connection over POSIX sockets.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace tavlen::platform {

namespace {

using Clock = std::chrono::steady_clock;

int AsFd(Socket s) { return static_cast<int>(s.value); }

// Milliseconds left until `deadline`, 0 once it has passed.
int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Polls one descriptor for `events` until the deadline; restarts after
// signals. >0 when an event (or an error condition) is there, 0 on time-out,
// <0 when poll fails.
int PollUntil(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, MsLeft(deadline));
        if (n >= 0) return n;
        if (errno != EINTR) return -1;
    }
}

Clock::time_point After(std::uint32_t ms) { return Clock::now() + std::chrono::milliseconds(ms); }

// The poll for room before every command costs as much as a small send.
// Once a poll has found room, the socket holds at least a third of its send
// buffer free, so the commands that follow go out at once while together
// they stay well inside that (an eighth of the buffer, the `budget`); the
// wait for room is then left to the send, which makes it, with the wait's own
// time limit, only when a command would not fit. A command is thus sent
// whole or not at all exactly as when every send waits first. Descriptors
// past the table always wait first.
constexpr int kTrackedSockets = 1024;
constexpr std::uint32_t kNoDeferredWait = UINT32_MAX;
struct SocketPace {
    std::atomic<std::int64_t> budget{0};  // bytes that may go out without a poll
    // The limit of a wait for room left to the next send.
    std::atomic<std::uint32_t> deferredWaitMs{kNoDeferredWait};
};
SocketPace g_pace[kTrackedSockets];

SocketPace* PaceOf(int fd) { return fd >= 0 && fd < kTrackedSockets ? &g_pace[fd] : nullptr; }

void ForgetPace(int fd) {
    if (SocketPace* pace = PaceOf(fd); pace != nullptr) {
        pace->budget = 0;
        pace->deferredWaitMs = kNoDeferredWait;
    }
}

// After a poll found room: what may follow before the next poll.
void RoomFound(int fd) {
    SocketPace* pace = PaceOf(fd);
    if (pace == nullptr) return;
    int size = 0;
    socklen_t length = sizeof size;
    pace->budget = getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &length) == 0 && size > 0 ? size / 8 : 0;
}


// Connects without blocking and waits at most `timeoutMs` for the outcome;
// the socket stays non-blocking afterwards.
ConnectStatus ConnectSocket(int fd, const sockaddr* to, socklen_t size, std::uint32_t timeoutMs) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return ConnectStatus::kFailed;
    if (::connect(fd, to, size) == 0) return ConnectStatus::kConnected;
    if (errno != EINPROGRESS && errno != EINTR) return ConnectStatus::kFailed;

    const int ready = PollUntil(fd, POLLOUT, After(timeoutMs));
    if (ready == 0) return ConnectStatus::kTimedOut;
    if (ready < 0) return ConnectStatus::kFailed;
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return ConnectStatus::kFailed;
    if (error != 0) {
        errno = error;  // the connect's own reason, for LastSystemError
        return ConnectStatus::kFailed;
    }
    return ConnectStatus::kConnected;
}

// A new TCP socket of `domain` above the standard streams.
Socket NewTcpSocket(int domain) {
    int fd = ::socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return kInvalidSocket;
    // Keep the standard streams out of the socket space, as with ports.
    if (fd <= 2) {
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        ::close(fd);
        fd = moved;
    }
    if (fd < 0) return kInvalidSocket;
    ForgetPace(fd);
    return Socket{fd};
}

}  // namespace

bool StartSockets() { return true; }
void StopSockets() {}

Socket OpenTcpSocket() { return NewTcpSocket(AF_INET); }

ConnectStatus ConnectTcp(Socket s, std::uint32_t address, std::uint16_t port, std::uint32_t timeoutMs) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address);
    return ConnectSocket(AsFd(s), reinterpret_cast<const sockaddr*>(&to), sizeof to, timeoutMs);
}

WaitStatus WaitWritable(Socket s, std::uint32_t timeoutMs) {
    if (SocketPace* pace = PaceOf(AsFd(s)); pace != nullptr && pace->budget > 0) {
        pace->deferredWaitMs = timeoutMs;
        return WaitStatus::kReady;
    }
    // POLLERR and POLLHUP come back whatever is asked: a broken connection
    // reads as ready, and the send reports it.
    const int n = PollUntil(AsFd(s), POLLOUT, After(timeoutMs));
    if (n > 0) {
        RoomFound(AsFd(s));
        return WaitStatus::kReady;
    }
    return n == 0 ? WaitStatus::kTimedOut : WaitStatus::kFailed;
}

SendResult SendOnSocket(Socket s, const void* data, std::uint32_t length, std::uint32_t stallMs) {
    const int fd = AsFd(s);
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint32_t done = 0;
    SocketPace* pace = PaceOf(fd);
    if (pace != nullptr) {
        const std::uint32_t deferredMs = pace->deferredWaitMs.exchange(kNoDeferredWait);
        if (deferredMs != kNoDeferredWait && static_cast<std::int64_t>(length) > pace->budget) {
            // The command may not fit: the wait for room the caller asked
            // for, as it would have gone. Nothing is sent when there is no
            // room in time, and the connection stays.
            if (PollUntil(fd, POLLOUT, After(deferredMs)) <= 0) {
                pace->budget = 0;
                return {SendResult::Status::kSent, 0};
            }
            RoomFound(fd);
        }
        pace->budget -= length;
    }
    // The stall limit runs from the last byte taken.
    Clock::time_point deadline = After(stallMs);
    while (done < length) {
        // MSG_NOSIGNAL: a peer that went away gives EPIPE, not SIGPIPE.
        const ssize_t n = ::send(fd, p + done, length - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::uint32_t>(n);
            deadline = After(stallMs);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (pace != nullptr) pace->budget = 0;
            if (MsLeft(deadline) == 0) break;  // stalled: report what went out
            const int ready = PollUntil(fd, POLLOUT, deadline);
            if (ready == 0) break;
            if (ready < 0) return {SendResult::Status::kFailed, done};
            continue;
        }
        return {SendResult::Status::kFailed, done};
    }
    return {SendResult::Status::kSent, done};
}

Socket OpenTcpSocketOf(std::uint8_t family) {
    if (family != 4 && family != 6) return kInvalidSocket;
    return NewTcpSocket(family == 4 ? AF_INET : AF_INET6);
}

ConnectStatus ConnectTcpTo(Socket s, const NetAddress& address, std::uint16_t port, std::uint32_t timeoutMs) {
    if (address.family == 4) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        std::memcpy(&to.sin_addr, address.bytes, 4);
        return ConnectSocket(AsFd(s), reinterpret_cast<const sockaddr*>(&to), sizeof to, timeoutMs);
    }
    if (address.family != 6) return ConnectStatus::kFailed;
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(port);
    std::memcpy(&to.sin6_addr, address.bytes, 16);
    to.sin6_scope_id = address.scope;
    return ConnectSocket(AsFd(s), reinterpret_cast<const sockaddr*>(&to), sizeof to, timeoutMs);
}

void CloseSocket(Socket s) {
    if (s == kInvalidSocket) return;
    ForgetPace(AsFd(s));
    ::close(AsFd(s));
}

WaitStatus WaitReadable(Socket s, std::uint32_t timeoutMicroseconds) {
    // Rounded up, so that a limit of 1000.8 ms never waits less than asked.
    const std::uint32_t ms = timeoutMicroseconds / 1000 + (timeoutMicroseconds % 1000 != 0 ? 1 : 0);
    // POLLHUP and POLLERR come back whatever is asked: an ended connection
    // reads as ready, and the receive reports it.
    const int n = PollUntil(AsFd(s), POLLIN, After(ms));
    if (n > 0) return WaitStatus::kReady;
    return n == 0 ? WaitStatus::kTimedOut : WaitStatus::kFailed;
}

ReceiveResult ReceiveOnSocket(Socket s, void* out, std::uint32_t capacity) {
    for (;;) {
        const ssize_t n = ::recv(AsFd(s), out, capacity, MSG_DONTWAIT);
        if (n > 0) return {ReceiveResult::Status::kReceived, static_cast<std::uint32_t>(n)};
        if (n == 0) return {ReceiveResult::Status::kClosed, 0};
        if (errno != EINTR) return {ReceiveResult::Status::kFailed, 0};
    }
}

}  // namespace tavlen::platform
