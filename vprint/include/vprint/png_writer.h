// PNG files of one-bit pictures: one pixel per dot, black dots on white,
// with a white margin around the picture. The files are one-bit greyscale
// PNGs whose image data is stored in uncompressed deflate blocks, so the
// writer needs no compression library on any platform.
#pragma once

#include <cstdint>
#include <string>

#include "vprint/bitmap.h"

namespace tavlen::vprint {

// The whole PNG file for `picture` with `margin` white dots on every side.
std::string EncodePng(const Bitmap& picture, std::uint32_t margin = 0);

// Writes EncodePng's file to `path`; false with `error` set when it cannot.
bool WritePng(const std::string& path, const Bitmap& picture, std::uint32_t margin, std::string& error);

}  // namespace tavlen::vprint
