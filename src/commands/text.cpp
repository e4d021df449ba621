/*
 * Turns a caller's text into converted bytes, either as a CR LF line with or without quotes, or as
 * a checked stored name. MakeLine serves both line forms and empties the buffer first, so a
 * refused text leaves a line of size 0. ConvertStoredName reports through the two codes its caller
 * passes in.
 */
#include "commands/text.h"

#include <cstring>

namespace tavlen {

bool MakeLine(const tavlen_char16* text, bool quoted, LineBuffer& line) {
    std::memset(line.bytes_, 0, sizeof line.bytes_);
    line.size_ = 0;
    OemText converted;
    if (!converted.Convert(text) || HoldsLineBreak(converted.view())) return false;

    // Quotes, CR LF and the terminator around the text.
    const std::size_t frame = quoted ? 5 : 3;
    // A quoted text of 10 bytes needs room for 15, a plain one for 13.
    if (converted.size() + frame > LineBuffer::kCapacity) return false;

    char* p = line.bytes_;
    if (quoted) *p++ = '"';
    if (converted.size() != 0) std::memcpy(p, converted.view().data(), converted.size());
    p += converted.size();
    if (quoted) *p++ = '"';
    *p++ = '\r';
    *p++ = '\n';
    line.size_ = static_cast<std::size_t>(p - line.bytes_);
    return true;
}

bool MakeQuotedLine(const tavlen_char16* text, LineBuffer& line) { return MakeLine(text, true, line); }

bool MakePlainLine(const tavlen_char16* text, LineBuffer& line) { return MakeLine(text, false, line); }

std::int32_t ConvertStoredName(const tavlen_char16* text, OemText& name, std::int32_t noMemory,
                               std::int32_t badName) {
    if (text == nullptr) return badName;
    if (!name.Convert(text)) return noMemory;
    return IsStoredName(name.view()) ? 0 : badName;
}

}  // namespace tavlen
