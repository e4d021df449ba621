/*
 * Works out the bitmap and label position for text turned in quarter steps, then darkens the
 * text's dots in that bitmap. The layout yields an escapement and a corner (tx, ty), and the
 * drawing functions need both from the same layout. Turned rows go dot by dot through one mapping,
 * while unturned rows are shifted and cleared bytewise. Writes are checked against the bitmap,
 * because a layout cut at the label's edge leaves dots outside it.
 */
#include "base/text_geometry.h"

namespace tavlen::textgfx {

std::int32_t EscapementFor(std::int32_t orientation) {
    switch (orientation) {
        case 2:
        case 6: return 2700;
        case 3:
        case 7: return 1800;
        case 4:
        case 8: return 900;
        default: return 0;
    }
}

bool ComputeLayout(std::int32_t orientation, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy,
                   Layout& out) {
    if (orientation < 1 || orientation > 8 || cx <= 0 || cy <= 0) return false;
    const std::int64_t W = RoundUp16(cx);
    const std::int64_t H = RoundUp16(cy);
    if (W > kMaxSide || H > kMaxSide) return false;
    const bool across = orientation % 2 == 0;  // 2, 4, 6, 8: turned a quarter
    std::int64_t w = across ? H : W;
    std::int64_t h = across ? W : H;
    std::int64_t tx = 0, ty = 0;
    // For an extent of 100 x 20, W is 112 and H is 32: orientation 2 gives a 32 x 112 bitmap with
    // its corner at (32, 0).
    switch (orientation) {
        case 2:
        case 6: tx = H; break;
        case 3:
        case 7:
            tx = W;
            ty = H;
            break;
        case 4:
        case 8: ty = W; break;
        default: break;
    }
    std::int64_t gx = x, gy = y;
    if (orientation <= 4) {
        // The turned text extends left of x (2, 3) or above y (3, 4).
        if (orientation == 2 || orientation == 3) {
            gx = static_cast<std::int64_t>(x) - tx;
            // Keeps only the columns between the label's edge and x. With tx = 32 and x = 10 the
            // bitmap shrinks to 16 dots wide and the corner moves to column 10. As tx is a
            // multiple of 16, the rounded width never exceeds the old one.
            if (gx < 0) {
                gx = 0;
                w = RoundUp16(x);
                tx = x;
            }
        }
        if (orientation == 3 || orientation == 4) {
            gy = static_cast<std::int64_t>(y) - ty;
            if (gy < 0) {
                gy = 0;
                h = RoundUp16(y);
                ty = y;
            }
        }
    } else {
        // tx and ty stay as they are here, because the whole box is shifted and nothing is cut.
        gx = static_cast<std::int64_t>(x) - w / 2;
        gy = static_cast<std::int64_t>(y) - h / 2;
        if (gx < 0) gx = 0;
        if (gy < 0) gy = 0;
    }
    // The cuts above can leave no room at all, as with orientation 2 at x = 0.
    if (w <= 0 || h <= 0) return false;
    out = Layout{EscapementFor(orientation),    static_cast<std::int32_t>(w),  static_cast<std::int32_t>(h),
                 static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty), static_cast<std::int32_t>(gx),
                 static_cast<std::int32_t>(gy)};
    return true;
}

namespace {

// The clockwise quarter turns of an escapement (counter-clockwise tenths of
// a degree): 2700 one (the line reads downward), 1800 two, 900 three (the
// line reads upward).
std::uint32_t QuarterTurnsOf(std::int32_t escapement) {
    switch (escapement) {
        case 2700: return 1;
        case 1800: return 2;
        case 900: return 3;
        default: return 0;
    }
}

}  // namespace

void DarkenTurned(Bitmap& bitmap, std::int32_t escapement, std::int32_t tx, std::int32_t ty, std::int32_t u,
                  std::int32_t v) {
    const DotPlace p = TurnedAboutCorner(QuarterTurnsOf(escapement), u, v);
    const std::int64_t px = tx + p.x, py = ty + p.y;
    if (px < 0 || py < 0 || px >= bitmap.width() || py >= bitmap.height()) return;
    bitmap.Clear(static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py));
}

void DarkenRow(Bitmap& bitmap, std::int32_t escapement, std::int32_t tx, std::int32_t ty, std::int64_t u,
               std::int64_t v, const std::uint8_t* row, std::int32_t dots) {
    constexpr std::int64_t kLast = 0x7FFFFFFF;
    if (v < 0 || v > kLast || dots <= 0) return;
    const std::int64_t first = u < 0 ? -u : 0;  // the first dot inside the box
    // These must be the escapements QuarterTurnsOf knows; both places treat any other value as
    // unturned.
    if (escapement == 900 || escapement == 1800 || escapement == 2700) {
        // The bounds keep u + i between 0 and INT32_MAX, so the narrowing casts below lose
        // nothing.
        for (std::int64_t i = first; i < dots && u + i <= kLast; ++i) {
            if ((row[i / 8] & (0x80u >> (i % 8))) != 0) {
                DarkenTurned(bitmap, escapement, tx, ty, static_cast<std::int32_t>(u + i),
                             static_cast<std::int32_t>(v));
            }
        }
        return;
    }
    // Unturned: each byte of the row lands on one or two bytes of the
    // bitmap's row. Dots beyond INT32_MAX lie beyond any bitmap.
    const std::int64_t py = static_cast<std::int64_t>(ty) + v;
    if (py < 0 || py >= bitmap.height()) return;
    const std::int64_t rowBytes = bitmap.width() / 8;
    std::uint8_t* line = bitmap.Row(static_cast<std::uint32_t>(py));
    for (std::int64_t lo = 0; lo < dots; lo += 8) {
        std::uint32_t dark = row[lo / 8];
        // Skipping bytes that lie wholly before the box also keeps the next shift between 1 and 7.
        if (lo + 8 <= first) continue;
        if (lo < first) dark &= 0xFFu >> (first - lo);
        // With 10 dots, the byte at lo = 8 is masked with 0xC0 and keeps two dots, so padding bits
        // in the row are never drawn.
        if (lo + 8 > dots) dark &= (0xFFu << (lo + 8 - dots)) & 0xFFu;
        if (dark == 0) continue;
        const std::int64_t px = static_cast<std::int64_t>(tx) + u + lo;  // where the byte's first dot lands
        // Rounds down where plain division would round toward zero, so that shift stays between 0
        // and 7. For px = -3, at is -1 and shift is 5: three dots fall off the left edge and the
        // other five land in byte 0.
        const std::int64_t at = px >= 0 ? px / 8 : -((-px + 7) / 8);
        const std::int64_t shift = px - at * 8;
        if (at >= 0 && at < rowBytes) line[at] &= static_cast<std::uint8_t>(~(dark >> shift));
        if (shift != 0 && at + 1 >= 0 && at + 1 < rowBytes) {
            line[at + 1] &= static_cast<std::uint8_t>(~(dark << (8 - shift)));
        }
    }
}

}  // namespace tavlen::textgfx
