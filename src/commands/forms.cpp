// Forms stored in the printer, counters, variables, the ? command and bare
// variable lines.
#include "commands/command.h"
#include "commands/text.h"
#include "tavlen.h"

using tavlen::CallCodes;
using tavlen::CodesOf;
using tavlen::CommandText;
using tavlen::OemText;
using tavlen::RunCommand;
using tavlen::SendFormatted;
using tavlen::codes::Role;

namespace {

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
    return RunCommand(codes, [&](CommandText& t) -> tavlen::Refusal {
        OemText name;
        if (tavlen::Refusal r = tavlen::ConvertStoredName(formName, name, noMemory, badName, "formName")) return r;
        t.Format(format, name.view());
        return 0;
    });
}

// The justify letter of a counter or variable.
tavlen::Refusal CheckJustify(tavlen_char16 justify, std::int32_t refused) {
    if (IsJustify(justify)) return 0;
    return {refused, tavlen::CharacterNote("justify", justify, "L, C, R or N")};
}

// The codes of a form call.
struct FormCall {
    CallCodes codes;
    std::int32_t noMemory;
    std::int32_t badName;
};
consteval FormCall FormCodes(std::string_view call) {
    const CallCodes codes = CodesOf(call);
    return {codes, codes.Code(Role::kNoMemory), codes.Code(Role::kBadName)};
}

}  // namespace

extern "C" TAVLEN_API int32_t LBL_FormList(void) {
    const tavlen::ContextLock contextLock;
    return SendFormatted(CodesOf("LBL_FormList"), "FI\r\n");
}

extern "C" TAVLEN_API int32_t LBL_FormDel(const tavlen_char16* formName) {
    const tavlen::ContextLock contextLock;
    constexpr FormCall kCall = FormCodes("LBL_FormDel");
    return SendFormCommand(kCall.codes, kCall.noMemory, kCall.badName, "FK\"%s\"\r\n", formName);
}

extern "C" TAVLEN_API int32_t LBL_FormDownload(const tavlen_char16* formName) {
    const tavlen::ContextLock contextLock;
    constexpr FormCall kCall = FormCodes("LBL_FormDownload");
    return SendFormCommand(kCall.codes, kCall.noMemory, kCall.badName, "FS\"%s\"\r\n", formName);
}

extern "C" TAVLEN_API int32_t LBL_FormEnd(void) {
    const tavlen::ContextLock contextLock;
    return SendFormatted(CodesOf("LBL_FormEnd"), "FE\r\n");
}

extern "C" TAVLEN_API int32_t LBL_ExecForm(const tavlen_char16* formName) {
    const tavlen::ContextLock contextLock;
    constexpr FormCall kCall = FormCodes("LBL_ExecForm");
    return SendFormCommand(kCall.codes, kCall.noMemory, kCall.badName, "FR\"%s\"\r\n", formName);
}

// Counter number 0 to 9, width 1 to 40. Null texts, and texts too long for
// the command buffer, are refused as arguments out of range.
extern "C" TAVLEN_API int32_t LBL_DefineCounter(int32_t number, int32_t width, tavlen_char16 justify,
                                                const tavlen_char16* plainText, const tavlen_char16* quotedText) {
    const tavlen::ContextLock contextLock;
    constexpr auto kCodes = CodesOf("LBL_DefineCounter", Role::kRefused);
    constexpr std::int32_t kBadArgument = kCodes.tooLong;
    constexpr std::int32_t kNoPlainMemory = kCodes.Code(Role::kNoMemory);
    constexpr std::int32_t kNoPromptMemory = kCodes.Code(Role::kNoMemory2);
    return RunCommand(kCodes, [&](CommandText& t) -> tavlen::Refusal {
        using tavlen::RangeNote;
        if (number < 0 || number > 9) return {kBadArgument, RangeNote("number", number, 0, 9)};
        if (width < 1 || width > 40) return {kBadArgument, RangeNote("width", width, 1, 40)};
        if (tavlen::Refusal r = CheckJustify(justify, kBadArgument)) return r;
        if (plainText == nullptr) return {kBadArgument, tavlen::NullNote("plainText")};
        if (quotedText == nullptr) return {kBadArgument, tavlen::NullNote("quotedText")};
        OemText plain, quoted;
        if (tavlen::Refusal r =
                tavlen::ConvertArgument("plainText", plainText, plain, {kBadArgument, kBadArgument, kNoPlainMemory})) {
            return r;
        }
        if (tavlen::Refusal r = tavlen::ConvertArgument("quotedText", quotedText, quoted,
                                                        {kBadArgument, kBadArgument, kNoPromptMemory})) {
            return r;
        }
        // Their length is the command buffer's.
        constexpr std::size_t kAnyLength = ~std::size_t{0};
        if (tavlen::Refusal r = tavlen::CheckLineText("plainText", plainText, plain.view(), kAnyLength, kBadArgument))
            return r;
        if (tavlen::Refusal r =
                tavlen::CheckLineText("quotedText", quotedText, quoted.view(), kAnyLength, kBadArgument)) {
            return r;
        }
        t.Format("C%d,%d,%c,%s,\"%s\"\r\n", number, width, justify, plain.view(), quoted.view());
        return 0;
    });
}

// Variable number 0 to 99 (a negative number is refused), width 1 to 99. A
// prompt longer than its line holds, or null, is refused as an argument out
// of range; it is never cut short.
extern "C" TAVLEN_API int32_t LBL_DefineVariable(int32_t number, int32_t width, tavlen_char16 justify,
                                                 const tavlen_char16* quotedText) {
    const tavlen::ContextLock contextLock;
    constexpr auto kCodes = CodesOf("LBL_DefineVariable");
    constexpr std::int32_t kBadArgument = kCodes.Code(Role::kRefused);
    constexpr std::int32_t kNoMemory = kCodes.Code(Role::kNoMemory);
    return RunCommand(kCodes, [&](CommandText& t) -> tavlen::Refusal {
        using tavlen::RangeNote;
        if (static_cast<std::uint32_t>(number) > 99) return {kBadArgument, RangeNote("number", number, 0, 99)};
        if (width < 1 || width > 99) return {kBadArgument, RangeNote("width", width, 1, 99)};
        if (tavlen::Refusal r = CheckJustify(justify, kBadArgument)) return r;
        OemText prompt;
        if (tavlen::Refusal r =
                tavlen::ConvertArgument("quotedText", quotedText, prompt, {kBadArgument, kBadArgument, kNoMemory})) {
            return r;
        }
        if (tavlen::Refusal r =
                tavlen::CheckLineText("quotedText", quotedText, prompt.view(), kLongestVariablePrompt, kBadArgument)) {
            return r;
        }
        t.Format("V%d,%d,%c,\"%s\"\r\n", number, width, justify, prompt.view());
        return 0;
    });
}

extern "C" TAVLEN_API int32_t LBL_Download(void) {
    const tavlen::ContextLock contextLock;
    return SendFormatted(CodesOf("LBL_Download"), "?\r\n");
}

// The text goes out bare, as one or more lines of variable data. Null, and
// text too long for the command buffer, are refused with the call's
// allocation code.
extern "C" TAVLEN_API int32_t LBL_DownloadInitVar(const tavlen_char16* text) {
    const tavlen::ContextLock contextLock;
    constexpr auto kCodes = CodesOf("LBL_DownloadInitVar", Role::kNoMemory);
    constexpr std::int32_t kNoMemory = kCodes.tooLong;
    return RunCommand(kCodes, [&](CommandText& t) -> tavlen::Refusal {
        OemText converted;
        if (tavlen::Refusal r = tavlen::ConvertArgument("text", text, converted, {kNoMemory, kNoMemory, kNoMemory})) {
            return r;
        }
        t.Format("%s\r\n", converted.view());
        return 0;
    });
}
