// Forms stored in the printer, counters, variables, the ? command and bare
// variable lines.
#include "commands/command.h"
#include "commands/text.h"
#include "tavlen.h"

using tavlen::CallCodes;
using tavlen::CommandText;
using tavlen::OemText;
using tavlen::RunCommand;
using tavlen::SendFormatted;

namespace {

// Form names are 1 to 16 bytes in the OEM code page, so with a double-byte
// code page fewer characters fit.
constexpr std::size_t kLongestFormName = 16;

// The converted text of a variable's prompt goes into one line of at most
// 99 bytes between quotes and with CR LF: 95 bytes of text at most.
constexpr std::size_t kLongestVariablePrompt = 95;

bool IsJustify(tavlen_char16 justify) {
    const auto j = static_cast<char16_t>(justify);
    return j == u'L' || j == u'C' || j == u'R' || j == u'N';
}

// FK, FS and FR: one command with the form name between quotes. A null
// name is refused like a name of the wrong length.
std::int32_t SendFormCommand(const CallCodes& codes, std::int32_t noMemory, std::int32_t badName,
                             std::string_view format, const tavlen_char16* formName) {
    return RunCommand(codes, [&](CommandText& t) -> std::int32_t {
        if (formName == nullptr) return badName;
        OemText name;
        if (!name.Convert(formName)) return noMemory;
        if (name.size() < 1 || name.size() > kLongestFormName) return badName;
        t.Format(format, name.view());
        return 0;
    });
}

}  // namespace

extern "C" TAVLEN_API int32_t LBL_FormList(void) { return SendFormatted({-3039, -2079}, "FI\r\n"); }

extern "C" TAVLEN_API int32_t LBL_FormDel(const tavlen_char16* formName) {
    return SendFormCommand({-3040, -2082}, -2080, -2081, "FK\"%s\"\r\n", formName);
}

extern "C" TAVLEN_API int32_t LBL_FormDownload(const tavlen_char16* formName) {
    return SendFormCommand({-3041, -2085}, -2083, -2084, "FS\"%s\"\r\n", formName);
}

extern "C" TAVLEN_API int32_t LBL_FormEnd(void) { return SendFormatted({-3042, -2086}, "FE\r\n"); }

extern "C" TAVLEN_API int32_t LBL_ExecForm(const tavlen_char16* formName) {
    return SendFormCommand({-3043, -2089}, -2087, -2088, "FR\"%s\"\r\n", formName);
}

// Counter number 0 to 9, width 1 to 40. Null texts, and texts too long for
// the command buffer, are refused as arguments out of range.
extern "C" TAVLEN_API int32_t LBL_DefineCounter(int32_t number, int32_t width, tavlen_char16 justify,
                                                const tavlen_char16* plainText, const tavlen_char16* quotedText) {
    constexpr std::int32_t kBadArgument = -2093;
    return RunCommand({-3044, -2092, kBadArgument}, [&](CommandText& t) -> std::int32_t {
        if (number < 0 || number > 9 || width < 1 || width > 40 || !IsJustify(justify)) return kBadArgument;
        if (plainText == nullptr || quotedText == nullptr) return kBadArgument;
        OemText plain, quoted;
        if (!plain.Convert(plainText)) return -2090;
        if (!quoted.Convert(quotedText)) return -2091;
        t.Format("C%d,%d,%c,%s,\"%s\"\r\n", number, width, justify, plain.view(), quoted.view());
        return 0;
    });
}

// Variable number 0 to 99 (a negative number is refused), width 1 to 99. A
// prompt longer than its line holds, or null, is refused as an argument out
// of range; it is never cut short.
extern "C" TAVLEN_API int32_t LBL_DefineVariable(int32_t number, int32_t width, tavlen_char16 justify,
                                                 const tavlen_char16* quotedText) {
    constexpr std::int32_t kBadArgument = -2096;
    return RunCommand({-3045, -2094}, [&](CommandText& t) -> std::int32_t {
        if (static_cast<std::uint32_t>(number) > 99 || width < 1 || width > 99 || !IsJustify(justify)) {
            return kBadArgument;
        }
        if (quotedText == nullptr) return kBadArgument;
        OemText prompt;
        if (!prompt.Convert(quotedText)) return -2095;
        if (prompt.size() > kLongestVariablePrompt) return kBadArgument;
        t.Format("V%d,%d,%c,\"%s\"\r\n", number, width, justify, prompt.view());
        return 0;
    });
}

extern "C" TAVLEN_API int32_t LBL_Download(void) { return SendFormatted({-3046, -2097}, "?\r\n"); }

// The text goes out bare, as one or more lines of variable data. Null, and
// text too long for the command buffer, are refused with the call's
// allocation code.
extern "C" TAVLEN_API int32_t LBL_DownloadInitVar(const tavlen_char16* text) {
    constexpr std::int32_t kNoMemory = -2098;
    return RunCommand({-3047, -2099, kNoMemory}, [&](CommandText& t) -> std::int32_t {
        OemText converted;
        if (!converted.Convert(text)) return kNoMemory;
        t.Format("%s\r\n", converted.view());
        return 0;
    });
}
