// Windows backend: text in an installed font, drawn with GDI.
#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <new>

#include "platform/platform.h"
#include "platform/win32/handles.h"

namespace tavlen::platform {

using win32::AsHandle;
using win32::FromHandle;

namespace {

// Measures and draws text with GDI in a font made from a request. OpenTextFont builds a record
// with a display context of its own that keeps the font selected. MeasureText asks that context,
// while DrawTextBits paints on a temporary one-bit bitmap and passes the pixels back through the
// caller's buffer. CloseTextFont ends the record and its GDI objects.
struct TextFont {
    HFONT font = nullptr;  // null: the stock system font, never deleted
    HDC display = nullptr;
    HGDIOBJ displayFont = nullptr;  // what the display context held before
};

TextFont* AsFont(FontHandle h) { return reinterpret_cast<TextFont*>(h.value); }
// Lets a font that CreateFontW could not make fall back to the stock one, so OpenTextFont fails
// only for want of memory or a display context.
HGDIOBJ FontOf(const TextFont& f) { return f.font != nullptr ? f.font : GetStockObject(SYSTEM_FONT); }

}  // namespace

FontHandle OpenTextFont(const FontRequest& request) {
    auto* f = new (std::nothrow) TextFont;
    if (f == nullptr) return kInvalidHandle;
    f->font = CreateFontW(request.height, request.width, request.escapement, 0, request.weight,
                          request.italic ? TRUE : FALSE, request.underline ? TRUE : FALSE,
                          request.strikeOut ? TRUE : FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_CHARACTER_PRECIS,
                          PROOF_QUALITY, DEFAULT_PITCH | FF_DONTCARE, reinterpret_cast<const wchar_t*>(request.face));
    f->display = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
    if (f->display == nullptr) {
        // The font is not yet selected into any context here, so it can be deleted directly.
        if (f->font != nullptr) DeleteObject(f->font);
        delete f;
        return kInvalidHandle;
    }
    f->displayFont = SelectObject(f->display, FontOf(*f));
    return FontHandle{reinterpret_cast<std::intptr_t>(f)};
}

bool MeasureText(FontHandle h, const char16_t* text, std::size_t units, std::int32_t& cx, std::int32_t& cy) {
    TextFont* f = AsFont(h);
    // GDI takes the length as an int; a larger count would not survive the cast below. On false,
    // `cx` and `cy` keep their values.
    if (f == nullptr || units > 0x7FFFFFFF) return false;
    SIZE size{};
    if (!GetTextExtentPoint32W(f->display, reinterpret_cast<const wchar_t*>(text), static_cast<int>(units), &size)) {
        return false;
    }
    cx = size.cx;
    cy = size.cy;
    return true;
}

bool DrawTextBits(FontHandle h, const char16_t* text, std::size_t units, Bitmap& bits, std::int32_t tx,
                  std::int32_t ty) {
    TextFont* f = AsFont(h);
    // GDI's bitmaps are LONG-sized, with rows of whole 16-bit words.
    if (f == nullptr || units > 0x7FFFFFFF || bits.size() > 0x7FFFFFFF || bits.width() > 0x7FFFFFFF ||
        bits.height() > 0x7FFFFFFF || bits.width() % 16 != 0 || bits.rowBytes() != bits.width() / 8) {
        return false;
    }
    const auto size = static_cast<LONG>(bits.size());
    HBITMAP bitmap = CreateBitmap(static_cast<int>(bits.width()), static_cast<int>(bits.height()), 1, 1, nullptr);
    if (bitmap == nullptr) return false;
    SetBitmapBits(bitmap, static_cast<DWORD>(size), bits.bits());
    HDC memory = CreateCompatibleDC(f->display);
    if (memory == nullptr) {
        DeleteObject(bitmap);
        return false;
    }
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    const HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    const HGDIOBJ oldFont = SelectObject(memory, FontOf(*f));
    // The context's defaults: black text on an opaque white ground, the
    // reference point at the top left of the text.
    SetTextAlign(memory, TA_TOP | TA_LEFT | TA_NOUPDATECP);
    SetBkMode(memory, OPAQUE);
    SetTextColor(memory, RGB(0, 0, 0));
    SetBkColor(memory, RGB(255, 255, 255));
    const BOOL drawn = TextOutW(memory, tx, ty, reinterpret_cast<const wchar_t*>(text), static_cast<int>(units));
    const LONG read = drawn ? GetBitmapBits(bitmap, size, bits.bits()) : 0;
    SelectObject(memory, oldFont);
    SelectObject(memory, oldBitmap);
    DeleteDC(memory);
    DeleteObject(bitmap);
    return drawn && read == size;
}

// Ignores an invalid handle, so the result of a failed open may be passed here.
void CloseTextFont(FontHandle h) {
    if (!IsValid(h)) return;
    TextFont* f = AsFont(h);
    // Takes the font out of the context, so that it is no longer in use when it is deleted.
    SelectObject(f->display, f->displayFont);
    DeleteDC(f->display);
    if (f->font != nullptr) DeleteObject(f->font);
    delete f;
}

}  // namespace tavlen::platform
