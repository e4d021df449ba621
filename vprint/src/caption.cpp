/*
 * Draws box outlines and small captions straight into a picture's packed dots. DrawBoxCaption
 * works out how many characters fit a box and hands the joined text to DrawCaption, which looks
 * each one up in a glyph table and sets its dots at double size. DrawBox fills its horizontal
 * edges bytewise through Run and walks the vertical ones dot by dot. Coordinates are signed and
 * may lie off the picture: Run and SetDot clip them before touching a byte.
 */
#include "caption.h"

#include <algorithm>

namespace tavlen::vprint {

namespace {

struct Glyph {
    char c;
    const char* rows;  // 5 rows of 3 dots, '1' dark
};

// Rows run top to bottom: '1' is 010, 110, 010, 010, 111. Each string needs all 15 characters,
// since DrawCaption reads up to index 14.
constexpr Glyph kGlyphs[] = {
    {' ', "000000000000000"},  {'0', "111101101101111"}, {'1', "010110010010111"}, {'2', "111001111100111"},
    {'3', "111001111001111"},  {'4', "101101111001001"}, {'5', "111100111001111"}, {'6', "111100111101111"},
    {'7', "111001001010010"},  {'8', "111101111101111"}, {'9', "111101111001111"}, {'A', "010101111101101"},
    {'B', "110101110101110"},  {'C', "011100100100011"}, {'D', "110101101101110"}, {'E', "111100110100111"},
    {'F', "111100110100100"},  {'G', "011100101101011"}, {'H', "101101111101101"}, {'I', "111010010010111"},
    {'J', "001001001101010"},  {'K', "101101110101101"}, {'L', "100100100100111"}, {'M', "101111111101101"},
    {'N', "110101101101101"},  {'O', "010101101101010"}, {'P', "110101110100100"}, {'Q', "010101101110011"},
    {'R', "110101110101101"},  {'S', "011100010001110"}, {'T', "111010010010010"}, {'U', "101101101101111"},
    {'V', "101101101101010"},  {'W', "101101111111101"}, {'X', "101101010101101"}, {'Y', "101101010010010"},
    {'Z', "111001010100111"},  {'.', "000000000000010"}, {',', "000000000010100"}, {':', "000010000010000"},
    {';', "000010000010100"},  {'-', "000000111000000"}, {'+', "000010111010000"}, {'"', "101101000000000"},
    {'\'', "010010000000000"}, {'/', "001001010100100"}, {'(', "010100100100010"}, {')', "010001001001010"},
    {'?', "111001010000010"},  {'!', "010010010000010"}, {'*', "101010101000000"}, {'#', "101111101111101"},
    {'=', "000111000111000"},  {'_', "000000000000111"}, {'%', "101001010100101"}, {'<', "001010100010001"},
    {'>', "100010001010100"},  {'@', "010101111100011"}, {'&', "010101010101011"}, {'^', "010101000000000"},
    {'[', "110100100100110"},  {']', "011001001001011"}, {'$', "011110010011110"}, {'~', "000011110000000"},
};

const char* RowsOf(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const Glyph& g : kGlyphs) {
        if (g.c == c) return g.rows;
    }
    // Ends after one more call because '?' is in the table; without that entry this would recurse
    // forever.
    return RowsOf('?');
}

void SetDot(Bitmap& b, std::int64_t x, std::int64_t y) {
    // The signs are tested before the casts: a negative value cast to unsigned would become a huge
    // coordinate.
    if (x >= 0 && y >= 0 && x < b.width() && y < b.height())
        b.Set(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
}

}  // namespace

void DrawBoxCaption(Bitmap& b, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, std::string_view command,
                    std::string_view text) {
    // 3 dots in from the outline; a character is 6 x 10 dots in a cell 8
    // wide; there is room when the outline stays clear on every side.
    constexpr std::int64_t kInset = 3, kCellWidth = 8, kGlyphWidth = 6, kGlyphHeight = 10;
    if (h < 2 * kInset + kGlyphHeight) return;
    const std::int64_t room = w - 2 * kInset;
    if (room < kGlyphWidth) return;
    // The last character needs only its 6 dots, not a full cell of 8. With w = 30, room is 24 and
    // fit is 18 / 8 + 1 = 3; those three end 2 * 8 + 6 = 22 dots in.
    const auto fit = static_cast<std::size_t>((room - kGlyphWidth) / kCellWidth + 1);
    char line[48];
    std::size_t n = 0;
    for (const std::string_view part : {command, std::string_view(" "), text}) {
        // Takes the least of the part, the rest of the buffer and the characters that still fit;
        // the inner min keeps the unsigned subtraction from wrapping. With fit 3, "T" and "Hello"
        // give "T H".
        const std::size_t take = std::min({part.size(), sizeof line - n, fit - std::min(fit, n)});
        std::copy_n(part.data(), take, line + n);
        n += take;
    }
    DrawCaption(b, x + kInset, y + kInset, std::string_view(line, n));
}

namespace {

// Dots x0 to x1 (both included) of row y, as far as they lie on the picture.
void Run(Bitmap& b, std::int64_t y, std::int64_t x0, std::int64_t x1) {
    if (b.empty() || y < 0 || y >= b.height()) return;
    x0 = std::max<std::int64_t>(x0, 0);
    x1 = std::min<std::int64_t>(x1, static_cast<std::int64_t>(b.width()) - 1);
    if (x0 > x1) return;
    std::uint8_t* row = b.Row(static_cast<std::uint32_t>(y));
    const auto first = static_cast<std::size_t>(x0 / 8), last = static_cast<std::size_t>(x1 / 8);
    // The leftmost dot is the byte's top bit. For x0 = 3 head is 0x1F; for x1 = 5 tail is 0xFF00
    // >> 6 cut to 0xFC. Within one byte their AND, 0x1C, is dots 3 to 5.
    const auto head = static_cast<std::uint8_t>(0xFFu >> (x0 % 8));
    const auto tail = static_cast<std::uint8_t>(0xFF00u >> (x1 % 8 + 1));
    if (first == last) {
        row[first] = static_cast<std::uint8_t>(row[first] | (head & tail));
        return;
    }
    row[first] = static_cast<std::uint8_t>(row[first] | head);
    std::fill(row + first + 1, row + last, std::uint8_t{0xFF});
    row[last] = static_cast<std::uint8_t>(row[last] | tail);
}

}  // namespace

void DrawBox(Bitmap& b, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
    if (w <= 0 || h <= 0) return;
    Run(b, y, x, x + w - 1);
    Run(b, y + h - 1, x, x + w - 1);
    // Only the part of the sides that can be on the picture is walked.
    const std::int64_t y0 = std::max<std::int64_t>(y, -1), y1 = std::min<std::int64_t>(y + h - 1, b.height());
    // The bounds may include rows -1 and height(), which SetDot drops; a box far above or below
    // the picture leaves y0 > y1 and no turns.
    for (std::int64_t j = y0; j <= y1; ++j) {
        SetDot(b, x, j);
        SetDot(b, x + w - 1, j);
    }
}

void DrawCaption(Bitmap& b, std::int64_t x, std::int64_t y, std::string_view text) {
    constexpr std::size_t kMostCharacters = 48;
    constexpr int kScale = 2;
    text = text.substr(0, kMostCharacters);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* rows = RowsOf(text[i]);
        // Three doubled columns take 6 dots and the fourth is the gap: the same 8-dot cell that
        // DrawBoxCaption counts with.
        const std::int64_t cx = x + static_cast<std::int64_t>(i) * 4 * kScale;
        if (cx >= b.width()) break;
        for (int r = 0; r < 5; ++r) {
            for (int c = 0; c < 3; ++c) {
                if (rows[r * 3 + c] != '1') continue;
                for (int dy = 0; dy < kScale; ++dy) {
                    for (int dx = 0; dx < kScale; ++dx) SetDot(b, cx + c * kScale + dx, y + r * kScale + dy);
                }
            }
        }
    }
}

}  // namespace tavlen::vprint
