// Host texts that LBL_ConnectEx takes: a host name, an IPv4 address, or an
// IPv6 address, bare or in brackets, with an optional zone.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tavlen {

// Reads an IPv6 address in the usual text form: eight groups of one to four
// hexadecimal digits joined by colons, one run of zero groups written "::",
// and optionally the last two groups as a dotted IPv4 address (four decimal
// numbers 0 to 255, as ParseIpv4 reads them). Nothing before or after, no
// zone. Returns the 16 bytes in network order.
std::optional<std::array<std::uint8_t, 16>> ParseIpv6(std::string_view text);

struct HostParts {
    enum class Kind { kIpv4, kIpv6, kName };
    Kind kind = Kind::kName;
    std::array<std::uint8_t, 16> bytes{};  // kIpv4: the first 4; kIpv6: all
    std::string_view zone;                 // kIpv6 only; empty for none
    std::string_view name;                 // kName: the name to look up
};

// Splits a host text into what it names; nothing when it is none of:
//  - an IPv6 address, bare ("fe80::1%eth0") or in brackets ("[::1]",
//    "[fe80::1%25eth0]": in brackets a zone written "%25" as in a URL has
//    that prefix dropped, so "[::1%25]" has an empty zone and is refused); a
//    zone is 1 to 64 letters, digits, '-', '_' or '.';
//  - an IPv4 address as ParseIpv4 reads it. Any other text of only digits
//    and dots is refused, never looked up, and so is a text whose every
//    label is a number in the forms resolvers read as an address (octal,
//    "0x" hexadecimal: "0x7f.0.0.1", "0x7f000001", "0x7f.1"), so none of
//    them reach a resolver that would read them its own way;
//  - a host name of at most 253 characters: labels of 1 to 63 letters,
//    digits, '-' or '_' that neither start nor end with '-', joined by single
//    dots, with one final dot allowed.
std::optional<HostParts> ParseHost(std::string_view text);

// A zone written as a decimal number (an interface index, 1 to 2^32 - 1);
// nothing for any other text.
std::optional<std::uint32_t> NumericZone(std::string_view zone);

}  // namespace tavlen
