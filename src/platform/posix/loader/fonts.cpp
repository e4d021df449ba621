// Linux library: the font operations of the seam, carried out by the media
// module that holds the font libraries (src/platform/posix/media.h).
#include "platform/platform.h"
#include "platform/posix/media.h"

namespace tavlen::platform {

using posix::Media;

FontHandle OpenTextFont(const FontRequest& request) {
    const posix::MediaTable* m = Media();
    return m == nullptr ? kInvalidHandle : m->openTextFont(request);
}

bool MeasureText(FontHandle font, const char16_t* text, std::size_t units, std::int32_t& cx, std::int32_t& cy) {
    const posix::MediaTable* m = Media();
    return m != nullptr && m->measureText(font, text, units, cx, cy);
}

bool DrawTextBits(FontHandle font, const char16_t* text, std::size_t units, Bitmap& bitmap, std::int32_t tx,
                  std::int32_t ty) {
    const posix::MediaTable* m = Media();
    return m != nullptr && m->drawTextBits(font, text, units, bitmap, tx, ty);
}

void CloseTextFont(FontHandle font) {
    if (const posix::MediaTable* m = Media(); m != nullptr) m->closeTextFont(font);
}

}  // namespace tavlen::platform
