// Text rendered on the host in an installed font and stored in the printer
// as a PCX graphic: the call's codes and the step that writes the bitmap as a
// PCX file and stores it.
#pragma once

#include <cstdint>

#include "base/codes.h"
#include "base/text_geometry.h"
#include "tavlen.h"

namespace tavlen::textgfx {

// Codes of LBL_DrawTextTrueTypeW.
inline constexpr const char* kCall = "LBL_DrawTextTrueTypeW";
inline constexpr std::int32_t kNotOpen = codes::Of(kCall, codes::Role::kNotOpen);
// No display or memory device context.
inline constexpr std::int32_t kNoDeviceContext = codes::Of(kCall, codes::Role::kNoDeviceContext);
inline constexpr std::int32_t kNoBitmapMemory = codes::Of(kCall, codes::Role::kNoBitmapMemory);
// Nothing to draw: no face name or text, an empty text, an orientation
// outside 1 to 8, an empty extent, a bitmap clipped away before the label's
// origin or one whose side exceeds kMaxSide.
inline constexpr std::int32_t kNothingToDraw = codes::Of(kCall, codes::Role::kNothingToDraw);
// The scratch file cannot be created or written.
inline constexpr std::int32_t kCannotCreateFile = codes::Of(kCall, codes::Role::kWriteFailed);
inline constexpr std::int32_t kNoLineMemory = codes::Of(kCall, codes::Role::kNoLineMemory);
inline constexpr std::int32_t kRowTooLong = codes::Of(kCall, codes::Role::kRowTooLong);

// Writes the bitmap as a scratch PCX file next to the caller (the current
// directory), deletes the graphic `graphicName` from the printer, stores the
// file under that name and removes the file. Returns 0 or the code, which is
// also the last error.
std::int32_t StoreTextGraphic(const Bitmap& bitmap, const tavlen_char16* graphicName);

}  // namespace tavlen::textgfx
