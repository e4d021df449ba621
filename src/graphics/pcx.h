// The monochrome PCX files that the library writes: the 128-byte header and
// the run-length line encoder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavlen::pcx {

inline constexpr std::size_t kHeaderSize = 128;

// The two writers of PCX files differ in a few header fields and in which
// lone bytes the line encoder escapes.
inline constexpr std::uint8_t kVersionTextGraphic = 5;
inline constexpr std::uint8_t kVersionConvertedBmp = 2;
inline constexpr std::uint8_t kEscapeFromTextGraphic = 64;
inline constexpr std::uint8_t kEscapeFromConvertedBmp = 192;

struct HeaderFields {
    std::uint8_t version;
    std::uint32_t width;         // dots; Xmax is written as width - 1 in 16 bits
    std::uint32_t height;        // dots; Ymax is written as height - 1 in 16 bits
    std::uint16_t bytesPerLine;  // bytes of one line before encoding
    // 16 palette entries of R, G, B; all zero unless the writer has colours.
    std::uint8_t palette[48];
};

// Fills `out` with the header: one bit per pixel, one plane, run-length
// encoding, palette info 1, and every field not listed in `fields` zero.
void WriteHeader(std::uint8_t (&out)[kHeaderSize], const HeaderFields& fields);

// Run-length encodes one image line of `rowBytes` bytes (at least 1) into
// `destination`, which must hold 2 x rowBytes bytes. A run of 2 to 63 equal
// bytes becomes a count byte 0xC0 + n and the byte; a lone byte is written
// bare when it is below `escapeFrom`, else after the count byte 0xC1. Runs
// end with the line. Returns the number of bytes written; the byte after them
// may be overwritten too, always inside the 2 x rowBytes. With `flip` every
// byte of the line is taken as its value XOR flip (0xFF: the line inverted).
std::int32_t EncodeRow(std::uint8_t* destination, const std::uint8_t* source, std::int32_t rowBytes,
                       std::uint8_t escapeFrom, std::uint8_t flip = 0);

}  // namespace tavlen::pcx
