// The TCP connection to a network printer (LBL_Connect, LBL_CloseConnect).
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

// Closes the socket and stops the socket library, as far as they exist.
void ReleaseNetwork();
// Closes the connection: socket, socket library and, unless a port still
// uses it, the command buffer.
void CloseNetwork();
// Every way out of a failed connect: nothing of the attempt stays open; the
// code is stored and returned.
std::int32_t ConnectFails(std::int32_t code);
// Once the socket in the connection record is connected: shares or makes
// the command buffer and marks the connection open. 0, or `noMemoryCode`
// through ConnectFails.
std::int32_t FinishConnect(std::int32_t noMemoryCode);

}  // namespace tavlen
