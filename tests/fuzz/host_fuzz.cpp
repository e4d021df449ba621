// Fuzz target for the host text of LBL_ConnectEx. Any byte string: an IPv6
// address that the system's parser (inet_pton) takes must be read to the same
// bytes; an address we read must print and read back to the same bytes; a
// name we accept holds only the characters of host names and is no text that
// inet_aton reads as an IPv4 address.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "transport/host.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string copy(text);
    const auto ours = tavlen::ParseIpv6(text);

    unsigned char theirs[16];
    if (copy.size() == std::strlen(copy.c_str()) && inet_pton(AF_INET6, copy.c_str(), theirs) == 1) {
        Check(ours.has_value());
        Check(std::memcmp(ours->data(), theirs, 16) == 0);
    }
    if (ours) {
        char printed[INET6_ADDRSTRLEN];
        Check(inet_ntop(AF_INET6, ours->data(), printed, sizeof printed) != nullptr);
        const auto again = tavlen::ParseIpv6(printed);
        Check(again.has_value() && *again == *ours);
    }

    const auto parts = tavlen::ParseHost(text);
    if (parts && parts->kind == tavlen::HostParts::Kind::kName) {
        Check(!parts->name.empty() && parts->name.size() <= 254);
        for (char c : parts->name) {
            Check((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                  c == '.');
        }
        // A name is looked up only when the resolver would not read it as an
        // IPv4 address of its own (octal, hexadecimal, fewer parts).
        const std::string name(parts->name);
        in_addr address{};
        Check(inet_aton(name.c_str(), &address) == 0);
    }
    if (parts && parts->kind == tavlen::HostParts::Kind::kIpv6) Check(parts->zone.size() <= 64);
    return 0;
}
