// IPv4 addresses given as text by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavlen {

// Reads an IPv4 address written as exactly four decimal numbers from 0 to
// 255, each of one to three digits (leading zeros count as decimal), joined
// by single dots, with nothing before or after. Returns it in host byte order
// (127.0.0.1 is 0x7F000001); nothing for any other text, and for 0.0.0.0 and
// 255.255.255.255, which name no printer.
std::optional<std::uint32_t> ParseIpv4(std::string_view text);

}  // namespace tavlen
