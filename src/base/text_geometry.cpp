/*
 * Works out where turned text lies on a label and turns its single dots. ComputeLayout rounds the
 * unturned extent up to multiples of 16, swaps the sides for quarter turns, and derives the
 * reference corner and the label position. DarkenTurned maps a dot by an angle and a corner, so
 * its escapement, tx and ty must come from the same layout. Where ComputeLayout cuts text off at
 * the label's origin, it only moves the corner; the bounds test in DarkenTurned drops the dots.
 */
#include "base/text_geometry.h"

namespace tavlen::textgfx {

std::int32_t EscapementFor(std::int32_t orientation) {
    // Orientations 5 to 8 repeat the angles of 1 to 4 and differ only in placement, which
    // ComputeLayout handles.
    switch (orientation) {
        case 2:
        case 6:
            return 2700;
        case 3:
        case 7:
            return 1800;
        case 4:
        case 8:
            return 900;
        default:
            return 0;
    }
}

bool ComputeLayout(std::int32_t orientation, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy,
                   Layout& out) {
    if (orientation < 1 || orientation > 8 || cx <= 0 || cy <= 0) return false;
    const std::int64_t W = RoundUp16(cx);
    const std::int64_t H = RoundUp16(cy);
    if (W > kMaxSide || H > kMaxSide) return false;
    const bool across = orientation % 2 == 0;  // 2, 4, 6, 8: turned a quarter
    // For an extent of 100 x 30, W is 112 and H is 32, so orientation 2 gets a bitmap of 32 x 112
    // with its corner at tx = 32.
    std::int64_t w = across ? H : W;
    std::int64_t h = across ? W : H;
    std::int64_t tx = 0, ty = 0;
    switch (orientation) {
        case 2:
        case 6:
            tx = H;
            break;
        case 3:
        case 7:
            tx = W;
            ty = H;
            break;
        case 4:
        case 8:
            ty = W;
            break;
        default:
            break;
    }
    std::int64_t gx = x, gy = y;
    if (orientation <= 4) {
        // The turned text extends left of x (2, 3) or above y (3, 4).
        if (orientation == 2 || orientation == 3) {
            gx = static_cast<std::int64_t>(x) - tx;
            // Keeps gx + tx equal to x while cutting. With x = 20 and H = 48, gx would be -28;
            // instead gx is 0, w is 32 and tx is 20, so dots with v of 20 or more fall left of the
            // bitmap.
            if (gx < 0) {
                gx = 0;
                w = RoundUp16(x);
                tx = x;
            }
        }
        // Orientation 3 passes through both blocks, and each axis is cut on its own.
        if (orientation == 3 || orientation == 4) {
            gy = static_cast<std::int64_t>(y) - ty;
            if (gy < 0) {
                gy = 0;
                h = RoundUp16(y);
                ty = y;
            }
        }
    } else {
        // Here the box is shifted, not cut, so w, h and the corner stay unchanged: x = 10 with w =
        // 112 gives -46, then 0.
        gx = static_cast<std::int64_t>(x) - w / 2;
        gy = static_cast<std::int64_t>(y) - h / 2;
        if (gx < 0) gx = 0;
        if (gy < 0) gy = 0;
    }
    // Cutting leaves no width or height when x or y is zero or negative, as RoundUp16 then gives 0
    // or less.
    if (w <= 0 || h <= 0) return false;
    out = Layout{EscapementFor(orientation),
                 static_cast<std::int32_t>(w),
                 static_cast<std::int32_t>(h),
                 static_cast<std::int32_t>(tx),
                 static_cast<std::int32_t>(ty),
                 static_cast<std::int32_t>(gx),
                 static_cast<std::int32_t>(gy)};
    return true;
}

void DarkenTurned(Bitmap& bitmap, std::int32_t escapement, std::int32_t tx, std::int32_t ty, std::int32_t u,
                  std::int32_t v) {
    // 64-bit sums keep extreme coordinates from overflowing before the bounds test.
    std::int64_t px = 0, py = 0;
    switch (escapement) {
        case 2700:  // a quarter turn clockwise: the line reads downward
            // The corner is an edge, not a dot, hence the -1: with tx = 32, v = 0 lands in column
            // 31.
            px = static_cast<std::int64_t>(tx) - 1 - v;
            py = static_cast<std::int64_t>(ty) + u;
            break;
        case 1800:
            px = static_cast<std::int64_t>(tx) - 1 - u;
            py = static_cast<std::int64_t>(ty) - 1 - v;
            break;
        case 900:  // a quarter turn counter-clockwise: the line reads upward
            px = static_cast<std::int64_t>(tx) + v;
            py = static_cast<std::int64_t>(ty) - 1 - u;
            break;
        default:
            px = static_cast<std::int64_t>(tx) + u;
            py = static_cast<std::int64_t>(ty) + v;
            break;
    }
    if (px < 0 || py < 0 || px >= bitmap.width || py >= bitmap.height) return;
    // Exact only for widths that are multiples of 8, which the rounding in ComputeLayout ensures.
    const std::size_t rowBytes = static_cast<std::size_t>(bitmap.width) / 8;
    // Clears one bit and leaves its neighbours alone, so darkening a dot twice does no harm. px =
    // 10 is mask 0x20 in byte 1.
    bitmap.bits[static_cast<std::size_t>(py) * rowBytes + static_cast<std::size_t>(px) / 8] &=
        static_cast<std::uint8_t>(~(0x80u >> (px % 8)));
}

}  // namespace tavlen::textgfx
