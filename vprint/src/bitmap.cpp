#include "vprint/bitmap.h"

namespace tavlen::vprint {

void Bitmap::Blit(const Bitmap& src, std::int64_t x, std::int64_t y) {
    for (std::uint32_t sy = 0; sy < src.height; ++sy) {
        const std::int64_t ty = y + sy;
        if (ty < 0) continue;
        if (ty >= height) break;
        const std::uint8_t* row = src.bits.data() + static_cast<std::size_t>(sy) * src.rowBytes;
        for (std::uint32_t sx = 0; sx < src.width; ++sx) {
            if (((row[sx / 8] >> (7 - sx % 8)) & 1) == 0) continue;
            const std::int64_t tx = x + sx;
            if (tx < 0) continue;
            if (tx >= width) break;
            Set(static_cast<std::uint32_t>(tx), static_cast<std::uint32_t>(ty));
        }
    }
}

}  // namespace tavlen::vprint
