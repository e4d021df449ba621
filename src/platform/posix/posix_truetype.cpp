// Text in an installed font on Linux: fontconfig finds the face for the
// name, FreeType draws it one bit per dot; the turn and the placement of the
// dots are the core's. Also the scratch files the text graphics pass through.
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
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "graphics/text_graphic.h"
#include "platform/platform.h"

namespace tavlen::platform {

namespace {

// UTF-16 to code points; an unpaired surrogate becomes U+FFFD.
template <class Visit>
void ForEachCodePoint(const char16_t* text, std::size_t units, Visit&& visit) {
    for (std::size_t i = 0; i < units; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        visit(c);
    }
}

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

// A face sized for one request, with its metrics and the glyphs rendered at
// that size so far.
struct SizedFace {
    std::string key;  // the request it was made for
    FT_Face face = nullptr;
    std::int32_t ascent = 0;  // dots above the baseline
    std::int32_t descent = 0;
    FT_Pos embolden = 0;  // 26.6 strength of a synthesised bold; 0: none
    std::int32_t underlineTop = 0, underlineRows = 0;  // rows from the top of the text
    std::int32_t strikeTop = 0, strikeRows = 0;
    std::unordered_map<char32_t, Glyph> glyphs;
};

struct TextFont {
    SizedFace* sized = nullptr;  // null when the system has no font at all
    std::int32_t escapement = 0;
    bool underline = false;
    bool strikeOut = false;
};

TextFont* AsFont(Handle h) { return reinterpret_cast<TextFont*>(h); }

// The file and face index that fontconfig matches for the request; empty
// when there is no font.
bool MatchFace(const FontRequest& request, std::string& file, int& index) {
    std::string family;
    if (!ToUtf8(request.face, family)) return false;
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return false;
    if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    const int weight = request.weight < 1 ? 1 : (request.weight > 1000 ? 1000 : request.weight);
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return true;
    FcChar8* path = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr) {
        file = reinterpret_cast<const char*>(path);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    }
    FcPatternDestroy(match);
    return true;
}

std::int32_t Dots(double v) { return static_cast<std::int32_t>(std::lround(v)); }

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

// The glyph of `c` rendered one bit per dot, from the face's glyphs when it
// was rendered before at this size.
const Glyph& RenderGlyph(SizedFace& font, char32_t c) {
    // Glyphs kept per face; past this many the face starts again.
    constexpr std::size_t kMaxGlyphs = 1024;
    if (const auto it = font.glyphs.find(c); it != font.glyphs.end()) return it->second;
    if (font.glyphs.size() >= kMaxGlyphs) font.glyphs.clear();
    Glyph& g = font.glyphs[c];
    FT_Face face = font.face;
    const FT_UInt index = FT_Get_Char_Index(face, c);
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
    return g;
}

// What the calls keep between them: the font library, the faces sized for
// the last few requests (not in use by an open font) and fontconfig's
// matches for the last few names. Opening and matching cost far more than
// drawing a short line. A face belongs to one open font at a time; a second
// font asking for the same request while it is in use gets one of its own.
// FreeType wants the opening and closing of faces of one library serialised,
// hence the lock; everything is released when the library is unloaded.
class FontCache {
public:
    ~FontCache() {
        for (SizedFace* f : idle_) Destroy(f);
        if (library_ != nullptr) FT_Done_FreeType(library_);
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
            key = family;
            key += '\0';
            key += std::to_string(request.height) + ',' + std::to_string(request.width) + ',' +
                   std::to_string(request.weight) + ',' + (request.italic ? '1' : '0');
        } catch (const std::bad_alloc&) {
            return true;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (library_ == nullptr && FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            return false;
        }
        for (auto it = idle_.begin(); it != idle_.end(); ++it) {
            if ((*it)->key == key) {
                out = *it;
                idle_.erase(it);
                return true;
            }
        }
        std::string file;
        int index = 0;
        if (!Match(request, family, file, index) || file.empty()) return true;
        auto* sized = new (std::nothrow) SizedFace;
        if (sized == nullptr) return true;
        try {
            sized->key = std::move(key);
        } catch (const std::bad_alloc&) {
            delete sized;
            return true;
        }
        if (FT_New_Face(library_, file.c_str(), index, &sized->face) != 0) {
            delete sized;
            return true;
        }
        if (!SizeFace(*sized, request)) {
            Destroy(sized);
            return true;
        }
        out = sized;
        return true;
    }

    // Keeps the face for a later request, dropping the least recently used
    // one past the bound.
    void Close(SizedFace* sized) {
        if (sized == nullptr) return;
        constexpr std::size_t kIdleFaces = 8;
        std::lock_guard<std::mutex> lock(mutex_);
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

private:
    static void Destroy(SizedFace* sized) {
        if (sized->face != nullptr) FT_Done_Face(sized->face);
        delete sized;
    }

    // fontconfig's file and index for the name, weight and slant, from the
    // last few answers when it was asked before.
    bool Match(const FontRequest& request, const std::string& family, std::string& file, int& index) {
        constexpr std::size_t kMatches = 32;
        const int weight = request.weight < 1 ? 1 : (request.weight > 1000 ? 1000 : request.weight);
        try {
            const std::string key = family + '\0' + std::to_string(weight) + (request.italic ? "i" : "r");
            for (auto it = matches_.begin(); it != matches_.end(); ++it) {
                if (it->key == key) {
                    file = it->file;
                    index = it->index;
                    matches_.splice(matches_.begin(), matches_, it);
                    return true;
                }
            }
            if (!MatchFace(request, file, index)) return false;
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
    std::list<SizedFace*> idle_;  // most recently used first
    std::list<MatchEntry> matches_;
};

FontCache g_fonts;

}  // namespace

Handle OpenTextFont(const FontRequest& request) {
    if (request.face == nullptr || !FcInit()) return kInvalidHandle;
    auto* font = new (std::nothrow) TextFont;
    if (font == nullptr) return kInvalidHandle;
    font->escapement = request.escapement;
    font->underline = request.underline;
    font->strikeOut = request.strikeOut;
    // With no usable face the text measures and draws as nothing, as text
    // does on a system without fonts.
    if (!g_fonts.Open(request, font->sized)) {
        delete font;
        return kInvalidHandle;
    }
    return reinterpret_cast<Handle>(font);
}

bool MeasureText(Handle h, const char16_t* text, std::size_t units, std::int32_t& cx, std::int32_t& cy) {
    TextFont* font = AsFont(h);
    cx = 0;
    cy = 0;
    if (font == nullptr || font->sized == nullptr) return true;
    SizedFace& sized = *font->sized;
    std::int64_t width = 0;
    try {
        ForEachCodePoint(text, units, [&](char32_t c) {
            const Glyph& g = RenderGlyph(sized, c);
            if (g.ok) width += g.advance;
        });
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (width > INT32_MAX) width = INT32_MAX;
    cx = static_cast<std::int32_t>(width);
    cy = sized.ascent + sized.descent;
    return true;
}

bool DrawTextBits(Handle h, const char16_t* text, std::size_t units, std::uint8_t* bits, std::int32_t width,
              std::int32_t height, std::int32_t tx, std::int32_t ty) {
    TextFont* font = AsFont(h);
    if (font == nullptr) return false;
    if (font->sized == nullptr) return true;
    SizedFace& sized = *font->sized;
    textgfx::Bitmap bitmap{bits, width, height};
    std::int64_t pen = 0;
    try {
        ForEachCodePoint(text, units, [&](char32_t c) {
            const Glyph& g = RenderGlyph(sized, c);
            if (!g.ok) return;
            for (unsigned row = 0; row < g.rows; ++row) {
                const unsigned char* line = g.bits.data() + static_cast<std::size_t>(row) * g.pitch;
                for (unsigned col = 0; col < g.width; ++col) {
                    if ((line[col / 8] & (0x80 >> (col % 8))) == 0) continue;
                    const std::int64_t u = pen + g.left + col;
                    const std::int64_t v = static_cast<std::int64_t>(sized.ascent) - g.top + row;
                    if (u < 0 || v < 0 || u > INT32_MAX || v > INT32_MAX) continue;
                    textgfx::DarkenTurned(bitmap, font->escapement, tx, ty, static_cast<std::int32_t>(u),
                                          static_cast<std::int32_t>(v));
                }
            }
            pen += g.advance;
        });
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Lines under and through the text run along its whole advance.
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

void CloseTextFont(Handle h) {
    if (h == kInvalidHandle) return;
    TextFont* font = AsFont(h);
    g_fonts.Close(font->sized);
    delete font;
}

ScratchFileResult CreateScratchFile(const char16_t* path) {
    using Status = ScratchFileResult::Status;
    std::string name;
    try {
        if (path == nullptr || !ToUtf8(path, name)) return {Status::kNoMemory, kInvalidHandle};
    } catch (const std::bad_alloc&) {
        return {Status::kNoMemory, kInvalidHandle};
    }
    // Never follows a link or reuses a file: only a name nobody has yet.
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) return {errno == EEXIST ? Status::kExists : Status::kFailed, kInvalidHandle};
    // The name goes at once: the descriptor keeps the file for writing and
    // reading back, and nothing is left behind whatever happens next.
    ::unlink(name.c_str());
    return {Status::kCreated, static_cast<Handle>(fd)};
}

std::uint32_t ProcessId() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace tavlen::platform
