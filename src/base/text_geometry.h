// The geometry of text turned on the host: where the text bitmap lies on the
// label and where each dot of the unturned text lands. Pure and
// platform-free: the core and the font backends both use it.
#pragma once

#include <cstdint>

#include "base/bitmap.h"

namespace tavlen::textgfx {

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

// The text graphic is a Bitmap of the layout's width x height with rows of
// width / 8 bytes (the width is a multiple of 16), in which 0 is dark.

// Darkens the dot on which the dot (u, v) of the unturned text lands, u
// along the line and v across it from the text's top-left corner, when the
// text is turned by `escapement` with that corner at (tx, ty). Dots outside
// the bitmap are dropped.
void DarkenTurned(Bitmap& bitmap, std::int32_t escapement, std::int32_t tx, std::int32_t ty, std::int32_t u,
                  std::int32_t v);

// Darkens, as DarkenTurned does each, the dots of a row of `dots` one-bit
// dots (`row`: leftmost dot in the most significant bit, 1 = ink) that
// starts at (u, v) of the unturned text. Dots before the text's box (u or v
// below 0) and beyond INT32_MAX are dropped. Unturned rows are written a
// byte at a time.
void DarkenRow(Bitmap& bitmap, std::int32_t escapement, std::int32_t tx, std::int32_t ty, std::int64_t u,
               std::int64_t v, const std::uint8_t* row, std::int32_t dots);

}  // namespace tavlen::textgfx
