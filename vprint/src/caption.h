// Outlined boxes and their captions on label pictures, for the elements a
// printer draws itself (printer-font text, barcodes, symbols, lines).
#pragma once

#include <cstdint>
#include <string_view>

#include "vprint/bitmap.h"

namespace tavlen::vprint {

// A one-dot outline of the w x h box at (x, y); parts outside are dropped.
void DrawBox(Bitmap& b, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h);

// One line of text in a small built-in font (3 x 5 cells drawn at twice
// that size, 8 dots a character): letters, digits and common signs; small
// letters as capitals, other bytes as '?'. At most 48 characters.
void DrawCaption(Bitmap& b, std::int64_t x, std::int64_t y, std::string_view text);

// The caption of an element's box (w x h at x, y): its command, a space and
// its text, inside the box's outline. What does not fit whole is left out,
// so a caption never runs over what lies beside its box.
void DrawBoxCaption(Bitmap& b, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, std::string_view command,
                    std::string_view text);

}  // namespace tavlen::vprint
