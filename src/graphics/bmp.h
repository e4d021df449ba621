// BMP files read into one-bit images, and those images written as PCX files
// for the printer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bitmap.h"
#include "base/codes.h"

namespace tavlen::bmp {

// Codes of the conversion, which the BMP download call reports as they are.
inline constexpr const char* kCall = "LBL_BmpGraphicsDownload";
inline constexpr std::int32_t kNoMemory = codes::Of(kCall, codes::Role::kNoMemory);
// Not an image the converter takes.
inline constexpr std::int32_t kUnsupported = codes::Of(kCall, codes::Role::kUnsupported);
// The converted file cannot be written.
inline constexpr std::int32_t kWriteFailed = codes::Of(kCall, codes::Role::kWriteFailed);
// The BMP cannot be opened or read.
inline constexpr std::int32_t kReadFailed = codes::Of(kCall, codes::Role::kReadError);

// The longest side the converter takes: the PCX window holds 16-bit
// coordinates.
inline constexpr std::int32_t kMaxSide = 65536;

// Where a BMP file is read from.
class Source {
public:
    virtual ~Source() = default;
    // Reads up to `capacity` bytes from `offset`; returns the count read (0
    // at or past the end; a count below capacity may come anywhere) or -1
    // when the read fails.
    virtual std::int64_t Read(std::uint64_t offset, std::uint8_t* out, std::uint32_t capacity) = 0;
};

// Where a PCX file is written to.
class Sink {
public:
    virtual ~Sink() = default;
    // Appends all `count` bytes; false when they cannot be written.
    virtual bool Write(const std::uint8_t* bytes, std::size_t count) = 0;
};

// The converted image: a one-bit bitmap from the process heap, rows from
// the top of whole 32-dot words, the leftmost dot in the most significant
// bit.
using Image = Bitmap;

// A BMP turned into what the PCX file carries.
struct Converted {
    Image image;
    // The bits are flipped on the way out, so that 0 is a dark dot.
    bool invert = false;
    // The PCX palette: the BMP's two palette entries as R, G, B, swapped.
    std::uint8_t palette[48] = {};
};

// Reads an uncompressed BMP of 1 or 24 bits per pixel, bottom-up or
// top-down, with an info header of 40 bytes or more, sides of 1 to kMaxSide
// dots, and turns it by `rotation` quarter turns clockwise (1 to 3; other
// values leave it as it is). A file that lacks more than its last row is
// damaged (kUnsupported, found before the image is made); what a short
// file lacks of its last row is light. 24-bit
// pixels are dark below a luminance of 128. Returns 0, kUnsupported,
// kReadFailed or kNoMemory.
std::int32_t ReadBmp(Source& source, std::uint32_t rotation, Converted& out);

// Writes the image as a PCX file (the converted-BMP header, lines encoded
// with the standard escape). Returns 0, kNoMemory or kWriteFailed.
std::int32_t WritePcx(const Converted& converted, Sink& sink);

// Writes the image turned by `rotation` quarter turns clockwise (1 to 3;
// other values leave it as it is) as a PCX file: the same file as WritePcx
// of the image ReadBmp turns, made without a turned copy of the image.
// Returns 0, kNoMemory or kWriteFailed.
std::int32_t WriteTurnedPcx(const Converted& converted, std::uint32_t rotation, Sink& sink);

}  // namespace tavlen::bmp
