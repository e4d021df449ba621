#include "commands/text.h"

#include <cstring>

namespace tavlen {

bool FillLine(std::string_view converted, bool quoted, LineBuffer& line) {
    std::memset(line.bytes_, 0, sizeof line.bytes_);
    line.size_ = 0;
    if (HoldsLineBreak(converted) || converted.size() > LongestLineText(quoted)) return false;
    char* p = line.bytes_;
    if (quoted) *p++ = '"';
    if (!converted.empty()) std::memcpy(p, converted.data(), converted.size());
    p += converted.size();
    if (quoted) *p++ = '"';
    *p++ = '\r';
    *p++ = '\n';
    line.size_ = static_cast<std::size_t>(p - line.bytes_);
    return true;
}

namespace {
bool MakeLine(const tavlen_char16* text, bool quoted, LineBuffer& line) {
    OemText converted;
    if (!converted.Convert(text)) {
        FillLine("\r", quoted, line);  // leaves the line empty
        return false;
    }
    return FillLine(converted.view(), quoted, line);
}
}  // namespace

bool MakeQuotedLine(const tavlen_char16* text, LineBuffer& line) { return MakeLine(text, true, line); }

bool MakePlainLine(const tavlen_char16* text, LineBuffer& line) { return MakeLine(text, false, line); }

Refusal MakeArgumentLine(const char* argument, const tavlen_char16* text, bool quoted, LineBuffer& line,
                         std::int32_t refused) {
    OemText converted;
    if (Refusal r = ConvertArgument(argument, text, converted, {refused, refused, refused})) return r;
    if (Refusal r = CheckLineText(argument, text, converted.view(), LongestLineText(quoted), refused)) return r;
    FillLine(converted.view(), quoted, line);
    return 0;
}

Refusal CheckStoredName(const char* argument, const tavlen_char16* text, std::string_view name, std::int32_t badName) {
    if (name.empty()) return {badName, ArgumentNote(argument).Text("empty")};
    return CheckLineText(argument, text, name, kLongestStoredName, badName, true);
}

Refusal ConvertStoredName(const tavlen_char16* text, OemText& name, std::int32_t noMemory, std::int32_t badName,
                          const char* argument) {
    if (Refusal r = ConvertArgument(argument, text, name, {badName, badName, noMemory})) return r;
    return CheckStoredName(argument, text, name.view(), badName);
}

}  // namespace tavlen
