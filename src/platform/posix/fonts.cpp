// Text in an installed font on Linux: fontconfig finds the face for the
// name (and faces for the characters it lacks), the line is laid out with
// FriBidi and HarfBuzz (shaping.cpp), FreeType draws the glyphs one bit per
// dot; the turn and the placement of the dots are the core's.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/text_geometry.h"
#include "base/utf.h"
#include "platform/platform.h"
#include "platform/posix/shaping.h"

namespace tavlen::platform {

using posix::ForEachCodePoint;

namespace {

// The UTF-8 form of a face name; false when memory runs out.
bool ToUtf8(const char16_t* text, std::string& out) {
    try {
        utf::AppendUtf8(text, out, false);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

namespace {

// One rendered glyph: its dots (rows of `pitch` bytes, leftmost dot in the
// top bit), where they sit and how far the pen moves; `ok` false when the
// face cannot render it.
struct Glyph {
    bool ok = false;
    unsigned rows = 0, width = 0;
    int pitch = 0;
    int left = 0, top = 0;
    std::int32_t advance = 0;
    std::vector<unsigned char> bits;
};

// A face sized for one request, with its metrics, its HarfBuzz font and
// the glyphs rendered at that size so far.
struct SizedFace {
    std::string key;   // the request it was made for
    std::string file;  // the face's file and index
    int index = 0;
    FT_Face face = nullptr;
    hb_font_t* shaper = nullptr;    // hb-ft over `face`, advances from `glyphs`
    hb_buffer_t* buffer = nullptr;  // the runs of a line are shaped in it
    bool failed = false;            // memory ran out in a HarfBuzz callback
    std::int32_t em = 0;            // dots per em
    std::int32_t ascent = 0;        // dots above the baseline
    std::int32_t descent = 0;
    FT_Pos embolden = 0;                               // 26.6 strength of a synthesised bold; 0: none
    std::int32_t underlineTop = 0, underlineRows = 0;  // rows from the top of the text
    std::int32_t strikeTop = 0, strikeRows = 0;
    std::unordered_map<FT_UInt, Glyph> glyphs;  // by glyph index
};

// The sizes of a request as a key: height, width, weight and slant.
std::string SizeKey(const FontRequest& request) {
    return std::to_string(request.height) + ',' + std::to_string(request.width) + ',' + std::to_string(request.weight) +
           ',' + (request.italic ? '1' : '0');
}

int ClampedWeight(std::int32_t weight) { return weight < 1 ? 1 : (weight > 1000 ? 1000 : weight); }

// The file and face index that fontconfig matches for the family, weight
// and slant, and with `c` not 0 for a face that has that character: empty
// when there is none (a face matched for a character that turns out not to
// have it counts as none). Colour faces are passed over for outline ones.
bool MatchFace(const std::string& family, int weight, bool italic, char32_t c, std::string& file, int& index) {
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return false;
    if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcCharSet* wanted = nullptr;
    if (c != 0) {
        FcPatternAddBool(pattern, FC_COLOR, FcFalse);
        wanted = FcCharSetCreate();
        if (wanted == nullptr || !FcCharSetAddChar(wanted, c) || !FcPatternAddCharSet(pattern, FC_CHARSET, wanted)) {
            if (wanted != nullptr) FcCharSetDestroy(wanted);
            FcPatternDestroy(pattern);
            return false;
        }
        FcCharSetDestroy(wanted);
    }
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return true;
    FcCharSet* has = nullptr;
    FcChar8* path = nullptr;
    const bool covers =
        c == 0 || (FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch && FcCharSetHasChar(has, c));
    if (covers && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr) {
        file = reinterpret_cast<const char*>(path);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    }
    FcPatternDestroy(match);
    return true;
}

// Rounds to the nearest dot, halves away from zero: 2.5 gives 3 and -2.5 gives -3.
std::int32_t Dots(double v) { return static_cast<std::int32_t>(std::lround(v)); }

// 1/64 dot to whole dots, to the nearest.
std::int64_t Round64(std::int64_t v) { return (v + 32) >> 6; }

// Sizes the face as the Windows font mapper does: a negative height is the
// em square, a positive one the cell (ascent + descent); a width is the
// average character width.
bool SizeFace(SizedFace& font, const FontRequest& request) {
    FT_Face face = font.face;
    const double upem = face->units_per_EM > 0 ? face->units_per_EM : 2048;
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
    const double em = request.height < 0 ? cell : cell * upem / (ascentUnits + descentUnits);
    double emX = em;
    if (request.width > 0 && os2 != nullptr && os2->version != 0xFFFF && os2->xAvgCharWidth > 0) {
        emX = request.width * upem / os2->xAvgCharWidth;
    } else if (request.width > 0) {
        emX = request.width * 2.0;
    }
    if (em < 1 || emX < 1 || em > 32768 || emX > 32768) return false;
    if (FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(emX * 64), static_cast<FT_F26Dot6>(em * 64), 72, 72) != 0) {
        return false;
    }
    const double scale = em / upem;
    font.em = Dots(emX);
    font.ascent = Dots(ascentUnits * scale);
    font.descent = Dots(descentUnits * scale);

    if (request.weight >= 600 && (face->style_flags & FT_STYLE_FLAG_BOLD) == 0) {
        font.embolden = static_cast<FT_Pos>(em * 64 / 24);
    }
    if (request.italic && (face->style_flags & FT_STYLE_FLAG_ITALIC) == 0) {
        FT_Matrix shear{0x10000, 0x3333, 0, 0x10000};  // about 11 degrees
        FT_Set_Transform(face, &shear, nullptr);
    }
    const double thickness = face->underline_thickness > 0 ? face->underline_thickness : upem / 14;
    font.underlineRows = Dots(thickness * scale) < 1 ? 1 : Dots(thickness * scale);
    const double underlineCentre = face->underline_position != 0 ? face->underline_position : -upem / 10;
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

// A face whose missing-glyph glyph has no dots gets a box of its own, so
// that a character no face has never vanishes: an outline as wide as the
// glyph's advance (half an em when it has none) and two thirds of the
// ascent high, standing on the baseline.
void BoxForMissing(Glyph& g, const SizedFace& font) {
    if (g.advance < 3) g.advance = font.em / 2 < 3 ? 3 : font.em / 2;
    const unsigned width = static_cast<unsigned>(g.advance - 2);
    const unsigned rows = static_cast<unsigned>(font.ascent * 2 / 3 < 3 ? 3 : font.ascent * 2 / 3);
    g.pitch = static_cast<int>((width + 7) / 8);
    g.bits.assign(static_cast<std::size_t>(g.pitch) * rows, 0);
    for (unsigned y = 0; y < rows; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            if (y == 0 || y + 1 == rows || x == 0 || x + 1 == width) {
                g.bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(g.pitch) + x / 8] |=
                    static_cast<unsigned char>(0x80 >> (x % 8));
            }
        }
    }
    g.rows = rows;
    g.width = width;
    g.left = 1;
    g.top = static_cast<int>(rows);
}

// Glyph `index` rendered one bit per dot, from the face's glyphs when it
// was rendered before at this size. Throws std::bad_alloc.
const Glyph& RenderGlyph(SizedFace& font, FT_UInt index) {
    // Glyphs kept per face; past this many the face starts again.
    constexpr std::size_t kMaxGlyphs = 1024;
    if (const auto it = font.glyphs.find(index); it != font.glyphs.end()) return it->second;
    if (font.glyphs.size() >= kMaxGlyphs) font.glyphs.clear();
    Glyph& g = font.glyphs[index];
    FT_Face face = font.face;
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0) return g;
    FT_GlyphSlot slot = face->glyph;
    if (font.embolden != 0 && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_Outline_EmboldenXY(&slot->outline, font.embolden, 0);
        slot->advance.x += font.embolden;
    }
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return g;
    const FT_Bitmap& bitmap = slot->bitmap;
    const int pitch = bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch;
    g.bits.resize(static_cast<std::size_t>(pitch) * bitmap.rows);
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        std::memcpy(g.bits.data() + static_cast<std::size_t>(row) * pitch,
                    bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch, static_cast<std::size_t>(pitch));
    }
    g.rows = bitmap.rows;
    g.width = bitmap.width;
    g.pitch = pitch;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.advance = static_cast<std::int32_t>((slot->advance.x + 32) >> 6);
    g.ok = true;
    if (index == 0 && std::none_of(g.bits.begin(), g.bits.end(), [](unsigned char b) { return b != 0; })) {
        BoxForMissing(g, font);
    }
    return g;
}

// HarfBuzz's advance of a glyph: the whole dots it moves the pen by when
// drawn, as the glyph rendered at this size has it.
hb_position_t GlyphAdvance(hb_font_t*, void* data, hb_codepoint_t glyph, void*) {
    auto& font = *static_cast<SizedFace*>(data);
    try {
        const Glyph& g = RenderGlyph(font, glyph);
        return g.ok ? g.advance * 64 : 0;
    } catch (const std::bad_alloc&) {
        font.failed = true;
        return 0;
    }
}

// The face's HarfBuzz font: hb-ft's over the FreeType face (character map,
// OpenType tables, extents), with the advances of the rendered glyphs.
bool MakeShaper(SizedFace& font, hb_font_funcs_t* advances) {
    hb_font_t* ft = hb_ft_font_create_referenced(font.face);
    if (ft == nullptr || ft == hb_font_get_empty()) return false;
    hb_ft_font_set_load_flags(ft, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO);
    hb_font_t* shaper = hb_font_create_sub_font(ft);
    hb_font_destroy(ft);
    if (shaper == nullptr || shaper == hb_font_get_empty()) return false;
    hb_font_set_funcs(shaper, advances, &font, nullptr);
    font.shaper = shaper;
    return true;
}

class FontCache;

// An open font: the face asked for, the faces taken for characters it
// lacks, and the last line laid out (measured, then drawn).
struct TextFont final : posix::LineFaces {
    SizedFace* sized = nullptr;         // null when the system has no font at all
    std::vector<SizedFace*> fallbacks;  // face k + 1
    std::string family;                 // the request, for the faces taken for other characters
    FontRequest request{};
    std::int32_t escapement = 0;
    bool underline = false;
    bool strikeOut = false;
    std::u16string laidOutText;
    bool laidOut = false;
    posix::LineLayout line;

    SizedFace& At(std::uint16_t face) { return face == 0 ? *sized : *fallbacks[face - 1u]; }
    bool Has(std::uint16_t face, char32_t c) override { return FT_Get_Char_Index(At(face).face, c) != 0; }
    std::uint16_t FaceFor(char32_t c) override;
    hb_font_t* Shaper(std::uint16_t face) override { return At(face).shaper; }
};

// Faces taken for the characters of one font that its face lacks.
constexpr std::size_t kMaxFallbacks = 16;

TextFont* AsFont(FontHandle h) { return reinterpret_cast<TextFont*>(h.value); }

// What the calls keep between them: the font library, the faces sized for
// the last few requests (not in use by an open font), fontconfig's matches
// for the last few names and characters, and the HarfBuzz advance
// functions. Opening and matching cost far more than drawing a short line.
// A face belongs to one open font at a time; a second font asking for the
// same request while it is in use gets one of its own. FreeType wants the
// opening and closing of faces of one library serialised, hence the lock;
// everything is released when the library is unloaded.
class FontCache {
public:
    ~FontCache() {
        for (SizedFace* f : idle_) Destroy(f);
        if (library_ != nullptr) FT_Done_FreeType(library_);
        if (advances_ != nullptr) hb_font_funcs_destroy(advances_);
    }

    // A sized face for the request; null when there is no usable face (the
    // text then draws as nothing). False when there is no font library.
    bool Open(const FontRequest& request, SizedFace*& out) {
        out = nullptr;
        // Without memory for the name or the key there is no memory for a
        // face either: the text draws as nothing.
        std::string family, key;
        try {
            if (!ToUtf8(request.face, family)) return true;
            key = family + '\0' + SizeKey(request);
        } catch (const std::bad_alloc&) {
            return true;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (!Start()) return false;
        if ((out = TakeIdle(key)) != nullptr) return true;
        std::string file;
        int index = 0;
        if (!Match(family, request, 0, file, index) || file.empty()) return true;
        out = Make(std::move(key), file, index, request);
        return true;
    }

    // A face sized as `request` that has `c`, other than `primary`: the one
    // fontconfig offers for the family and that character. Null when there
    // is none.
    SizedFace* OpenFallback(const std::string& family, const FontRequest& request, char32_t c,
                            const SizedFace& primary) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string file;
        int index = 0;
        if (!Match(family, request, c, file, index) || file.empty()) return nullptr;
        if (file == primary.file && index == primary.index) return nullptr;
        std::string key;
        try {
            key = '\x01' + file + '\0' + std::to_string(index) + '\0' + SizeKey(request);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        SizedFace* face = TakeIdle(key);
        if (face == nullptr) face = Make(std::move(key), file, index, request);
        if (face != nullptr && FT_Get_Char_Index(face->face, c) == 0) {
            Keep(face);
            return nullptr;
        }
        return face;
    }

    // Keeps the face for a later request, dropping the least recently used
    // one past the bound.
    void Close(SizedFace* sized) {
        if (sized == nullptr) return;
        std::lock_guard<std::mutex> lock(mutex_);
        Keep(sized);
    }

private:
    static void Destroy(SizedFace* sized) {
        if (sized->buffer != nullptr) hb_buffer_destroy(sized->buffer);
        if (sized->shaper != nullptr) hb_font_destroy(sized->shaper);
        if (sized->face != nullptr) FT_Done_Face(sized->face);
        delete sized;
    }

    // The font library and the advance functions, made on first use.
    bool Start() {
        if (library_ == nullptr && FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            return false;
        }
        if (advances_ == nullptr) {
            hb_font_funcs_t* funcs = hb_font_funcs_create();
            if (funcs == hb_font_funcs_get_empty()) return false;
            hb_font_funcs_set_glyph_h_advance_func(funcs, GlyphAdvance, nullptr, nullptr);
            hb_font_funcs_make_immutable(funcs);
            advances_ = funcs;
        }
        return true;
    }

    SizedFace* TakeIdle(const std::string& key) {
        for (auto it = idle_.begin(); it != idle_.end(); ++it) {
            if ((*it)->key == key) {
                SizedFace* face = *it;
                idle_.erase(it);
                return face;
            }
        }
        return nullptr;
    }

    // A new face of the file sized for the request, with its HarfBuzz font;
    // null when it cannot be had.
    SizedFace* Make(std::string key, const std::string& file, int index, const FontRequest& request) {
        auto* sized = new (std::nothrow) SizedFace;
        if (sized == nullptr) return nullptr;
        try {
            sized->key = std::move(key);
            sized->file = file;
        } catch (const std::bad_alloc&) {
            delete sized;
            return nullptr;
        }
        sized->index = index;
        if (FT_New_Face(library_, file.c_str(), index, &sized->face) != 0) {
            delete sized;
            return nullptr;
        }
        if (!SizeFace(*sized, request) || !MakeShaper(*sized, advances_)) {
            Destroy(sized);
            return nullptr;
        }
        return sized;
    }

    void Keep(SizedFace* sized) {
        constexpr std::size_t kIdleFaces = 8;
        try {
            idle_.push_front(sized);
        } catch (const std::bad_alloc&) {
            Destroy(sized);
            return;
        }
        if (idle_.size() > kIdleFaces) {
            Destroy(idle_.back());
            idle_.pop_back();
        }
    }

    // fontconfig's file and index for the name, weight and slant (and the
    // character, when not 0), from the last few answers when it was asked
    // before.
    bool Match(const std::string& family, const FontRequest& request, char32_t c, std::string& file, int& index) {
        constexpr std::size_t kMatches = 256;
        const int weight = ClampedWeight(request.weight);
        try {
            const std::string key = family + '\0' + std::to_string(weight) + (request.italic ? "i" : "r") +
                                    std::to_string(static_cast<std::uint32_t>(c));
            for (auto it = matches_.begin(); it != matches_.end(); ++it) {
                if (it->key == key) {
                    file = it->file;
                    index = it->index;
                    matches_.splice(matches_.begin(), matches_, it);
                    return true;
                }
            }
            if (!MatchFace(family, weight, request.italic, c, file, index)) return false;
            matches_.push_front({key, file, index});
            if (matches_.size() > kMatches) matches_.pop_back();
            return true;
        } catch (const std::bad_alloc&) {
            file.clear();
            return false;
        }
    }

    struct MatchEntry {
        std::string key, file;
        int index;
    };
    std::mutex mutex_;
    FT_Library library_ = nullptr;
    hb_font_funcs_t* advances_ = nullptr;
    std::list<SizedFace*> idle_;  // most recently used first
    std::list<MatchEntry> matches_;
};

FontCache g_fonts;

std::uint16_t TextFont::FaceFor(char32_t c) {
    if (Has(0, c)) return 0;
    for (std::size_t k = 0; k < fallbacks.size(); ++k) {
        if (FT_Get_Char_Index(fallbacks[k]->face, c) != 0) return static_cast<std::uint16_t>(k + 1);
    }
    if (fallbacks.size() == kMaxFallbacks) return 0;
    SizedFace* face = g_fonts.OpenFallback(family, request, c, *sized);
    if (face == nullptr) return 0;
    fallbacks.push_back(face);  // has room: reserved when the font was opened
    return static_cast<std::uint16_t>(fallbacks.size());
}

// Lays the text out on the font, unless it is the text laid out last.
bool LayOut(TextFont& font, const char16_t* text, std::size_t units) {
    if (font.laidOut && font.laidOutText.size() == units && std::equal(text, text + units, font.laidOutText.begin())) {
        return true;
    }
    font.laidOut = false;
    SizedFace& sized = *font.sized;
    if (sized.buffer == nullptr) {
        hb_buffer_t* buffer = hb_buffer_create();
        if (!hb_buffer_allocation_successful(buffer)) {
            hb_buffer_destroy(buffer);
            return false;
        }
        sized.buffer = buffer;
    }
    sized.failed = false;
    for (SizedFace* f : font.fallbacks) f->failed = false;
    bool ok = posix::LayOutLine(text, units, font, sized.buffer, font.line);
    ok = ok && !sized.failed &&
         std::none_of(font.fallbacks.begin(), font.fallbacks.end(), [](const SizedFace* f) { return f->failed; });
    // The buffer stays with the cached face, but not at the size of a long
    // line (one of many characters that take no room can be very long).
    constexpr std::size_t kKeptBufferUnits = 16384;
    if (units > kKeptBufferUnits) {
        hb_buffer_destroy(sized.buffer);
        sized.buffer = nullptr;
    }
    if (!ok) return false;
    try {
        font.laidOutText.assign(text, units);
        font.laidOut = true;
    } catch (const std::bad_alloc&) {
        font.laidOutText.clear();
    }
    return true;
}

}  // namespace

FontHandle OpenTextFont(const FontRequest& request) {
    if (request.face == nullptr || !FcInit()) return kInvalidHandle;
    auto* font = new (std::nothrow) TextFont;
    if (font == nullptr) return kInvalidHandle;
    font->escapement = request.escapement;
    font->underline = request.underline;
    font->strikeOut = request.strikeOut;
    font->request = request;
    font->request.face = nullptr;  // the caller's; `family` keeps the name
    try {
        if (!ToUtf8(request.face, font->family)) font->family.clear();
        font->fallbacks.reserve(kMaxFallbacks);
    } catch (const std::bad_alloc&) {
        delete font;
        return kInvalidHandle;
    }
    // With no usable face the text measures and draws as nothing, as text
    // does on a system without fonts.
    if (!g_fonts.Open(request, font->sized)) {
        delete font;
        return kInvalidHandle;
    }
    return FontHandle{reinterpret_cast<std::intptr_t>(font)};
}

bool MeasureText(FontHandle h, const char16_t* text, std::size_t units, std::int32_t& cx, std::int32_t& cy) {
    TextFont* font = AsFont(h);
    cx = 0;
    cy = 0;
    if (font == nullptr || font->sized == nullptr) return true;
    if (!LayOut(*font, text, units)) return false;
    std::int64_t width = Round64(font->line.advance);
    if (width > INT32_MAX) width = INT32_MAX;
    cx = width < 0 ? 0 : static_cast<std::int32_t>(width);
    cy = font->sized->ascent + font->sized->descent;
    return true;
}

bool DrawTextBits(FontHandle h, const char16_t* text, std::size_t units, Bitmap& bitmap, std::int32_t tx,
                  std::int32_t ty) {
    TextFont* font = AsFont(h);
    if (font == nullptr) return false;
    if (font->sized == nullptr) return true;
    if (!LayOut(*font, text, units)) return false;
    const std::int32_t ascent = font->sized->ascent;
    try {
        for (const posix::PlacedGlyph& placed : font->line.glyphs) {
            const Glyph& g = RenderGlyph(font->At(placed.face), placed.glyph);
            if (!g.ok) continue;
            const std::int64_t x = Round64(placed.x) + g.left;
            const std::int64_t y = static_cast<std::int64_t>(ascent) - g.top - Round64(placed.y);
            for (unsigned row = 0; row < g.rows; ++row) {
                textgfx::DarkenRow(bitmap, font->escapement, tx, ty, x, y + row,
                                   g.bits.data() + static_cast<std::size_t>(row) * g.pitch,
                                   static_cast<std::int32_t>(g.width));
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Lines under and through the text run along its whole advance.
    const std::int64_t pen = Round64(font->line.advance);
    const SizedFace& sized = *font->sized;
    auto rule = [&](std::int32_t top, std::int32_t rows) {
        for (std::int32_t v = top < 0 ? 0 : top; v < top + rows; ++v) {
            for (std::int64_t u = 0; u < pen; ++u) {
                textgfx::DarkenTurned(bitmap, font->escapement, tx, ty, static_cast<std::int32_t>(u), v);
            }
        }
    };
    if (font->underline) rule(sized.underlineTop, sized.underlineRows);
    if (font->strikeOut) rule(sized.strikeTop, sized.strikeRows);
    return true;
}

void CloseTextFont(FontHandle h) {
    if (!IsValid(h)) return;
    TextFont* font = AsFont(h);
    for (SizedFace* f : font->fallbacks) g_fonts.Close(f);
    g_fonts.Close(font->sized);
    delete font;
}

}  // namespace tavlen::platform
