// The calls that ask the printer for an answer and read it back: status and
// RFID tag contents over a serial line, USB or the network.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavlen {

// Room the caller provides in a tag buffer; an answer fills at most one
// unit less, and a terminator follows it.
inline constexpr std::uint32_t kTagUnits = 1024;
// Bytes of one USB read and of the network answer buffer.
inline constexpr std::uint32_t kUsbReadSize = 1024;
inline constexpr std::uint32_t kNetworkAnswerSize = 1024;
// How long the USB read waits for the printer's answer.
inline constexpr std::uint32_t kUsbAnswerWaitMs = 2000;
// How long the network read waits for each further piece of the answer:
// 1 second and 800 microseconds.
inline constexpr std::uint32_t kNetworkAnswerWaitUs = 1000800;
// Units of the read pipe's path, terminator included.
inline constexpr std::size_t kPipePathUnits = 256;

// The decimal number that the first two characters of a status answer
// make: digits are read until the first other byte; none gives 0.
std::int32_t StatusNumber(const std::uint8_t answer[4]);

// Receives what the connected socket brings until it has been quiet for
// kNetworkAnswerWaitUs, the peer ends the connection or `size` - 1 bytes
// are in (the buffer stays NUL-terminated). Returns the bytes received.
std::uint32_t ReceiveNetworkAnswer(std::uint8_t* buffer, std::uint32_t size);

}  // namespace tavlen
