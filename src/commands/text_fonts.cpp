// Text in printer fonts: the text command, downloaded fonts, character sets
// and the font gap.
#include "commands/command.h"
#include "commands/text.h"
#include "tavlen.h"

using tavlen::CodesOf;
using tavlen::CommandText;
using tavlen::codes::Role;
using tavlen::LineBuffer;
using tavlen::RunCommand;
using tavlen::SendFormatted;

namespace {

// Numbered fonts are the values 1 to 5, not digit characters: u'1' is 49 and is refused. Of the
// small letters only a passes.
bool IsFont(tavlen_char16 font) {
    return (font >= 1 && font <= 5) || (font >= u'A' && font <= u'Z') || font == u'a';
}

// The tests shared by both text calls, in their order: rotation, font, the
// two multipliers, the reverse flag.
bool TextArgumentsValid(std::int32_t rotation, tavlen_char16 font, std::int32_t xMultiplier,
                        std::int32_t yMultiplier, tavlen_char16 reverse) {
    // Both ends of each range pass, and the flag must be a capital letter. The position is not
    // tested here, so x and y reach the command as given.
    return rotation >= 0 && rotation <= 3 && IsFont(font) && xMultiplier >= 1 && xMultiplier <= 24 &&
           yMultiplier >= 1 && yMultiplier <= 24 && (reverse == u'N' || reverse == u'R');
}

// The text header: a numbered font as a number, a letter font as the letter.
void FormatTextHeader(CommandText& t, std::int32_t x, std::int32_t y, std::int32_t rotation, tavlen_char16 font,
                      std::int32_t xMultiplier, std::int32_t yMultiplier, tavlen_char16 reverse) {
    // Relies on IsFont having passed: u'A' is 65, so the values 1 to 5 fall below it and print as
    // numbers. At 10,20 with rotation 0, multipliers 1 and flag N, font 3 gives T10,20,0,3,1,1,N,
    // and font u'A' gives T10,20,0,A,1,1,N, with the text line following the last comma directly.
    t.Format(font < u'A' ? "T%d,%d,%d,%d,%d,%d,%c," : "T%d,%d,%d,%c,%d,%d,%c,", x, y, rotation, font,
             xMultiplier, yMultiplier, reverse);
}

}  // namespace

extern "C" TAVLEN_API int32_t LBL_DrawText(int32_t x, int32_t y, int32_t rotation, tavlen_char16 font,
                                           int32_t xMultiplier, int32_t yMultiplier, tavlen_char16 reverse,
                                           const tavlen_char16* text) {
    const tavlen::ContextLock contextLock;
    constexpr auto kCodes = CodesOf("LBL_DrawText");
    constexpr std::int32_t kRefused = kCodes.Code(Role::kRefused);
    return RunCommand(kCodes, [&](CommandText& t) -> std::int32_t {
        if (!TextArgumentsValid(rotation, font, xMultiplier, yMultiplier, reverse)) return kRefused;
        LineBuffer line;
        // The limit counts converted bytes, not characters: 95 of text, two quotes, CR and LF make
        // the 99 that fit before the NUL.
        if (!tavlen::MakeQuotedLine(text, line)) return kRefused;
        FormatTextHeader(t, x, y, rotation, font, xMultiplier, yMultiplier, reverse);
        // Appended as data, so a percent sign in the text is not taken for a format specifier.
        t.Append(line.view());
        return 0;
    });
}

// Unlike LBL_DrawText, this formats the header before the text is converted. A refused text
// therefore leaves a header in the command text, and the nonzero return is what keeps it from
// going out.
extern "C" TAVLEN_API int32_t LBL_DrawTextEx(int32_t x, int32_t y, int32_t rotation, tavlen_char16 font,
                                             int32_t xMultiplier, int32_t yMultiplier, tavlen_char16 reverse,
                                             const tavlen_char16* text, int32_t plain) {
    const tavlen::ContextLock contextLock;
    constexpr auto kCodes = CodesOf("LBL_DrawTextEx");
    constexpr std::int32_t kRefused = kCodes.Code(Role::kRefused);
    return RunCommand(kCodes, [&](CommandText& t) -> std::int32_t {
        if (!TextArgumentsValid(rotation, font, xMultiplier, yMultiplier, reverse)) return kRefused;
        FormatTextHeader(t, x, y, rotation, font, xMultiplier, yMultiplier, reverse);
        LineBuffer line;
        // Any nonzero value selects the bare form, which has room for two more bytes of text as it
        // carries no quotes.
        const bool made = plain != 0 ? tavlen::MakePlainLine(text, line) : tavlen::MakeQuotedLine(text, line);
        if (!made) return kRefused;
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
    return RunCommand(kCodes, [&](CommandText& t) -> std::int32_t {
        // The small a that IsFont accepts for drawing is refused here. The test also keeps quotes
        // and line breaks out of the quoted field below.
        if (!((fontName >= u'A' && fontName <= u'Z') || fontName == u'*')) return kRefused;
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
std::int32_t SendNumberLetterName(const tavlen::CallCodes& codes, const char* format, std::int32_t number,
                                  char letter, const char* name) {
    // The format comes from the caller and must take a number, a character and a string, in that
    // order.
    return RunCommand(codes, [&](CommandText& t) -> std::int32_t {
        // The null test must come first, as HoldsLineBreak measures the string to make its view.
        // An empty name passes.
        if (name == nullptr || tavlen::HoldsLineBreak(name)) return codes.sendFailed;
        // Where char is signed, a letter of 0x80 or above would widen to a negative value; the
        // cast keeps it in 128 to 255.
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
