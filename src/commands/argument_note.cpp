#include "commands/argument_note.h"

#include <algorithm>
#include <cstring>

#include "base/utf.h"
#include "transport/connection.h"

namespace tavlen {

ArgumentNote::ArgumentNote(std::string_view argument) { Text(argument).Text(": "); }

ArgumentNote& ArgumentNote::Text(std::string_view text) {
    // Room is kept for the terminator; a cut never splits a character.
    std::size_t n = std::min(text.size(), sizeof text_ - 1 - size_);
    if (n < text.size()) {
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(text_ + size_, text.data(), n);
    size_ += n;
    text_[size_] = '\0';
    return *this;
}

ArgumentNote& ArgumentNote::Number(std::int64_t n) {
    char digits[24];
    std::size_t d = 0;
    // Negated as unsigned, so that the smallest number has its digits too.
    std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    do {
        digits[d++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (n < 0) digits[d++] = '-';
    std::reverse(digits, digits + d);
    return Text(std::string_view(digits, d));
}

ArgumentNote& ArgumentNote::Quoted(const char16_t* text) {
    char16_t head[kQuotedUnits + 2] = {};
    std::size_t n = 0;
    while (text != nullptr && text[n] != 0 && n < kQuotedUnits) {
        head[n] = text[n];
        ++n;
    }
    const bool cut = text != nullptr && text[n] != 0;
    // A pair cut in two would show as U+FFFD: its first half goes too.
    if (cut && n > 0 && head[n - 1] >= 0xD800 && head[n - 1] <= 0xDBFF) head[--n] = 0;
    char utf8[kQuotedUnits * 3 + 1];
    utf::ToUtf8(head, utf8, sizeof utf8);
    Text("'").Text(utf8).Text("'");
    if (cut) Text("...");
    return *this;
}

ArgumentNote& ArgumentNote::QuotedOrNull(const char16_t* text) { return text == nullptr ? Text("null") : Quoted(text); }

std::int32_t StoreNoted(std::int32_t code, const ArgumentNote& note, std::int32_t systemError) {
    FailureFacts facts;
    facts.subject = note.view();
    facts.systemError = systemError;
    return StoreFailure(code, facts);
}

ArgumentNote PathNote(const char16_t* path) {
    ArgumentNote note("path");
    // A path is named whole (as far as the note holds), not cut at 64 units.
    char utf8[kFailureSubjectBytes];
    utf::ToUtf8(path, utf8, sizeof utf8);
    note.Text("'").Text(utf8).Text("'");
    return note;
}

}  // namespace tavlen
