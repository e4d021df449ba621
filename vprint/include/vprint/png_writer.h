// PNG files of one-bit pictures: one pixel per dot, black dots on white,
// with a white margin around the picture. The files are one-bit greyscale
// PNGs whose image data is stored in uncompressed deflate blocks, so the
// writer needs no compression library on any platform, and a file's size
// is known before it is written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "vprint/bitmap.h"

namespace tavlen::vprint {

// The whole PNG file for `picture` with `margin` white dots on every side.
std::string EncodePng(const BitmapView& picture, std::uint32_t margin = 0);

// The same file handed to `sink` in pieces of at most 64 KiB, so that no
// more than that is held; false as soon as the sink returns false.
bool EncodePng(const BitmapView& picture, std::uint32_t margin, const std::function<bool(std::string_view)>& sink);

// The size of the file for a picture of width x height dots.
std::uint64_t PngFileSize(std::uint32_t width, std::uint32_t height, std::uint32_t margin);

// Writes EncodePng's file to `path`; false with `error` set when it cannot.
bool WritePng(const std::string& path, const BitmapView& picture, std::uint32_t margin, std::string& error);

}  // namespace tavlen::vprint
