// Linux backend: host name lookup, interface names and the steady clock.
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>

#include "platform/platform.h"

namespace tavlen::platform {

ResolveStatus ResolveHost(const char* name, NetAddress* out, std::size_t capacity, std::size_t& count) {
    count = 0;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // No AI_ADDRCONFIG: it drops every address on a host whose only
    // interface is the loopback one, and an address of a family the host
    // cannot reach fails its connect at once anyway.
    addrinfo* list = nullptr;
    const int error = ::getaddrinfo(name, nullptr, &hints, &list);
    if (error != 0) {
        const bool noAddress = error == EAI_NONAME || error == EAI_AGAIN || error == EAI_FAIL
#ifdef EAI_NODATA
                               || error == EAI_NODATA
#endif
#ifdef EAI_ADDRFAMILY
                               || error == EAI_ADDRFAMILY
#endif
            ;
        return noAddress ? ResolveStatus::kNotFound : ResolveStatus::kFailed;
    }
    for (const addrinfo* a = list; a != nullptr && count < capacity; a = a->ai_next) {
        NetAddress& to = out[count];
        to = NetAddress{};
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            to.family = 4;
            std::memcpy(to.bytes, &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr, 4);
        } else if (a->ai_family == AF_INET6 && a->ai_addrlen >= sizeof(sockaddr_in6)) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
            to.family = 6;
            std::memcpy(to.bytes, &v6->sin6_addr, 16);
            to.scope = v6->sin6_scope_id;
        } else {
            continue;
        }
        ++count;
    }
    ::freeaddrinfo(list);
    return count != 0 ? ResolveStatus::kResolved : ResolveStatus::kNotFound;
}

std::uint32_t InterfaceIndex(const char* name) { return name == nullptr ? 0 : ::if_nametoindex(name); }

std::uint64_t SteadyMilliseconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace tavlen::platform
