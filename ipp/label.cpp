// The label geometry and conversion choices of tavlen-ipp.
#include "label.h"

#include <cstdint>

#include "tavlen.h"

namespace tavlen_ipp {

// 2540 hundredths of a millimetre make an inch, and the added 1270 is half of that, so the
// division rounds: 5000 at 203 dpi is 399.6 and gives 400. The product is taken in 64 bits so that
// it can't overflow.
std::int32_t Dots(std::int32_t hundredthsMm, std::int32_t dpi) {
    const std::int64_t v = static_cast<std::int64_t>(hundredthsMm) * dpi;
    return static_cast<std::int32_t>((v + 1270) / 2540);
}

std::int32_t ConversionMode(Content content, Quality quality) {
    // Quality matters only for photos; other content gets the fixed threshold 128.
    if (content != Content::kPhoto) return 128;
    return quality == Quality::kDraft ? TAVLEN_IMAGE_ORDERED : TAVLEN_IMAGE_FLOYD_STEINBERG;
}

Placement Place(std::int32_t pw, std::int32_t ph, std::int32_t lw, std::int32_t lh, Scaling scaling) {
    // Sides below 1 would reach the divisions below, so the picture's size is handed back
    // uncentred.
    if (pw < 1 || ph < 1 || lw < 1 || lh < 1) return {0, 0, pw, ph};
    const bool larger = pw > lw || ph > lh;
    if (scaling == Scaling::kAuto || scaling == Scaling::kAutoFit) scaling = larger ? Scaling::kFit : Scaling::kNone;
    std::int64_t w = pw, h = ph;
    if (scaling == Scaling::kFit || scaling == Scaling::kFill) {
        // Compare pw / ph with lw / lh without division.
        const bool wider = std::int64_t{pw} * lh > std::int64_t{ph} * lw;
        const bool byWidth = scaling == Scaling::kFit ? wider : !wider;
        if (byWidth) {
            w = lw;
            // Adding half the divisor rounds to nearest: 800 x 600 fitted to 400 x 400 gives h =
            // 480800 / 1600 = 300, then y = 50.
            h = (2 * std::int64_t{ph} * lw + pw) / (2 * std::int64_t{pw});
        } else {
            h = lh;
            w = (2 * std::int64_t{pw} * lh + ph) / (2 * std::int64_t{ph});
        }
        // A 1000 x 1 picture fitted to 100 x 100 rounds to height 0.
        if (w < 1) w = 1;
        if (h < 1) h = 1;
    }
    const auto x = static_cast<std::int32_t>((lw - w) / 2);
    const auto y = static_cast<std::int32_t>((lh - h) / 2);
    if (w == pw && h == ph) return {x, y, 0, 0};
    return {x, y, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
}

std::int32_t DarknessLevel(std::int32_t d) {
    if (d < 0) d = 0;
    if (d > 100) d = 100;
    return (d * 15 + 50) / 100;
}

std::int32_t SpeedInches(std::int32_t s) {
    const std::int32_t ips = (s + 1270) / 2540;
    return ips < 1 ? 1 : ips;
}

}  // namespace tavlen_ipp
