// RFID tag writing, password and lock, retry count and settings. None of
// these calls reads an answer.
#include "commands/command.h"
#include "commands/text.h"
#include "tavlen.h"

using tavlen::CodesOf;
using tavlen::CommandText;
using tavlen::OemText;
using tavlen::RunCommand;
using tavlen::SendFormatted;
using tavlen::codes::Role;

// The text goes between one opening and one closing quote, unescaped. Null
// text, and text too long for the command buffer, are refused with the
// call's allocation code and send nothing.
namespace {
tavlen::Refusal QuotedText(const char* argument, const tavlen_char16* text, OemText& converted, std::int32_t code) {
    if (tavlen::Refusal r = tavlen::ConvertArgument(argument, text, converted, {code, code, code})) return r;
    constexpr std::size_t kAnyLength = ~std::size_t{0};
    return tavlen::CheckLineText(argument, text, converted.view(), kAnyLength, code);
}
}  // namespace

extern "C" TAVLEN_API int32_t LBL_RWRFIDLabel(int32_t field1, int32_t field2, int32_t field3, int32_t field4,
                                              int32_t field5, const tavlen_char16* data) {
    const tavlen::ContextLock contextLock;
    constexpr auto kCodes = CodesOf("LBL_RWRFIDLabel", Role::kNoMemory);
    constexpr std::int32_t kNoMemory = kCodes.tooLong;
    return RunCommand(kCodes, [&](CommandText& t) -> tavlen::Refusal {
        OemText converted;
        if (tavlen::Refusal r = QuotedText("data", data, converted, kNoMemory)) return r;
        t.Format("RF%d,%d,%d,%d,%d,\"%s\"\r\n", field1, field2, field3, field4, field5, converted.view());
        return 0;
    });
}

extern "C" TAVLEN_API int32_t LBL_SetRFLabelPWAndLockRFLabel(int32_t field1, int32_t field2,
                                                             const tavlen_char16* password) {
    const tavlen::ContextLock contextLock;
    constexpr auto kCodes = CodesOf("LBL_SetRFLabelPWAndLockRFLabel", Role::kNoMemory);
    constexpr std::int32_t kNoMemory = kCodes.tooLong;
    return RunCommand(kCodes, [&](CommandText& t) -> tavlen::Refusal {
        OemText converted;
        if (tavlen::Refusal r = QuotedText("password", password, converted, kNoMemory)) return r;
        t.Format("RZ%d,%d,\"%s\"\r\n", field1, field2, converted.view());
        return 0;
    });
}

extern "C" TAVLEN_API int32_t LBL_SetRFIDLabelRetryCount(int32_t retryCount) {
    const tavlen::ContextLock contextLock;
    return SendFormatted(CodesOf("LBL_SetRFIDLabelRetryCount"), "RR%d\r\n", retryCount);
}

extern "C" TAVLEN_API int32_t LBL_SetRFID(int32_t field1, int32_t field2, int32_t field3, int32_t field4,
                                          int32_t field5) {
    const tavlen::ContextLock contextLock;
    return SendFormatted(CodesOf("LBL_SetRFID"), "RS%d,%d,%d,%d,%d\r\n", field1, field2, field3, field4, field5);
}
