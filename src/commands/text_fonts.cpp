// Text in printer fonts: the text command, downloaded fonts, character sets
// and the font gap.
#include "commands/command.h"
#include "commands/text.h"
#include "tavlen.h"

using tavlen::CodesOf;
using tavlen::CommandText;
using tavlen::LineBuffer;
using tavlen::RunCommand;
using tavlen::SendFormatted;
using tavlen::codes::Role;

namespace {

bool IsFont(tavlen_char16 font) { return (font >= 1 && font <= 5) || (font >= u'A' && font <= u'Z') || font == u'a'; }

// The tests shared by both text calls, in their order: rotation, font, the
// two multipliers, the reverse flag. 0 or the refusal with `refused`.
tavlen::Refusal CheckTextArguments(std::int32_t rotation, tavlen_char16 font, std::int32_t xMultiplier,
                                   std::int32_t yMultiplier, tavlen_char16 reverse, std::int32_t refused) {
    using tavlen::ArgumentNote;
    using tavlen::RangeNote;
    if (rotation < 0 || rotation > 3) return {refused, RangeNote("rotation", rotation, 0, 3)};
    if (!IsFont(font)) {
        // Fonts 1 to 5 are numbers, the others letters: the value, and the
        // character it is where it is one.
        ArgumentNote note("font");
        note.Number(font);
        if (font >= 0x21 && font <= 0x7E) {
            const char16_t letter[2] = {static_cast<char16_t>(font), 0};
            note.Text(" (").Quoted(letter).Text(")");
        }
        return {refused, note.Text(" is not a font (1 to 5, A to Z, a)")};
    }
    if (xMultiplier < 1 || xMultiplier > 24) return {refused, RangeNote("xMultiplier", xMultiplier, 1, 24)};
    if (yMultiplier < 1 || yMultiplier > 24) return {refused, RangeNote("yMultiplier", yMultiplier, 1, 24)};
    if (reverse != u'N' && reverse != u'R') return {refused, tavlen::CharacterNote("reverse", reverse, "N or R")};
    return 0;
}

// The text header: a numbered font as a number, a letter font as the letter.
void FormatTextHeader(CommandText& t, std::int32_t x, std::int32_t y, std::int32_t rotation, tavlen_char16 font,
                      std::int32_t xMultiplier, std::int32_t yMultiplier, tavlen_char16 reverse) {
    t.Format(font < u'A' ? "T%d,%d,%d,%d,%d,%d,%c," : "T%d,%d,%d,%c,%d,%d,%c,", x, y, rotation, font, xMultiplier,
             yMultiplier, reverse);
}

}  // namespace

extern "C" TAVLEN_API int32_t LBL_DrawText(int32_t x, int32_t y, int32_t rotation, tavlen_char16 font,
                                           int32_t xMultiplier, int32_t yMultiplier, tavlen_char16 reverse,
                                           const tavlen_char16* text) {
    const tavlen::ContextLock contextLock;
    constexpr auto kCodes = CodesOf("LBL_DrawText");
    constexpr std::int32_t kRefused = kCodes.Code(Role::kRefused);
    return RunCommand(kCodes, [&](CommandText& t) -> tavlen::Refusal {
        if (tavlen::Refusal r = CheckTextArguments(rotation, font, xMultiplier, yMultiplier, reverse, kRefused)) {
            return r;
        }
        LineBuffer line;
        if (tavlen::Refusal r = tavlen::MakeArgumentLine("text", text, true, line, kRefused)) return r;
        FormatTextHeader(t, x, y, rotation, font, xMultiplier, yMultiplier, reverse);
        t.Append(line.view());
        return 0;
    });
}

extern "C" TAVLEN_API int32_t LBL_DrawTextEx(int32_t x, int32_t y, int32_t rotation, tavlen_char16 font,
                                             int32_t xMultiplier, int32_t yMultiplier, tavlen_char16 reverse,
                                             const tavlen_char16* text, int32_t plain) {
    const tavlen::ContextLock contextLock;
    constexpr auto kCodes = CodesOf("LBL_DrawTextEx");
    constexpr std::int32_t kRefused = kCodes.Code(Role::kRefused);
    return RunCommand(kCodes, [&](CommandText& t) -> tavlen::Refusal {
        if (tavlen::Refusal r = CheckTextArguments(rotation, font, xMultiplier, yMultiplier, reverse, kRefused)) {
            return r;
        }
        FormatTextHeader(t, x, y, rotation, font, xMultiplier, yMultiplier, reverse);
        LineBuffer line;
        if (tavlen::Refusal r = tavlen::MakeArgumentLine("text", text, plain == 0, line, kRefused)) return r;
        t.Append(line.view());
        return 0;
    });
}

extern "C" TAVLEN_API int32_t LBL_SoftFontList(void) {
    const tavlen::ContextLock contextLock;
    return SendFormatted(CodesOf("LBL_SoftFontList"), "EI\r\n");
}

extern "C" TAVLEN_API int32_t LBL_SoftFontDel(tavlen_char16 fontName) {
    const tavlen::ContextLock contextLock;
    constexpr auto kCodes = CodesOf("LBL_SoftFontDel");
    constexpr std::int32_t kRefused = kCodes.Code(Role::kRefused);
    return RunCommand(kCodes, [&](CommandText& t) -> tavlen::Refusal {
        if (!((fontName >= u'A' && fontName <= u'Z') || fontName == u'*')) {
            return {kRefused, tavlen::CharacterNote("fontName", fontName, "A to Z or *")};
        }
        t.Format("EK\"%c\"\r\n", fontName);
        return 0;
    });
}

extern "C" TAVLEN_API int32_t LBL_SetFontGap(int32_t gap) {
    const tavlen::ContextLock contextLock;
    // An out-of-range gap is clamped, not refused: 150 is sent as 99 and -120 as -99.
    const std::int32_t clamped = gap > 99 ? 99 : gap < -99 ? -99 : gap;
    return SendFormatted(CodesOf("LBL_SetFontGap"), "g%d\r\n", clamped);
}

// Sends nothing and returns 0 for every argument, null included.
extern "C" TAVLEN_API int32_t LBL_SetBarCodeFontName(const tavlen_char16* /*fontName: not read*/) {
    const tavlen::ContextLock contextLock;
    return 0;
}

namespace {
// The two font-name calls send their 8-bit name as it is. They have no
// argument code, so a null name is refused with the send-failed code: the
// command cannot go out.
std::int32_t SendNumberLetterName(const tavlen::CallCodes& codes, const char* format, std::int32_t number, char letter,
                                  const char* name) {
    return RunCommand(codes, [&](CommandText& t) -> tavlen::Refusal {
        if (name == nullptr) return {codes.sendFailed, tavlen::NullNote("name")};
        if (tavlen::HoldsLineBreak(name)) {
            const std::string_view bytes(name);
            const std::size_t at = bytes.find_first_of("\r\n");
            return {codes.sendFailed, tavlen::ArgumentNote("name")
                                          .Text(bytes[at] == '\r' ? "holds a carriage return" : "holds a line feed")
                                          .Text(" at byte ")
                                          .Number(static_cast<std::int64_t>(at))};
        }
        t.Format(format, number, static_cast<unsigned char>(letter), name);
        return 0;
    });
}
}  // namespace

// Number 8, letter '0' and name 001 give I8,0,001 and CR LF.
extern "C" TAVLEN_API int32_t LBL_SetCharSets(int32_t number, char letter, const char* name) {
    const tavlen::ContextLock contextLock;
    return SendNumberLetterName(CodesOf("LBL_SetCharSets"), "I%d,%c,%s\r\n", number, letter, name);
}

extern "C" TAVLEN_API int32_t LBL_RenameDownloadFont(int32_t number, char letter, const char* name) {
    const tavlen::ContextLock contextLock;
    return SendNumberLetterName(CodesOf("LBL_RenameDownloadFont"), "CF%d,%c,%s\r\n", number, letter, name);
}
