// Codes of the picture calls (LBL_DrawImage, LBL_ImageDownload, and
// LBL_DrawPixels, LBL_PixelsDownload for pictures in memory), taken from the
// table of codes, which holds their texts. The drawing and the storing call
// share every code but the not-open one and the name's; the calls for memory
// give the file calls' numbers for the same reasons; the send-failed codes
// are those of the binary graphics calls that carry the bitmap.
#pragma once

#include <cstdint>

#include "base/codes.h"

namespace tavlen::picture {

using codes::Of;
using codes::Role;

inline constexpr std::int32_t kDrawNotOpen = Of("LBL_DrawImage", Role::kNotOpen);
inline constexpr std::int32_t kDownloadNotOpen = Of("LBL_ImageDownload", Role::kNotOpen);
inline constexpr std::int32_t kNullArgument = Of("LBL_ImageDownload", Role::kRefused);
inline constexpr std::int32_t kBadName = Of("LBL_ImageDownload", Role::kBadName);
inline constexpr std::int32_t kCannotOpen = Of("LBL_DrawImage", Role::kCannotOpen);
inline constexpr std::int32_t kNotPicture = Of("LBL_DrawImage", Role::kNotPicture);
inline constexpr std::int32_t kDamaged = Of("LBL_DrawImage", Role::kDamaged);
inline constexpr std::int32_t kPictureTooLarge = Of("LBL_DrawImage", Role::kPictureTooLarge);
inline constexpr std::int32_t kResultTooLarge = Of("LBL_DrawImage", Role::kResultTooLarge);
inline constexpr std::int32_t kBadSize = Of("LBL_DrawImage", Role::kBadSize);
inline constexpr std::int32_t kBadRotation = Of("LBL_DrawImage", Role::kBadRotation);
inline constexpr std::int32_t kBadMode = Of("LBL_DrawImage", Role::kBadMode);
inline constexpr std::int32_t kNoMemory = Of("LBL_DrawImage", Role::kNoMemory);
inline constexpr std::int32_t kBadLayout = Of("LBL_DrawPixels", Role::kBadLayout);
inline constexpr std::int32_t kBadFormat = Of("LBL_DrawPixels", Role::kUnsupported);

// Both calls give the same number for the same reason.
static_assert(Of("LBL_ImageDownload", Role::kRefused) == Of("LBL_DrawImage", Role::kRefused) &&
              Of("LBL_ImageDownload", Role::kCannotOpen) == kCannotOpen &&
              Of("LBL_ImageDownload", Role::kNotPicture) == kNotPicture &&
              Of("LBL_ImageDownload", Role::kDamaged) == kDamaged &&
              Of("LBL_ImageDownload", Role::kPictureTooLarge) == kPictureTooLarge &&
              Of("LBL_ImageDownload", Role::kResultTooLarge) == kResultTooLarge &&
              Of("LBL_ImageDownload", Role::kBadSize) == kBadSize &&
              Of("LBL_ImageDownload", Role::kBadRotation) == kBadRotation &&
              Of("LBL_ImageDownload", Role::kBadMode) == kBadMode &&
              Of("LBL_ImageDownload", Role::kNoMemory) == kNoMemory);
// The size call: the same numbers as the drawing call.
static_assert(Of("LBL_GetImageSize", Role::kRefused) == kNullArgument &&
              Of("LBL_GetImageSize", Role::kCannotOpen) == kCannotOpen &&
              Of("LBL_GetImageSize", Role::kNotPicture) == kNotPicture &&
              Of("LBL_GetImageSize", Role::kDamaged) == kDamaged &&
              Of("LBL_GetImageSize", Role::kNoMemory) == kNoMemory);
// The calls for memory: the same numbers as the file calls.
static_assert(Of("LBL_DrawPixels", Role::kNotOpen) == kDrawNotOpen &&
              Of("LBL_PixelsDownload", Role::kNotOpen) == kDownloadNotOpen &&
              Of("LBL_DrawPixels", Role::kRefused) == kNullArgument &&
              Of("LBL_PixelsDownload", Role::kRefused) == kNullArgument &&
              Of("LBL_PixelsDownload", Role::kBadName) == kBadName &&
              Of("LBL_PixelsDownload", Role::kBadLayout) == kBadLayout &&
              Of("LBL_PixelsDownload", Role::kUnsupported) == kBadFormat);
static_assert(Of("LBL_DrawPixels", Role::kPictureTooLarge) == kPictureTooLarge &&
              Of("LBL_PixelsDownload", Role::kPictureTooLarge) == kPictureTooLarge &&
              Of("LBL_DrawPixels", Role::kResultTooLarge) == kResultTooLarge &&
              Of("LBL_PixelsDownload", Role::kResultTooLarge) == kResultTooLarge &&
              Of("LBL_DrawPixels", Role::kBadSize) == kBadSize &&
              Of("LBL_PixelsDownload", Role::kBadSize) == kBadSize &&
              Of("LBL_DrawPixels", Role::kBadRotation) == kBadRotation &&
              Of("LBL_PixelsDownload", Role::kBadRotation) == kBadRotation &&
              Of("LBL_DrawPixels", Role::kBadMode) == kBadMode &&
              Of("LBL_PixelsDownload", Role::kBadMode) == kBadMode &&
              Of("LBL_DrawPixels", Role::kNoMemory) == kNoMemory &&
              Of("LBL_PixelsDownload", Role::kNoMemory) == kNoMemory);
// The bitmap goes out through the binary graphics calls, whose codes these
// calls report as they are.
static_assert(Of("LBL_DrawImage", Role::kHeaderFailed) == Of("LBL_DrawBinGraphics", Role::kHeaderFailed) &&
              Of("LBL_DrawImage", Role::kDataFailed) == Of("LBL_DrawBinGraphics", Role::kDataFailed) &&
              Of("LBL_DrawPixels", Role::kHeaderFailed) == Of("LBL_DrawBinGraphics", Role::kHeaderFailed) &&
              Of("LBL_DrawPixels", Role::kDataFailed) == Of("LBL_DrawBinGraphics", Role::kDataFailed));
static_assert(Of("LBL_ImageDownload", Role::kStepSendFailed) == Of("LBL_BinGraphicsDel", Role::kSendFailed) &&
              Of("LBL_ImageDownload", Role::kStepNoMemory) == Of("LBL_BinGraphicsDel", Role::kNoMemory) &&
              Of("LBL_ImageDownload", Role::kStep2HeaderFailed) == Of("LBL_BinGraphicsDownload", Role::kHeaderFailed) &&
              Of("LBL_ImageDownload", Role::kStep2DataFailed) == Of("LBL_BinGraphicsDownload", Role::kDataFailed) &&
              Of("LBL_ImageDownload", Role::kStep2NoMemory) == Of("LBL_BinGraphicsDownload", Role::kNoMemory));
static_assert(Of("LBL_PixelsDownload", Role::kStepSendFailed) == Of("LBL_BinGraphicsDel", Role::kSendFailed) &&
              Of("LBL_PixelsDownload", Role::kStepNoMemory) == Of("LBL_BinGraphicsDel", Role::kNoMemory) &&
              Of("LBL_PixelsDownload", Role::kStep2HeaderFailed) ==
                  Of("LBL_BinGraphicsDownload", Role::kHeaderFailed) &&
              Of("LBL_PixelsDownload", Role::kStep2DataFailed) == Of("LBL_BinGraphicsDownload", Role::kDataFailed) &&
              Of("LBL_PixelsDownload", Role::kStep2NoMemory) == Of("LBL_BinGraphicsDownload", Role::kNoMemory));

// Limits. A decoded picture holds at most kMaxPicturePixels pixels and
// kMaxPictureSide pixels a side; the result at most kMaxDots dots a side.
// Sizes are tested before any pixel memory is taken.
inline constexpr std::uint64_t kMaxPicturePixels = 100000000;
inline constexpr std::uint32_t kMaxPictureSide = 65535;
inline constexpr std::uint32_t kMaxDots = 65535;

}  // namespace tavlen::picture
