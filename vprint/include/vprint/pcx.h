// Reading the one-bit PCX files that the library stores in the printer
// (version 2 from converted BMP files, version 5 from TrueType text), both
// run-length encoded, one plane, 0 bits the dark dots.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vprint/bitmap.h"

namespace tavlen::vprint {

// The largest picture the decoder makes, in bytes of packed rows: a bigger
// window is refused rather than allocated.
inline constexpr std::uint64_t kMaxPictureBytes = 64ull << 20;

struct PcxResult {
    bool ok = false;
    Bitmap picture;  // 1 bits dark, whatever the file's polarity
    int version = 0;
    bool complete = false;  // false: the data ended early, the missing rows are light
    std::string error;      // why a file was refused
};

// Decodes a whole PCX file. Refuses (ok false, error set) what is not a
// one-bit, one-plane, run-length encoded file or is larger than
// kMaxPictureBytes; a short data part still gives a picture. Without
// `dots` the data is read through as well, but only the picture's size is
// given (its bits stay empty).
PcxResult DecodePcx(std::string_view file, bool dots = true);

// The bytes of the picture DecodePcx makes of `file` (0 when it refuses it).
std::uint64_t PcxPictureBytes(std::string_view file);

}  // namespace tavlen::vprint
