// The socket addresses of both backends. Windows Sockets and POSIX lay out
// sockaddr_in and sockaddr_in6 alike, so the exchange with NetAddress is
// written once here. Include it after the system's socket headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace tavlen::platform::sockets {

// The TCP socket address of `address` and `port` in `out`; its size in
// bytes, or 0 for a family that is neither 4 nor 6.
inline int ToSocketAddress(const NetAddress& address, std::uint16_t port, sockaddr_storage& out) {
    out = sockaddr_storage{};
    if (address.family == 4) {
        auto& to = reinterpret_cast<sockaddr_in&>(out);
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        std::memcpy(&to.sin_addr, address.bytes, 4);
        return static_cast<int>(sizeof to);
    }
    if (address.family != 6) return 0;
    auto& to = reinterpret_cast<sockaddr_in6&>(out);
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(port);
    std::memcpy(&to.sin6_addr, address.bytes, 16);
    to.sin6_scope_id = address.scope;
    return static_cast<int>(sizeof to);
}

// The address in the socket address `a` of `size` bytes; false for another
// family or a record too short for its own.
inline bool FromSocketAddress(const sockaddr* a, std::size_t size, NetAddress& out) {
    out = NetAddress{};
    if (a == nullptr) return false;
    if (a->sa_family == AF_INET && size >= sizeof(sockaddr_in)) {
        out.family = 4;
        std::memcpy(out.bytes, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, 4);
        return true;
    }
    if (a->sa_family == AF_INET6 && size >= sizeof(sockaddr_in6)) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a);
        out.family = 6;
        std::memcpy(out.bytes, &v6->sin6_addr, 16);
        out.scope = v6->sin6_scope_id;
        return true;
    }
    return false;
}

}  // namespace tavlen::platform::sockets
