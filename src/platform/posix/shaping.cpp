// A line of text laid out for drawing on Linux: FriBidi resolves the
// levels and the visual order, HarfBuzz the scripts and the glyphs.
#include "platform/posix/shaping.h"

#include <algorithm>
#include <new>

namespace tavlen::platform::posix {

namespace {

// Characters that draw nothing and belong to the character before them:
// the default-ignorable code points (joiners, direction marks and
// embeddings, variation selectors, ...).
bool IsDefaultIgnorable(char32_t c) {
    return c == 0x00AD || c == 0x034F || c == 0x061C || (c >= 0x115F && c <= 0x1160) || (c >= 0x17B4 && c <= 0x17B5) ||
           (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 ||
           (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) ||
           (c >= 0xE0000 && c <= 0xE0FFF);
}

bool IsMark(hb_unicode_funcs_t* unicode, char32_t c) {
    const hb_unicode_general_category_t g = hb_unicode_general_category(unicode, c);
    return g == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK || g == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
           g == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

// Scripts whose text GDI draws one glyph per character; runs of them are
// shaped without the features that would change that.
bool IsSimpleScript(hb_script_t s) {
    return s == HB_SCRIPT_LATIN || s == HB_SCRIPT_GREEK || s == HB_SCRIPT_CYRILLIC || s == HB_SCRIPT_COMMON;
}

constexpr hb_feature_t kPlainFeatures[] = {
    {HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('c', 'a', 'l', 't'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
};

// The levels and each character's visual position. A line without
// right-to-left text, numbers of right-to-left context or explicit
// embeddings is all at level 0, in logical order.
bool ResolveOrder(LineLayout& line) {
    const std::size_t n = line.text.size();
    line.types.resize(n);
    line.levels.assign(n, 0);
    line.order.resize(n);
    for (std::size_t i = 0; i < n; ++i) line.order[i] = static_cast<FriBidiStrIndex>(i);
    const auto len = static_cast<FriBidiStrIndex>(n);
    fribidi_get_bidi_types(line.text.data(), len, line.types.data());
    const bool mixed = std::any_of(line.types.begin(), line.types.end(), [](FriBidiCharType t) {
        return FRIBIDI_IS_RTL(t) || FRIBIDI_IS_EXPLICIT(t) || FRIBIDI_IS_ISOLATE(t) || t == FRIBIDI_TYPE_AN;
    });
    if (!mixed) return true;
    line.brackets.resize(n);
    fribidi_get_bracket_types(line.text.data(), len, line.types.data(), line.brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_LTR;
    if (fribidi_get_par_embedding_levels_ex(line.types.data(), line.brackets.data(), len, &direction,
                                            line.levels.data()) == 0) {
        return false;
    }
    // The order of the characters on the line (and the rule that resets
    // trailing white space to the line's level); order[v] is the character
    // shown at position v.
    if (fribidi_reorder_line(0, line.types.data(), len, 0, direction, line.levels.data(), nullptr, line.order.data()) ==
        0) {
        return false;
    }
    return true;
}

// Each character's script; characters of no script of their own take the
// script of the character before them (at the line's start: of the first
// one after them that has one).
void ResolveScripts(LineLayout& line, hb_unicode_funcs_t* unicode) {
    const std::size_t n = line.text.size();
    line.scripts.resize(n);
    hb_script_t last = HB_SCRIPT_INVALID;
    for (std::size_t i = 0; i < n; ++i) {
        const hb_script_t s = hb_unicode_script(unicode, line.text[i]);
        if (s != HB_SCRIPT_COMMON && s != HB_SCRIPT_INHERITED && s != HB_SCRIPT_UNKNOWN) last = s;
        line.scripts[i] = s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN ? last : s;
    }
    hb_script_t first = HB_SCRIPT_COMMON;
    for (std::size_t i = n; i-- > 0;) {
        if (line.scripts[i] == HB_SCRIPT_INVALID) {
            line.scripts[i] = first;
        } else {
            first = line.scripts[i];
        }
    }
}

// Each character's face: marks and default-ignorable characters stay in
// the face of the character before them (when it has them), so that a
// cluster is never split between faces; every other character is drawn
// from the first face that has it.
void ResolveFaces(LineLayout& line, LineFaces& faces, hb_unicode_funcs_t* unicode) {
    const std::size_t n = line.text.size();
    line.faces.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t c = line.text[i];
        if (i > 0) {
            const std::uint16_t before = line.faces[i - 1];
            if (IsDefaultIgnorable(c) || (IsMark(unicode, c) && faces.Has(before, c))) {
                line.faces[i] = before;
                continue;
            }
        }
        line.faces[i] = faces.FaceFor(c);
    }
}

bool ShapeRun(const LineLayout::Run& run, LineLayout& line, LineFaces& faces, hb_buffer_t* buffer, std::int64_t& pen) {
    const std::size_t n = line.text.size();
    const std::uint16_t face = line.faces[run.start];
    const hb_script_t script = line.scripts[run.start];
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf32(buffer, line.text.data(), static_cast<int>(n), static_cast<unsigned>(run.start),
                        static_cast<int>(run.length));
    hb_buffer_set_direction(buffer, (line.levels[run.start] & 1) != 0 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, script);
    hb_buffer_set_flags(buffer, static_cast<hb_buffer_flags_t>((run.start == 0 ? HB_BUFFER_FLAG_BOT : 0) |
                                                               (run.start + run.length == n ? HB_BUFFER_FLAG_EOT : 0)));
    const bool plain = IsSimpleScript(script);
    hb_shape(faces.Shaper(face), buffer, plain ? kPlainFeatures : nullptr,
             plain ? static_cast<unsigned>(sizeof kPlainFeatures / sizeof kPlainFeatures[0]) : 0);
    if (!hb_buffer_allocation_successful(buffer)) return false;
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    for (unsigned k = 0; k < count; ++k) {
        line.glyphs.push_back({face, info[k].codepoint, pen + pos[k].x_offset, pos[k].y_offset});
        pen += pos[k].x_advance;
    }
    return true;
}

}  // namespace

bool LayOutLine(const char16_t* text, std::size_t units, LineFaces& faces, hb_buffer_t* buffer, LineLayout& out) {
    out.glyphs.clear();
    out.runs.clear();
    out.advance = 0;
    if (units > 0x3FFFFFFF) return false;
    try {
        out.text.clear();
        ForEachCodePoint(text, units, [&](char32_t c) { out.text.push_back(c); });
        const std::size_t n = out.text.size();
        if (n == 0) return true;
        hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
        if (!ResolveOrder(out)) return false;
        ResolveScripts(out, unicode);
        ResolveFaces(out, faces, unicode);

        // Runs: the longest stretches of one level, script and face, each
        // placed where its characters stand on the line.
        std::vector<FriBidiStrIndex>& visualOf = out.visualOf;
        visualOf.resize(n);
        for (std::size_t v = 0; v < n; ++v) {
            visualOf[static_cast<std::size_t>(out.order[v])] = static_cast<FriBidiStrIndex>(v);
        }
        for (std::size_t i = 0; i < n;) {
            std::size_t j = i + 1;
            while (j < n && out.levels[j] == out.levels[i] && out.scripts[j] == out.scripts[i] &&
                   out.faces[j] == out.faces[i]) {
                ++j;
            }
            const auto a = static_cast<std::size_t>(visualOf[i]), b = static_cast<std::size_t>(visualOf[j - 1]);
            out.runs.push_back({i, j - i, a < b ? a : b});
            i = j;
        }
        std::sort(out.runs.begin(), out.runs.end(),
                  [](const LineLayout::Run& x, const LineLayout::Run& y) { return x.visual < y.visual; });
        std::int64_t pen = 0;
        for (const LineLayout::Run& run : out.runs) {
            if (!ShapeRun(run, out, faces, buffer, pen)) return false;
        }
        out.advance = pen;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace tavlen::platform::posix
