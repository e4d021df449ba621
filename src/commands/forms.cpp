// Forms stored in the printer, counters, variables, the ? command and bare
// variable lines.
#include "commands/command.h"
#include "commands/text.h"
#include "tavlen.h"

using tavlen::CallCodes;
using tavlen::CodesOf;
using tavlen::codes::Role;
using tavlen::CommandText;
using tavlen::OemText;
using tavlen::RunCommand;
using tavlen::SendFormatted;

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
    return RunCommand(codes, [&](CommandText& t) -> std::int32_t {
        OemText name;
        if (const std::int32_t r = tavlen::ConvertStoredName(formName, name, noMemory, badName); r != 0) return r;
        t.Format(format, name.view());
        return 0;
    });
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
    return RunCommand(kCodes, [&](CommandText& t) -> std::int32_t {
        if (number < 0 || number > 9 || width < 1 || width > 40 || !IsJustify(justify)) return kBadArgument;
        if (plainText == nullptr || quotedText == nullptr) return kBadArgument;
        OemText plain, quoted;
        if (!plain.Convert(plainText)) return kNoPlainMemory;
        if (!quoted.Convert(quotedText)) return kNoPromptMemory;
        if (tavlen::HoldsLineBreak(plain.view()) || tavlen::HoldsLineBreak(quoted.view())) return kBadArgument;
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
    return RunCommand(kCodes, [&](CommandText& t) -> std::int32_t {
        if (static_cast<std::uint32_t>(number) > 99 || width < 1 || width > 99 || !IsJustify(justify)) {
            return kBadArgument;
        }
        if (quotedText == nullptr) return kBadArgument;
        OemText prompt;
        if (!prompt.Convert(quotedText)) return kNoMemory;
        if (prompt.size() > kLongestVariablePrompt || tavlen::HoldsLineBreak(prompt.view())) return kBadArgument;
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
    return RunCommand(kCodes, [&](CommandText& t) -> std::int32_t {
        OemText converted;
        if (!converted.Convert(text)) return kNoMemory;
        t.Format("%s\r\n", converted.view());
        return 0;
    });
}
