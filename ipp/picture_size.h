// The pixel size of a PNG or JPEG file from its header, so that a picture
// can be placed on the label before the library draws it.
#pragma once

#include <cstdint>
#include <string>

namespace tavlen_ipp {

// True with width and height for a PNG (IHDR) or JPEG (the first start of
// frame) file; false for anything else, also a header that names a side of 0.
bool PictureSize(const std::string& path, std::int32_t& width, std::int32_t& height);
// The same for bytes already read (at most the start of the file).
bool PictureSizeOf(const std::string& bytes, std::int32_t& width, std::int32_t& height);

}  // namespace tavlen_ipp
