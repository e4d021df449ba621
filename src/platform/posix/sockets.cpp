// Linux backend: the printer's TCP connection over POSIX sockets.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "platform/platform.h"
#include "platform/posix/backend.h"
#include "platform/socket_address.h"

namespace tavlen::platform {

namespace {

int AsFd(Socket s) { return static_cast<int>(s.value); }

// Polls one descriptor for `events` until the deadline (of
// SteadyMilliseconds); restarts after signals. >0 when an event (or an error
// condition) is there, 0 on time-out, <0 when poll fails.
int PollUntil(int fd, short events, std::uint64_t deadline) {
    for (;;) {
        int wait = 0;
        const bool waitLeft = posix::PollWaitLeft(deadline, wait);
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, waitLeft ? wait : 0);
        if (n > 0) return n;
        if (n < 0 && errno != EINTR) return -1;
        // A wait cut at a minute, or by a signal, goes on to the deadline.
        if (n == 0 && (!waitLeft || SteadyMilliseconds() >= deadline)) return 0;
    }
}

std::uint64_t After(std::uint32_t ms) { return SteadyMilliseconds() + ms; }

// Connects without blocking and waits at most `timeoutMs` for the outcome;
// the socket stays non-blocking afterwards.
Result<ConnectStatus> ConnectSocket(int fd, const sockaddr* to, socklen_t size, std::uint32_t timeoutMs) {
    using Status = ConnectStatus;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return posix::Failed(Status::kFailed);
    if (::connect(fd, to, size) == 0) return {Status::kConnected};
    if (errno != EINPROGRESS && errno != EINTR) return posix::Failed(Status::kFailed);

    const int ready = PollUntil(fd, POLLOUT, After(timeoutMs));
    if (ready == 0) return {Status::kTimedOut};
    if (ready < 0) return posix::Failed(Status::kFailed);
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return posix::Failed(Status::kFailed);
    // The connect's own reason.
    if (error != 0) return {Status::kFailed, error};
    return {Status::kConnected};
}

}  // namespace

Result<bool> StartSockets() { return {true}; }
void StopSockets() {}

WaitStatus WaitWritable(Socket s, std::uint32_t timeoutMs) {
    // POLLERR and POLLHUP come back whatever is asked: a broken connection
    // reads as ready, and the send reports it.
    const int n = PollUntil(AsFd(s), POLLOUT, After(timeoutMs));
    if (n > 0) return WaitStatus::kReady;
    return n == 0 ? WaitStatus::kTimedOut : WaitStatus::kFailed;
}

SendResult SendNow(Socket s, const void* data, std::uint32_t length) {
    for (;;) {
        // MSG_NOSIGNAL: a peer that went away gives EPIPE, not SIGPIPE.
        const ssize_t n = ::send(AsFd(s), data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return {SendResult::Status::kSent, static_cast<std::uint32_t>(n)};
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {SendResult::Status::kSent, 0};
        if (errno != EINTR) return {SendResult::Status::kFailed, 0};
    }
}

FileSendResult SendFileNow(Socket s, FileHandle file, std::uint64_t offset, std::uint32_t length) {
    using Status = FileSendResult::Status;
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return {Status::kFileEnded, 0};
    // The socket is non-blocking (ConnectTcp), so sendfile never waits for
    // room. It has no MSG_NOSIGNAL: SIGPIPE is held off around it, and taken
    // back after every call, as sendfile raises it also when it reports the
    // bytes it sent before the connection broke.
    posix::QuietPipe quiet(true);
    quiet.Failed(EPIPE);
    for (;;) {
        off_t at = static_cast<off_t>(offset);
        const ssize_t n = ::sendfile(AsFd(s), static_cast<int>(file.value), &at, length);
        if (n > 0) return {Status::kSent, static_cast<std::uint32_t>(n)};
        if (n == 0) return {length == 0 ? Status::kSent : Status::kFileEnded, 0};
        switch (errno) {
            case EINTR: continue;
            case EAGAIN: return {Status::kSent, 0};
            case EIO: return {Status::kFileFailed, 0};
            case EINVAL:
            case ENOSYS:
            case EOPNOTSUPP: return {Status::kNoPath, 0};
            default: return {Status::kFailed, 0};
        }
    }
}

std::uint32_t SendBufferBytes(Socket s) {
    int size = 0;
    socklen_t length = sizeof size;
    if (getsockopt(AsFd(s), SOL_SOCKET, SO_SNDBUF, &size, &length) != 0 || size <= 0) return 0;
    return static_cast<std::uint32_t>(size);
}

Result<Socket> OpenTcpSocket(std::uint8_t family) {
    if (family != 4 && family != 6) return {kInvalidSocket, EAFNOSUPPORT};
    // Above the standard streams, as with ports.
    const int fd = posix::Adopt(::socket(family == 4 ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd < 0) return posix::Failed(Socket{kInvalidSocket});
    return {Socket{fd}};
}

Result<ConnectStatus> ConnectTcp(Socket s, const NetAddress& address, std::uint16_t port, std::uint32_t timeoutMs) {
    sockaddr_storage to;
    const int size = sockets::ToSocketAddress(address, port, to);
    if (size == 0) return {ConnectStatus::kFailed, EAFNOSUPPORT};
    return ConnectSocket(AsFd(s), reinterpret_cast<const sockaddr*>(&to), static_cast<socklen_t>(size), timeoutMs);
}

void CloseSocket(Socket s) {
    if (s == kInvalidSocket) return;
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
