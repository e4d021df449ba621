// Text arguments in commands: finished command lines and stored names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "transport/argument_note.h"
#include "tavlen.h"
#include "transport/oem_text.h"

namespace tavlen {

// One finished command line: a text argument in the OEM code page between
// quote characters ("text" CR LF) or bare (text CR LF), at most 99 bytes.
class LineBuffer {
public:
    static constexpr std::size_t kCapacity = 100;  // the line and its NUL

    std::string_view view() const { return {bytes_, size_}; }

private:
    friend bool FillLine(std::string_view, bool, LineBuffer&);
    char bytes_[kCapacity] = {};
    std::size_t size_ = 0;
};

// Converts `text` and makes it the line "text" CR LF (MakeQuotedLine) or
// text CR LF (MakePlainLine). A quote inside the text is written as it is.
// Returns false, leaving the line empty, when `text` is null, when no memory
// for the conversion can be had, when the converted text holds a CR or LF,
// or when it is longer than the line holds (95 bytes quoted, 97 plain): text
// is never cut short. The callers refuse all four with their argument code.
bool MakeQuotedLine(const tavlen_char16* text, LineBuffer& line);
bool MakePlainLine(const tavlen_char16* text, LineBuffer& line);

// The same line of the text argument `argument` of a call that refuses it
// with `refused`: 0, or the refusal that says why (null, a CR or LF, longer
// than the line holds, a character the code page lacks with
// TAVLEN_STRICT_TEXT=1; no memory too). Characters the code page lacks are a
// remark of the call otherwise.
Refusal MakeArgumentLine(const char* argument, const tavlen_char16* text, bool quoted, LineBuffer& line,
                         std::int32_t refused);

// The most bytes of text a line holds: 95 between quotes, 97 bare.
inline constexpr std::size_t LongestLineText(bool quoted) { return LineBuffer::kCapacity - (quoted ? 5 : 3); }

// Whether converted text holds a CR or LF. Inside a quoted field or on a
// command line either would end the command early and make the rest of the
// text a command of its own (text from a web form could print 999 labels),
// and no printer line can hold them: every call that puts text there refuses
// it with its argument code and sends nothing.
inline bool HoldsLineBreak(std::string_view oem) { return oem.find_first_of("\r\n") != std::string_view::npos; }

// Whether converted text can stand between the quotes of a name field: no
// quote, CR or LF. A name field ends at its closing quote, and in GD"name"
// the bitmap follows that quote at once, so a quote inside a name would end
// it early and make what follows (the rest of the name, the sizes, the
// bitmap bytes) commands of their own. No escape exists for it.
inline bool FitsNameField(std::string_view oem) { return oem.find_first_of("\"\r\n") == std::string_view::npos; }

// The name of a stored form or graphic: 1 to 16 bytes once converted, so with
// a double-byte code page fewer characters fit, and none of the bytes that
// FitsNameField refuses.
inline constexpr std::size_t kLongestStoredName = 16;
inline bool IsStoredName(std::string_view oemName) {
    return !oemName.empty() && oemName.size() <= kLongestStoredName && FitsNameField(oemName);
}

// Converts the name of a stored form or graphic into `name`: 0; `badName`
// when it is null, not 1 to 16 bytes or holds a quote, CR or LF (or, with
// TAVLEN_STRICT_TEXT=1, a character the code page lacks), with its note;
// `noMemory` when it cannot be converted. `argument` names it in the note.
Refusal ConvertStoredName(const tavlen_char16* text, OemText& name, std::int32_t noMemory, std::int32_t badName,
                          const char* argument = "graphicName");

// The tests of a converted stored name, for the calls that convert it
// themselves: 0 or the refusal with `badName`.
Refusal CheckStoredName(const char* argument, const tavlen_char16* text, std::string_view name, std::int32_t badName);

}  // namespace tavlen
