// Codes of the picture calls (LBL_DrawImage, LBL_ImageDownload), each with
// its text. The send-failed codes are those of the binary graphics calls
// that carry the bitmap.
#pragma once

#include <cstdint>

namespace tavlen::picture {

inline constexpr std::int32_t kDrawNotOpen = -4200;
inline constexpr std::int32_t kDownloadNotOpen = -4201;
inline constexpr std::int32_t kNullArgument = -4202;
inline constexpr std::int32_t kBadName = -4203;
inline constexpr std::int32_t kCannotOpen = -4204;
inline constexpr std::int32_t kNotPicture = -4205;
inline constexpr std::int32_t kDamaged = -4206;
inline constexpr std::int32_t kPictureTooLarge = -4207;
inline constexpr std::int32_t kResultTooLarge = -4208;
inline constexpr std::int32_t kBadSize = -4209;
inline constexpr std::int32_t kBadRotation = -4210;
inline constexpr std::int32_t kBadMode = -4211;
inline constexpr std::int32_t kNoMemory = -4212;

// Limits. A decoded picture holds at most kMaxPicturePixels pixels and
// kMaxPictureSide pixels a side; the result at most kMaxDots dots a side.
// Sizes are tested before any pixel memory is taken.
inline constexpr std::uint64_t kMaxPicturePixels = 100000000;
inline constexpr std::uint32_t kMaxPictureSide = 65535;
inline constexpr std::uint32_t kMaxDots = 65535;

struct CodeText {
    std::int32_t code;
    const char* call;
    const char* text;
};

inline constexpr CodeText kCodeTexts[] = {
    {kDrawNotOpen, "LBL_DrawImage", "no connection is open"},
    {kDownloadNotOpen, "LBL_ImageDownload", "no connection is open"},
    {kNullArgument, "LBL_DrawImage, LBL_ImageDownload", "the path or the graphic name is null"},
    {kBadName, "LBL_ImageDownload", "the graphic name is not 1 to 16 bytes in the OEM code page"},
    {kCannotOpen, "LBL_DrawImage, LBL_ImageDownload",
     "the picture file is missing, not a regular file, or cannot be read"},
    {kNotPicture, "LBL_DrawImage, LBL_ImageDownload", "the file is not a picture this build can read"},
    {kDamaged, "LBL_DrawImage, LBL_ImageDownload", "the picture file is truncated or corrupt"},
    {kPictureTooLarge, "LBL_DrawImage, LBL_ImageDownload",
     "the picture has more than 100,000,000 pixels or a side above 65535 pixels"},
    {kResultTooLarge, "LBL_DrawImage, LBL_ImageDownload", "the result would have a side above 65535 dots"},
    {kBadSize, "LBL_DrawImage, LBL_ImageDownload", "widthDots or heightDots is negative"},
    {kBadRotation, "LBL_DrawImage, LBL_ImageDownload", "rotation is not 0 to 3"},
    {kBadMode, "LBL_DrawImage, LBL_ImageDownload", "mode is not -3 to 255"},
    {kNoMemory, "LBL_DrawImage, LBL_ImageDownload", "no memory for the picture or the result"},
};

}  // namespace tavlen::picture
