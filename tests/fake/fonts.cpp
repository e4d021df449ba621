// The fake platform's fonts: measured and drawn as a test scripts them.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "fake/fake_answers.h"
#include "fake/fake_platform.h"
#include "fake/fake_serial.h"
#include "fake/fake_truetype.h"
#include "base/text_geometry.h"

namespace tavlen::fake {
namespace {
// Every successful open hands out this same handle, so the functions below recognise a font by
// comparing with it and cannot tell two open fonts apart.
constexpr platform::FontHandle kFont{7000};
}  // namespace
}  // namespace tavlen::fake

namespace tavlen::platform {

FontHandle OpenTextFont(const FontRequest& request) {
    fake::FakeTrueType& t = fake::TrueType();
    // The request is logged before the fault check, so a failed open leaves an entry too. The face
    // name gets its own string because the request holds just a pointer to it.
    t.fonts.push_back({request, request.face != nullptr ? std::u16string(request.face) : u"(null)"});
    if (fake::Fake().faults.Fails(fake::Op::kOpenTextFont)) return kInvalidHandle;
    ++t.liveFonts;
    return fake::kFont;
}

bool MeasureText(FontHandle font, const char16_t* text, std::size_t units, std::int32_t& cx, std::int32_t& cy) {
    fake::FakeTrueType& t = fake::TrueType();
    if (font != fake::kFont) return false;
    t.measured.emplace_back(text, units);
    if (fake::Fake().faults.Fails(fake::Op::kMeasureText)) return false;
    // A nonzero cxPerUnit makes the width follow the text: 5 units at 7 each measure 35. With
    // zero, t.cx is the answer for text of any length.
    cx = t.cxPerUnit != 0 ? static_cast<std::int32_t>(units) * t.cxPerUnit : t.cx;
    cy = t.cy;
    return true;
}

bool DrawTextBits(FontHandle font, const char16_t* text, std::size_t units, Bitmap& bitmap, std::int32_t tx,
                  std::int32_t ty) {
    fake::FakeTrueType& t = fake::TrueType();
    if (font != fake::kFont) return false;
    bool light = true;
    for (std::size_t i = 0; i < bitmap.size(); ++i) light = light && bitmap.bits()[i] == 0xFF;
    t.draws.push_back({std::u16string(text, units), static_cast<std::int32_t>(bitmap.width()),
                       static_cast<std::int32_t>(bitmap.height()), tx, ty, light});
    if (fake::Fake().faults.Fails(fake::Op::kDrawTextBits)) return false;
    const std::int32_t escapement = t.fonts.back().request.escapement;
    for (std::int32_t v = 0; v < t.cy; ++v) {
        for (std::int32_t u = 0; u < t.cx; ++u) {
            if (t.ink ? t.ink(u, v) : fake::FakeInk(u, v, t.cx, t.cy))
                textgfx::DarkenTurned(bitmap, escapement, tx, ty, u, v);
        }
    }
    return true;
}

void CloseTextFont(FontHandle font) {
    if (font == fake::kFont) --fake::TrueType().liveFonts;
}

}  // namespace tavlen::platform
