// Windows backend: the printer's TCP connection over Windows Sockets 2.
#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "platform/platform.h"
#include "platform/socket_address.h"
#include "platform/win32/handles.h"

namespace tavlen::platform {

using win32::AsHandle;
using win32::FromHandle;

namespace {

SOCKET AsSocket(Socket s) { return static_cast<SOCKET>(s.value); }

// Milliseconds left until `deadline` (of SteadyMilliseconds), 0 once past.
DWORD MsLeft(std::uint64_t deadline) {
    const std::uint64_t now = SteadyMilliseconds();
    return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
}

// The result of a socket call that failed with the reason WSAGetLastError
// holds now.
template <class T>
Result<T> SocketFailed(T value) {
    return {value, static_cast<std::int32_t>(WSAGetLastError())};
}

// select() on one socket for writing until the deadline. The exception set
// takes a failed connect and a broken connection, which count as an event
// too: the caller learns the outcome from SO_ERROR or the next send.
// >0 event, 0 time-out, <0 select failed.
int SelectWritable(SOCKET s, std::uint64_t deadline) {
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    const DWORD ms = MsLeft(deadline);
    timeval limit{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
    const int n = select(0, nullptr, &writable, &failed, &limit);
    return n == SOCKET_ERROR ? -1 : n;
}

// Connects without blocking and waits at most `timeoutMs` for the outcome.
// Not blocking afterwards, so that every send waits only as long as it is
// told to.
Result<ConnectStatus> ConnectSocket(SOCKET s, const sockaddr* to, int size, std::uint32_t timeoutMs) {
    using Status = ConnectStatus;
    u_long nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) return SocketFailed(Status::kFailed);
    if (WSAConnect(s, to, size, nullptr, nullptr, nullptr, nullptr) == 0) return {Status::kConnected};
    if (WSAGetLastError() != WSAEWOULDBLOCK) return SocketFailed(Status::kFailed);

    const int n = SelectWritable(s, SteadyMilliseconds() + timeoutMs);
    if (n == 0) return {Status::kTimedOut};
    if (n < 0) return SocketFailed(Status::kFailed);
    int error = 0;
    int length = sizeof error;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
        return SocketFailed(Status::kFailed);
    }
    // The connect's own reason.
    if (error != 0) return {Status::kFailed, error};
    return {Status::kConnected};
}

}  // namespace

Result<bool> StartSockets() {
    WSADATA data{};
    // WSAStartup returns its reason rather than setting the last error.
    const int error = WSAStartup(MAKEWORD(2, 2), &data);
    return {error == 0, error};
}

void StopSockets() { WSACleanup(); }

WaitStatus WaitWritable(Socket s, std::uint32_t timeoutMs) {
    const int n = SelectWritable(AsSocket(s), SteadyMilliseconds() + timeoutMs);
    if (n > 0) return WaitStatus::kReady;
    return n == 0 ? WaitStatus::kTimedOut : WaitStatus::kFailed;
}

SendResult SendNow(Socket socket, const void* data, std::uint32_t length) {
    // One send takes at most INT_MAX bytes; the command buffer is far
    // smaller.
    const int n = send(AsSocket(socket), static_cast<const char*>(data), static_cast<int>(length), 0);
    if (n >= 0) return {SendResult::Status::kSent, static_cast<std::uint32_t>(n)};
    if (WSAGetLastError() == WSAEWOULDBLOCK) return {SendResult::Status::kSent, 0};
    return {SendResult::Status::kFailed, 0};
}

// TransmitFile is the system's path from a file to a socket, but it does not
// fit the core's send: it takes the file from its current position (a
// handle shared with nothing else would have to be moved for each piece),
// and on the library's non-blocking socket it is either blocking for the
// whole piece or overlapped, reporting nothing until the piece is gone, so
// the stall limit, which runs from the last byte taken, could not be kept;
// a stopped piece leaves an unknown part of it sent. The bytes are read and
// sent instead, as before.
FileSendResult SendFileNow(Socket, FileHandle, std::uint64_t, std::uint32_t) {
    return {FileSendResult::Status::kNoPath, 0};
}

std::uint32_t SendBufferBytes(Socket socket) {
    int size = 0;
    int length = sizeof size;
    if (getsockopt(AsSocket(socket), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&size), &length) != 0 ||
        size <= 0) {
        return 0;
    }
    return static_cast<std::uint32_t>(size);
}

Result<Socket> OpenTcpSocket(std::uint8_t family) {
    if (family != 4 && family != 6) return {kInvalidSocket, WSAEAFNOSUPPORT};
    const SOCKET s = WSASocketW(family == 4 ? AF_INET : AF_INET6, SOCK_STREAM, 0, nullptr, 0, 0);
    if (s == INVALID_SOCKET) return SocketFailed(Socket{kInvalidSocket});
    return {static_cast<Socket>(s)};
}

Result<ConnectStatus> ConnectTcp(Socket socket, const NetAddress& address, std::uint16_t port,
                                 std::uint32_t timeoutMs) {
    sockaddr_storage to;
    const int size = sockets::ToSocketAddress(address, port, to);
    if (size == 0) return {ConnectStatus::kFailed, WSAEAFNOSUPPORT};
    return ConnectSocket(AsSocket(socket), reinterpret_cast<const sockaddr*>(&to), size, timeoutMs);
}

void CloseSocket(Socket s) {
    if (s != kInvalidSocket) closesocket(AsSocket(s));
}

WaitStatus WaitReadable(Socket socket, std::uint32_t timeoutMicroseconds) {
    const SOCKET s = AsSocket(socket);
    fd_set readable;
    fd_set failed;
    FD_ZERO(&readable);
    FD_ZERO(&failed);
    FD_SET(s, &readable);
    FD_SET(s, &failed);
    timeval limit{static_cast<long>(timeoutMicroseconds / 1000000), static_cast<long>(timeoutMicroseconds % 1000000)};
    const int n = select(0, &readable, nullptr, &failed, &limit);
    if (n == SOCKET_ERROR) return WaitStatus::kFailed;
    return n > 0 ? WaitStatus::kReady : WaitStatus::kTimedOut;
}

ReceiveResult ReceiveOnSocket(Socket socket, void* out, std::uint32_t capacity) {
    const int n = recv(AsSocket(socket), static_cast<char*>(out), static_cast<int>(capacity), 0);
    if (n > 0) return {ReceiveResult::Status::kReceived, static_cast<std::uint32_t>(n)};
    if (n == 0) return {ReceiveResult::Status::kClosed, 0};
    return {ReceiveResult::Status::kFailed, 0};
}

}  // namespace tavlen::platform
