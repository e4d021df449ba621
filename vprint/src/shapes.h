// The table of command shapes: every command the library writes, by name,
// with the layout of its fields. The reader matches lines against it and
// the model acts on the command each row names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vprint/reader.h"

namespace tavlen::vprint::shapes {

// How a command's bytes are laid out: a line, or one of the forms whose
// header the reader takes apart itself (a payload follows, or Z's one byte).
enum class Form : std::uint8_t { kLine, kGd, kGw, kGm, kZ };

// A line command's fields after its name, one letter a step:
//   n  a number: an optional minus sign and 1 to 10 digits
//   u  a number without a sign
//   s  a number with an optional plus or minus sign
//   w  a word: the bytes up to the next comma (at least one)
//   c  one byte, whatever it is
//   r  the rest of the line as it is (may be empty)
//   t  the rest of the line: quoted text when it is enclosed in quotes, else bare
//   q  the rest of the line as quoted text: a quote here and one at the line's end
//   Q  the same, closed by two quotes
//   e  the rest of the line as bare text closed by one quote at the line's end
//   p  bare text up to the first comma and quote (not taken)
//   ,  a comma
//   'X the letter X, which the next field carries before its value
//   =W the word W (up to the next comma of the description) as a field
// A line matches a shape when its name and every step match and nothing
// is left. Quoted text is taken as it is, quotes inside included (the
// library sends quoted text without escaping).
struct Shape {
    std::string_view name;
    Command command;
    Form form;
    std::string_view fields;
};

// Rows with the same first byte stand together, longer names first where
// one name begins another; within a command, its shapes in the order they
// are tried.
inline constexpr Shape kShapes[] = {
    {"N", Command::kN, Form::kLine, ""},
    {"T", Command::kT, Form::kLine, "n,n,n,w,n,n,c,t"},  // the font: a number or a letter
    {"H", Command::kH, Form::kLine, "n"},
    {"S", Command::kS, Form::kLine, "n"},
    {"q", Command::kq, Form::kLine, "n"},
    {"Q", Command::kQ, Form::kLine, "n,n"},
    {"Q", Command::kQ, Form::kLine, "n,'Bus"},  // the mark form: Q<h>,B<gap>+<offset> or -<n>
    {"g", Command::kg, Form::kLine, "n"},
    {"RR", Command::kRR, Form::kLine, "n"},
    {"RR", Command::kRR, Form::kLine, "n,n,n,n"},
    {"RS", Command::kRS, Form::kLine, "n,n,n,n,n"},
    {"RF", Command::kRF, Form::kLine, "n,n,n,n,n,q"},
    {"RZ", Command::kRZ, Form::kLine, "n,n,q"},
    {"R", Command::kR, Form::kLine, "n,n"},
    {"WA", Command::kWA, Form::kLine, "n,n"},
    {"W", Command::kW, Form::kLine, "n,n"},
    {"X", Command::kX, Form::kLine, "n,n,n,n,n"},
    {"LS", Command::kLS, Form::kLine, "n,n,n,n,n"},
    {"LE", Command::kLE, Form::kLine, "n,n,n,n"},
    {"LO", Command::kLO, Form::kLine, "n,n,n,n"},
    {"LW", Command::kLW, Form::kLine, "n,n,n,n"},
    {"BK", Command::kBK, Form::kLine, "q"},
    {"BI", Command::kBI, Form::kLine, ""},
    {"B", Command::kB, Form::kLine, "n,n,n,w,n,n,n,c,t"},  // the barcode type: a word
    // Two-dimensional symbols: position, symbol, then its own fields.
    {"b", Command::kb, Form::kLine, "n,n,=DX,n,n,'on,'mn,Q"},
    {"b", Command::kb, Form::kLine, "n,n,=QR,n,n,'on,'rn,'mn,'gn,'sn,Q"},
    {"b", Command::kb, Form::kLine, "n,n,=HX,n,n,'mn,'on,'rn,'gn,'sn,Q"},
    {"b", Command::kb, Form::kLine, "n,n,=P,n,n,'sn,'cn,'xn,'yn,'rn,'ln,'tn,'on,q"},
    {"b", Command::kb, Form::kLine, "n,n,=M,n,n,e"},
    {"EI", Command::kEI, Form::kLine, ""},
    {"EK", Command::kEK, Form::kLine, "q"},
    {"I", Command::kI, Form::kLine, "n,c,r"},
    {"CF", Command::kCF, Form::kLine, "n,c,r"},
    {"CT", Command::kCT, Form::kLine, "n"},
    {"C", Command::kC, Form::kLine, "n,n,c,p,q"},  // the plain text runs to the first comma and quote
    {"V", Command::kV, Form::kLine, "n,n,c,q"},
    {"FK", Command::kFK, Form::kLine, "q"},
    {"FS", Command::kFS, Form::kLine, "q"},
    {"FR", Command::kFR, Form::kLine, "q"},
    {"FI", Command::kFI, Form::kLine, ""},
    {"FE", Command::kFE, Form::kLine, ""},
    {"FM", Command::kFM, Form::kLine, ""},
    {"JB", Command::kJB, Form::kLine, ""},
    {"JF", Command::kJF, Form::kLine, "n"},
    {"U", Command::kU, Form::kLine, ""},
    {"O", Command::kO, Form::kLine, "c"},
    {"MD", Command::kMD, Form::kLine, ""},
    // Z and one byte, whatever it is (even a line end), then CR LF; ZS and
    // ZN are the same bytes as the flash commands and read as those.
    {"Z", Command::kZ, Form::kZ, ""},
    {"ZS", Command::kZS, Form::kLine, ""},
    {"ZN", Command::kZN, Form::kLine, ""},
    // Payload commands: GD"<name>"<rowBytes>,<rows>, then the bitmap;
    // GW<x>,<y>,<rowBytes>,<rows> then the bitmap at once; GM"<name>"<size>
    // CR LF, then the file.
    {"GD", Command::kGD, Form::kGd, ""},
    {"GW", Command::kGW, Form::kGw, ""},
    {"GM", Command::kGM, Form::kGm, ""},
    {"GC", Command::kGC, Form::kLine, "n,n,q"},
    {"GG", Command::kGG, Form::kLine, "n,n,q"},
    {"GK", Command::kGK, Form::kLine, "q"},
    {"GI", Command::kGI, Form::kLine, ""},
    {"^@", Command::kResetPrinter, Form::kLine, ""},
    {"^ee", Command::kStatusRequest, Form::kLine, ""},
    {"?", Command::kVariableData, Form::kLine, ""},
    {"#UM>CP", Command::kCodePage, Form::kLine, "u"},
};

// The rows whose name begins with byte c, in the order they are tried.
struct Range {
    std::uint8_t first = 0, end = 0;
};

constexpr std::array<Range, 256> MakeRanges() {
    std::array<Range, 256> r{};
    for (std::size_t i = 0; i < std::size(kShapes); ++i) {
        Range& x = r[static_cast<unsigned char>(kShapes[i].name[0])];
        if (x.end == 0) x.first = static_cast<std::uint8_t>(i);
        x.end = static_cast<std::uint8_t>(i + 1);
    }
    return r;
}
inline constexpr std::array<Range, 256> kRanges = MakeRanges();

// Rows of one first byte stand together, and among the line commands a
// name that begins another comes after it (the forms with headers of their
// own are tried first in any case).
constexpr bool TableIsOrdered() {
    for (std::size_t i = 0; i < std::size(kShapes); ++i) {
        const Range x = kRanges[static_cast<unsigned char>(kShapes[i].name[0])];
        if (i < x.first || i >= x.end) return false;
        for (std::size_t j = x.first; j < i; ++j) {
            const std::string_view a = kShapes[j].name, b = kShapes[i].name;
            if (kShapes[j].form != Form::kLine || kShapes[i].form != Form::kLine) continue;
            if (a != b && b.size() > a.size() && b.substr(0, a.size()) == a) return false;
        }
    }
    return std::size(kShapes) < 255;
}
static_assert(TableIsOrdered(), "the table of command shapes is out of order");

inline std::span<const Shape> ShapesFor(unsigned char c) {
    const Range x = kRanges[c];
    return {kShapes + x.first, kShapes + x.end};
}

// The row of the command line `line` (its line end removed) with its
// fields, or null when the line is no command the library writes.
const Shape* MatchLine(std::string_view line, Fields& fields);

}  // namespace tavlen::vprint::shapes
