// A line of text laid out for drawing on Linux: split into runs by
// direction, script and face, the runs put in the order the line shows
// them, each run shaped with HarfBuzz.
#pragma once

#include <fribidi.h>
#include <hb.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/utf.h"

namespace tavlen::platform::posix {

// Calls visit(c) for each code point of `units` UTF-16 units; an unpaired
// surrogate reads as U+FFFD.
template <class Visit>
void ForEachCodePoint(const char16_t* text, std::size_t units, Visit&& visit) {
    for (std::size_t i = 0; i < units;) {
        const char32_t c = utf::NextCodePoint(text, units, i);
        visit(c == utf::kUnpaired ? utf::kReplacement : c);
    }
}

// The faces a line is drawn from: face 0 is the face asked for, the others
// are faces taken for characters it lacks.
class LineFaces {
public:
    // Whether `face` has a glyph for `c`.
    virtual bool Has(std::uint16_t face, char32_t c) = 0;
    // The face to draw `c` from: 0 when the face asked for has it, else a
    // face that has it (one taken for the line already, or the one the
    // system offers), else 0, which then draws its missing-glyph box.
    virtual std::uint16_t FaceFor(char32_t c) = 0;
    // The face's HarfBuzz font, sized as the face is.
    virtual hb_font_t* Shaper(std::uint16_t face) = 0;

protected:
    ~LineFaces() = default;
};

// One glyph of the laid-out line.
struct PlacedGlyph {
    std::uint16_t face;
    std::uint32_t glyph;  // the glyph's index in its face
    std::int64_t x;       // its origin along the line, in 1/64 dot from the line's start
    std::int32_t y;       // how far it is raised above the baseline, in 1/64 dot
};

// The laid-out line and the scratch space it was made in (kept and reused
// from line to line).
struct LineLayout {
    std::vector<PlacedGlyph> glyphs;  // in drawing order, left to right
    std::int64_t advance = 0;         // the line's whole advance, in 1/64 dot

    // Per character: the code point, its bidirectional type, bracket type,
    // level, script and face; the character shown at each position of the
    // line (order) and the position of each character (visualOf).
    std::vector<FriBidiChar> text;
    std::vector<FriBidiCharType> types;
    std::vector<FriBidiBracketType> brackets;
    std::vector<FriBidiLevel> levels;
    std::vector<FriBidiStrIndex> order;
    std::vector<FriBidiStrIndex> visualOf;
    std::vector<hb_script_t> scripts;
    std::vector<std::uint16_t> faces;
    struct Run {
        std::size_t start, length;
        std::size_t visual;  // where the run stands in the line, left to right
    };
    std::vector<Run> runs;
};

// Lays out `units` UTF-16 units (an unpaired surrogate reads as U+FFFD).
// The line reads left to right as a whole, as GDI draws text without
// right-to-left reading order: the Unicode bidirectional algorithm with a
// left-to-right paragraph orders its runs, so a right-to-left word or
// phrase reads right to left in place and digits after right-to-left
// letters stay with them. Runs of Latin, Greek and Cyrillic (and of text
// with no script of its own) get one glyph per character with the faces'
// own advances, without kerning or ligatures, as GDI draws such text;
// runs of every other script are shaped with the face's OpenType
// features. `buffer` is the HarfBuzz buffer the runs are shaped in. False
// when memory ran out.
bool LayOutLine(const char16_t* text, std::size_t units, LineFaces& faces, hb_buffer_t* buffer, LineLayout& out);

}  // namespace tavlen::platform::posix
