// The sockets of the tool's servers (`tavlen serve` and its page): one set
// of small calls over Winsock and POSIX sockets, and a listening socket.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <winsock2.h>
#  include <ws2tcpip.h>
#else
#  include <cerrno>
#  include <fcntl.h>
#  include <netdb.h>
#  include <netinet/in.h>
#  include <poll.h>
#  include <sys/socket.h>
#  include <unistd.h>
#endif

namespace tavlen::cli::sockets {

#if defined(_WIN32)
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
inline void CloseSocket(Socket s) { closesocket(s); }
// Gives a count above 0 when the socket is ready, 0 on time-out and a negative number on failure.
// Errors and hang-ups also count as ready, and revents is not handed back, so the next send or
// receive has to tell which it was.
inline int Poll(Socket s, short events, int ms) {
    WSAPOLLFD p{};
    p.fd = s;
    p.events = events;
    return WSAPoll(&p, 1, ms);
}
constexpr short kIn = POLLRDNORM, kOut = POLLWRNORM;
constexpr int kShutBoth = SD_BOTH;
inline void NonBlocking(Socket s) {
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
}
inline bool WouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK; }
inline long long SendSome(Socket s, std::string_view bytes) {
    // send takes an int length, so one call offers at most 1 << 30 bytes (1 GiB); the caller has
    // to go on from the returned count.
    return ::send(s, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30)), 0);
}
inline long long ReceiveSome(Socket s, char* to, std::size_t size) { return ::recv(s, to, static_cast<int>(size), 0); }
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
inline void CloseSocket(Socket s) { ::close(s); }
inline int Poll(Socket s, short events, int ms) {
    pollfd p{};
    p.fd = s;
    p.events = events;
    return ::poll(&p, 1, ms);
}
constexpr short kIn = POLLIN, kOut = POLLOUT;
constexpr int kShutBoth = SHUT_RDWR;
inline void NonBlocking(Socket s) { ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK); }
// EINTR counts as would-block, so an interrupted call is one to try again. Ask right after the
// failed call, before another one changes errno.
inline bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }
inline long long SendSome(Socket s, std::string_view bytes) {
    // Without MSG_NOSIGNAL, sending to a connection the peer has closed raises SIGPIPE, which by
    // default ends the process; with it the send just fails.
    return ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}
inline long long ReceiveSome(Socket s, char* to, std::size_t size) { return ::recv(s, to, size, 0); }
#endif

// A socket listening on host:port (port 0: a free one); kNoSocket when none
// of the host's addresses can be had.
inline Socket Listen(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) return kNoSocket;
    Socket listener = kNoSocket;
    // The first address that both binds and listens ends the loop, so a name with an IPv6 and an
    // IPv4 address gets one listener, not two.
    for (addrinfo* a = found; a != nullptr && listener == kNoSocket; a = a->ai_next) {
        Socket s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == kNoSocket) continue;
        int yes = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
        // A queue that holds new clients while every place is taken.
        if (::bind(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0 && ::listen(s, 128) == 0) {
            listener = s;
        } else {
            CloseSocket(s);
        }
    }
    ::freeaddrinfo(found);
    return listener;
}

// The port a listening socket took.
inline unsigned BoundPort(Socket s) {
    // Large enough for either address family, and zeroed so that a failed getsockname reads as
    // port 0.
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &size);
    // The port is stored in network byte order: 9100 is 0x238C, which a little-endian machine
    // would read as 0x8C23, 35875, without ntohs.
    return bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

}  // namespace tavlen::cli::sockets
