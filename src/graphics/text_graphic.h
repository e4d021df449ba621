// Text rendered on the host in an installed font and stored in the printer
// as a PCX graphic: the geometry of the turned text bitmap and the step that
// writes the bitmap as a PCX file and stores it.
#pragma once

#include <cstdint>

#include "base/codes.h"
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

// The longest side of a text bitmap: the PCX window holds 16-bit coordinates.
inline constexpr std::int32_t kMaxSide = 65536;
// An encoded row of the PCX file may take at most this many bytes.
inline constexpr std::int32_t kMaxEncodedRow = 1024;

// v rounded up to a multiple of 16 (division truncating toward zero, so
// every v below 1 gives 0 or less).
inline std::int64_t RoundUp16(std::int64_t v) { return ((v + 15) / 16) * 16; }

// The font's escapement for `orientation` 1 to 8, in tenths of a degree
// counter-clockwise; 0 for any other value.
std::int32_t EscapementFor(std::int32_t orientation);

// Where the text goes: the bitmap of width x height dots, the point (tx, ty)
// of the bitmap at which the turned text's reference corner lies, and the
// label position (gx, gy) at which the graphic is placed.
struct Layout {
    std::int32_t escapement;
    std::int32_t width;
    std::int32_t height;
    std::int32_t tx;
    std::int32_t ty;
    std::int32_t gx;
    std::int32_t gy;
};

// Lays out text of the unturned extent cx x cy at label position (x, y).
// Orientations 1 to 4 put the text's top-left corner (before the turn) on
// (x, y), cutting off what would lie before the label's origin; 5 to 8 put
// the centre of the rounded text box there, moved right or down to start at
// the edge. False when there is nothing to draw (see kNothingToDraw).
bool ComputeLayout(std::int32_t orientation, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy,
                   Layout& out);

// A one-bit bitmap in the text-graphic layout: rows top first, width / 8
// bytes each, leftmost dot in the most significant bit, 0 = dark.
struct Bitmap {
    std::uint8_t* bits;
    std::int32_t width;
    std::int32_t height;
};

// Darkens the dot on which the dot (u, v) of the unturned text lands, u
// along the line and v across it from the text's top-left corner, when the
// text is turned by `escapement` with that corner at (tx, ty). Dots outside
// the bitmap are dropped.
void DarkenTurned(Bitmap& bitmap, std::int32_t escapement, std::int32_t tx, std::int32_t ty, std::int32_t u,
                  std::int32_t v);

// Writes the bitmap as a scratch PCX file next to the caller (the current
// directory), deletes the graphic `graphicName` from the printer, stores the
// file under that name and removes the file. Returns 0 or the code, which is
// also the last error.
std::int32_t StoreTextGraphic(const Bitmap& bitmap, const tavlen_char16* graphicName);

}  // namespace tavlen::textgfx
