// Text in an installed font on Linux: fontconfig finds the face for the
// name, FreeType draws it one bit per dot; the turn and the placement of the
// dots are the core's.
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <sys/stat.h>
#include <unistd.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>

#include "base/text_geometry.h"
#include "platform/platform.h"
#include "platform/posix/backend.h"

namespace tavlen::platform {

namespace {

// UTF-16 to code points; an unpaired surrogate becomes U+FFFD.
template <class Visit>
void ForEachCodePoint(const char16_t* text, std::size_t units, Visit&& visit) {
    // A valid surrogate pair is visited once as one code point, so the number of visits can be
    // smaller than `units`. The bound on `i + 1` keeps a high surrogate in the last place from
    // reading past the text.
    for (std::size_t i = 0; i < units; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // The high surrogate carries the upper ten bits and the low one the lower ten: 0xD83D
            // 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        visit(c);
    }
}

}  // namespace

namespace posix {

// Appends to `out` without clearing it; `text` must end in a zero unit. When memory runs out the
// result is false and `out` may hold the first part of the text.
bool ToUtf8(const char16_t* text, std::string& out) {
    std::size_t units = 0;
    while (text[units] != 0) ++units;
    try {
        ForEachCodePoint(text, units, [&](char32_t c) {
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else if (c < 0x800) {
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC. Surrogates do not
                // get here, because ForEachCodePoint has already replaced them with U+FFFD.
                out += static_cast<char>(0xE0 | (c >> 12));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                out += static_cast<char>(0xF0 | (c >> 18));
                out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        });
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace posix

using posix::ToUtf8;

namespace {

// What a FontHandle points to. It owns its own FreeType library and face, from OpenTextFont until
// CloseTextFont. Measuring and drawing both write to the face's single glyph slot, so two threads
// must not use one font at the same time.
struct TextFont {
    FT_Library library = nullptr;
    FT_Face face = nullptr;  // null when the system has no font at all
    std::int32_t escapement = 0;
    std::int32_t ascent = 0;  // dots above the baseline
    std::int32_t descent = 0;
    FT_Pos embolden = 0;  // 26.6 strength of a synthesised bold; 0: none
    bool underline = false;
    bool strikeOut = false;
    std::int32_t underlineTop = 0, underlineRows = 0;  // rows from the top of the text
    std::int32_t strikeTop = 0, strikeRows = 0;
};

TextFont* AsFont(FontHandle h) { return reinterpret_cast<TextFont*>(h.value); }

// The file and face index that fontconfig matches for the request; empty
// when there is no font.
bool MatchFace(const FontRequest& request, std::string& file, int& index) {
    // False means the request could not be built. True with `file` still empty means that
    // fontconfig had no match; OpenTextFont treats both alike.
    std::string family;
    if (!ToUtf8(request.face, family)) return false;
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return false;
    if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Brings the weight into the OpenType range before the conversion: 0 becomes 1 and 1200
    // becomes 1000.
    const int weight = request.weight < 1 ? 1 : (request.weight > 1000 ? 1000 : request.weight);
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Fontconfig requires both substitutions before FcFontMatch: the first applies the configured
    // aliases and rules, the second fills in what the pattern still leaves open.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return true;
    FcChar8* path = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr) {
        // `path` points into `match`, so it is copied before the pattern is destroyed below.
        file = reinterpret_cast<const char*>(path);
        // The index picks one face out of a collection file; a file with a single face uses 0.
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    }
    FcPatternDestroy(match);
    return true;
}

// Rounds to the nearest dot, halves away from zero: 2.5 gives 3 and -2.5 gives -3.
std::int32_t Dots(double v) { return static_cast<std::int32_t>(std::lround(v)); }

// Sizes the face as the Windows font mapper does: a negative height is the
// em square, a positive one the cell (ascent + descent); a width is the
// average character width.
bool SizeFace(TextFont& font, const FontRequest& request) {
    FT_Face face = font.face;
    const double upem = face->units_per_EM > 0 ? face->units_per_EM : 2048;
    // The table is absent in some fonts, and FreeType marks a missing one with version 0xFFFF, so
    // each use below checks both before reading a field.
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    double ascentUnits = face->ascender, descentUnits = -face->descender;
    if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        ascentUnits = os2->usWinAscent;
        descentUnits = os2->usWinDescent;
    }
    if (ascentUnits + descentUnits <= 0) {
        ascentUnits = upem * 0.8;
        descentUnits = upem * 0.2;
    }
    // 0 asks for the default size: a cell of 16 dots.
    const double cell = request.height == 0 ? 16.0 : std::fabs(static_cast<double>(request.height));
    // With 2048 units per em, ascent 1854 and descent 434, a height of 20 gives an em of 20 * 2048
    // / 2288 = 17.9 dots; ascent and descent then round to 16 and 4, which fill the cell of 20. A
    // height of -20 makes the em itself 20.
    const double em = request.height < 0 ? cell : cell * upem / (ascentUnits + descentUnits);
    double emX = em;
    if (request.width > 0 && os2 != nullptr && os2->version != 0xFFFF && os2->xAvgCharWidth > 0) {
        // Scales so that the average character gets the requested width: width 10 with an average
        // of 1024 out of 2048 units gives a horizontal em of 20. Without that average, the branch
        // below takes a character as half an em.
        emX = request.width * upem / os2->xAvgCharWidth;
    } else if (request.width > 0) {
        emX = request.width * 2.0;
    }
    // A size outside these limits makes OpenTextFont drop the face, and the text then measures as
    // nothing.
    if (em < 1 || emX < 1 || em > 32768 || emX > 32768) return false;
    // Sizes are in 26.6 fixed point, hence the factor 64; at 72 dpi one point is one dot.
    if (FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(emX * 64), static_cast<FT_F26Dot6>(em * 64), 72, 72) != 0) {
        return false;
    }
    // Vertical measures follow `em`, not `emX`, so a requested width does not change the line
    // height or the rules.
    const double scale = em / upem;
    font.ascent = Dots(ascentUnits * scale);
    font.descent = Dots(descentUnits * scale);

    if (request.weight >= 600 && (face->style_flags & FT_STYLE_FLAG_BOLD) == 0) {
        // Only a face that is not already bold is thickened, by 1/24 of the em: an em of 24 dots
        // gives 64, which is one dot.
        font.embolden = static_cast<FT_Pos>(em * 64 / 24);
    }
    if (request.italic && (face->style_flags & FT_STYLE_FLAG_ITALIC) == 0) {
        // 0x3333 is 0.2 in 16.16, so a point moves right by a fifth of its height above the
        // baseline. The transform stays set on the face and applies to each later FT_Load_Glyph.
        FT_Matrix shear{0x10000, 0x3333, 0, 0x10000};  // about 11 degrees
        FT_Set_Transform(face, &shear, nullptr);
    }
    const double thickness = face->underline_thickness > 0 ? face->underline_thickness : upem / 14;
    // At least one row, so that the line does not vanish at small sizes.
    font.underlineRows = Dots(thickness * scale) < 1 ? 1 : Dots(thickness * scale);
    const double underlineCentre = face->underline_position != 0 ? face->underline_position : -upem / 10;
    // The font's position is negative below the baseline, so subtracting it moves down: ascent 16,
    // a centre at -2 dots and one row give row 18. Half the thickness is taken off because the
    // position names the middle of the line.
    font.underlineTop = font.ascent - Dots(underlineCentre * scale) - font.underlineRows / 2;
    double strikePos = upem * 0.26, strikeSize = thickness;
    if (os2 != nullptr && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
        strikePos = os2->yStrikeoutPosition;
        strikeSize = os2->yStrikeoutSize;
    }
    font.strikeRows = Dots(strikeSize * scale) < 1 ? 1 : Dots(strikeSize * scale);
    font.strikeTop = font.ascent - Dots(strikePos * scale);
    return true;
}

// Loads the glyph of `c` and renders it one bit per dot; false when the
// face cannot.
bool RenderGlyph(const TextFont& font, char32_t c) {
    // The result stays in `face->glyph` and the next call overwrites it, so callers read the
    // advance and bitmap straight away.
    FT_Face face = font.face;
    // A character that the face lacks yields glyph 0, the font's own missing-glyph shape, which is
    // drawn and measured like any other.
    const FT_UInt glyph = FT_Get_Char_Index(face, c);
    // Embedded bitmaps are skipped so that scalable glyphs arrive as outlines, which the
    // emboldening below needs.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0) return false;
    FT_GlyphSlot slot = face->glyph;
    if (font.embolden != 0 && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_Outline_EmboldenXY(&slot->outline, font.embolden, 0);
        // The advance grows with the strokes, so thickened letters keep their spacing and measured
        // and drawn widths agree.
        slot->advance.x += font.embolden;
    }
    return FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) == 0;
}

// Rounds 26.6 to whole dots: 600 (9.375) gives 9 and 608 (9.5) gives 10.
std::int32_t AdvanceDots(const FT_GlyphSlot slot) { return static_cast<std::int32_t>((slot->advance.x + 32) >> 6); }

}  // namespace

// Fails only for a null name or when fontconfig, FreeType or memory fails. A missing or unusable
// face still gives a valid handle, with `face` null.
FontHandle OpenTextFont(const FontRequest& request) {
    if (request.face == nullptr || !FcInit()) return kInvalidHandle;
    auto* font = new (std::nothrow) TextFont;
    if (font == nullptr) return kInvalidHandle;
    font->escapement = request.escapement;
    font->underline = request.underline;
    font->strikeOut = request.strikeOut;
    if (FT_Init_FreeType(&font->library) != 0) {
        delete font;
        return kInvalidHandle;
    }
    std::string file;
    int index = 0;
    try {
        if (!MatchFace(request, file, index)) file.clear();
    } catch (const std::bad_alloc&) {
        file.clear();
    }
    // With no usable face the text measures and draws as nothing, as text
    // does on a system without fonts.
    if (!file.empty() && FT_New_Face(font->library, file.c_str(), index, &font->face) == 0) {
        if (!SizeFace(*font, request)) {
            FT_Done_Face(font->face);
            font->face = nullptr;
        }
    } else {
        font->face = nullptr;
    }
    return FontHandle{reinterpret_cast<std::intptr_t>(font)};
}

// Renders each glyph just as DrawTextBits does, so a glyph that fails adds no width in either. The
// height comes from the font alone and is the same for an empty text.
bool MeasureText(FontHandle h, const char16_t* text, std::size_t units, std::int32_t& cx, std::int32_t& cy) {
    TextFont* font = AsFont(h);
    cx = 0;
    cy = 0;
    if (font == nullptr || font->face == nullptr) return true;
    std::int64_t width = 0;
    ForEachCodePoint(text, units, [&](char32_t c) {
        if (RenderGlyph(*font, c)) width += AdvanceDots(font->face->glyph);
    });
    if (width > INT32_MAX) width = INT32_MAX;
    cx = static_cast<std::int32_t>(width);
    cy = font->ascent + font->descent;
    return true;
}

bool DrawTextBits(FontHandle h, const char16_t* text, std::size_t units, std::uint8_t* bits, std::int32_t width,
              std::int32_t height, std::int32_t tx, std::int32_t ty) {
    TextFont* font = AsFont(h);
    if (font == nullptr) return false;
    if (font->face == nullptr) return true;
    textgfx::Bitmap bitmap{bits, width, height};
    std::int64_t pen = 0;
    ForEachCodePoint(text, units, [&](char32_t c) {
        if (!RenderGlyph(*font, c)) return;
        const FT_GlyphSlot slot = font->face->glyph;
        const FT_Bitmap& glyph = slot->bitmap;
        for (unsigned row = 0; row < glyph.rows; ++row) {
            // The cast keeps the product signed; an unsigned row times an int pitch would be
            // computed as unsigned.
            const unsigned char* line = glyph.buffer + static_cast<std::ptrdiff_t>(row) * glyph.pitch;
            for (unsigned col = 0; col < glyph.width; ++col) {
                // The leftmost dot is the highest bit: column 10 is byte 1, mask 0x20.
                if ((line[col / 8] & (0x80 >> (col % 8))) == 0) continue;
                const std::int64_t u = pen + slot->bitmap_left + col;
                // `u` and `v` are places in the unturned text, counted from its top left corner:
                // with ascent 16 and a glyph top 12 above the baseline, its first row is 4.
                const std::int64_t v = static_cast<std::int64_t>(font->ascent) - slot->bitmap_top + row;
                // Dots left of the start of the text or above its top row are dropped, such as
                // those of a first glyph that reaches back past the pen.
                if (u < 0 || v < 0 || u > INT32_MAX || v > INT32_MAX) continue;
                textgfx::DarkenTurned(bitmap, font->escapement, tx, ty, static_cast<std::int32_t>(u),
                                      static_cast<std::int32_t>(v));
            }
        }
        pen += AdvanceDots(slot);
    });
    // Lines under and through the text run along its whole advance.
    auto rule = [&](std::int32_t top, std::int32_t rows) {
        // A rule that starts above the text loses only its upper rows: top -1 with 3 rows draws
        // rows 0 and 1.
        for (std::int32_t v = top < 0 ? 0 : top; v < top + rows; ++v) {
            for (std::int64_t u = 0; u < pen; ++u) {
                textgfx::DarkenTurned(bitmap, font->escapement, tx, ty, static_cast<std::int32_t>(u), v);
            }
        }
    };
    // The rules come after the glyph loop because `pen` holds the full advance only then.
    if (font->underline) rule(font->underlineTop, font->underlineRows);
    if (font->strikeOut) rule(font->strikeTop, font->strikeRows);
    return true;
}

void CloseTextFont(FontHandle h) {
    if (!IsValid(h)) return;
    TextFont* font = AsFont(h);
    // The face goes first, since FT_Done_FreeType also destroys the faces its library still holds.
    if (font->face != nullptr) FT_Done_Face(font->face);
    if (font->library != nullptr) FT_Done_FreeType(font->library);
    delete font;
}

}  // namespace tavlen::platform
