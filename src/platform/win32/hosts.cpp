// Windows backend: host name lookup and interface names.
#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include "platform/platform.h"
#include "platform/socket_address.h"

namespace tavlen::platform {

ResolveStatus ResolveHost(const char* name, AddressVisitor visit, void* context) {
    // The lookup runs on a thread of its own, possibly after the caller
    // stopped the socket library: it holds a start of its own.
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return ResolveStatus::kFailed;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    const int error = getaddrinfo(name, nullptr, &hints, &list);
    ResolveStatus status = ResolveStatus::kFailed;
    if (error == 0) {
        for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
            NetAddress address;
            if (sockets::FromSocketAddress(a->ai_addr, a->ai_addrlen, address) && !visit(context, address)) break;
        }
        freeaddrinfo(list);
        status = ResolveStatus::kResolved;
    } else if (error == WSAHOST_NOT_FOUND || error == WSATRY_AGAIN || error == WSANO_RECOVERY || error == WSANO_DATA) {
        status = ResolveStatus::kNotFound;
    }
    WSACleanup();
    return status;
}

std::uint32_t InterfaceIndex(const char* name) {
    if (name == nullptr) return 0;
    NET_LUID luid{};
    if (ConvertInterfaceNameToLuidA(name, &luid) != NO_ERROR) return 0;
    NET_IFINDEX index = 0;
    if (ConvertInterfaceLuidToIndex(&luid, &index) != NO_ERROR) return 0;
    return index;
}

bool InterfaceIndexExists(std::uint32_t index) {
    NET_LUID luid{};
    return index != 0 && ConvertInterfaceIndexToLuid(index, &luid) == NO_ERROR;
}

}  // namespace tavlen::platform
