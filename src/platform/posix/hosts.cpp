// Linux backend: host name lookup and interface names.
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/platform.h"
#include "platform/socket_address.h"

namespace tavlen::platform {

ResolveStatus ResolveHost(const char* name, AddressVisitor visit, void* context) {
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
    for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
        NetAddress address;
        if (sockets::FromSocketAddress(a->ai_addr, a->ai_addrlen, address) && !visit(context, address)) break;
    }
    ::freeaddrinfo(list);
    return ResolveStatus::kResolved;
}

std::uint32_t InterfaceIndex(const char* name) { return name == nullptr ? 0 : ::if_nametoindex(name); }

bool InterfaceIndexExists(std::uint32_t index) {
    char name[IF_NAMESIZE];
    return index != 0 && ::if_indextoname(index, name) != nullptr;
}

}  // namespace tavlen::platform
