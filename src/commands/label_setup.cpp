// Label setup and printing: darkness, speed, size, direction, origin, image
// buffer, printing.
#include "commands/command.h"
#include "tavlen.h"

using tavlen::CodesOf;
using tavlen::CommandText;
using tavlen::RunCommand;
using tavlen::SendFormatted;
using tavlen::codes::Role;

namespace {
// Ends with its own CR LF, because the format in LBL_GetInfo that takes it as the last field adds
// none.
constexpr std::string_view kVersionText = "\"TAVLEN.DLL Ver: 3.0.0.4150728\"\r\n";

// Both ends are allowed, so 1 and 65535 pass while 0, 65536 and negative numbers fail. Heights,
// label counts and copies share this test.
bool InLabelRange(std::int32_t v) { return v >= 1 && v <= 65535; }
}  // namespace

extern "C" TAVLEN_API int32_t LBL_GetInfo(void) {
    const tavlen::ContextLock contextLock;
    return SendFormatted(CodesOf("LBL_GetInfo"), "T%d,%d,%d,%d,%d,%d,%c,%s", 60, 60, 0, 2, 1, 1, 'N', kVersionText);
}

extern "C" TAVLEN_API int32_t LBL_ClearBuffer(void) {
    const tavlen::ContextLock contextLock;
    return SendFormatted(CodesOf("LBL_ClearBuffer"), "N\r\n");
}

extern "C" TAVLEN_API int32_t LBL_SetDarkness(int32_t darkness) {
    const tavlen::ContextLock contextLock;
    return SendFormatted(CodesOf("LBL_SetDarkness"), "H%d\r\n", darkness);
}

extern "C" TAVLEN_API int32_t LBL_SetPrintSpeed(int32_t speed) {
    const tavlen::ContextLock contextLock;
    return SendFormatted(CodesOf("LBL_SetPrintSpeed"), "S%d\r\n", speed);
}

// Out-of-range height or gap formats nothing: the empty buffer is still
// transmitted and its result decides. A gap and offset that do not fit the
// 9 characters of the mark field are refused with the send-failed code.
extern "C" TAVLEN_API int32_t LBL_SetLabelHeight(int32_t height, int32_t gap, int32_t offset, int32_t markFlag) {
    const tavlen::ContextLock contextLock;
    constexpr auto kCodes = CodesOf("LBL_SetLabelHeight");
    constexpr std::int32_t kSendFailed = kCodes.sendFailed;
    return RunCommand(kCodes, [&](CommandText& t) -> tavlen::Refusal {
        if (!InLabelRange(height) || static_cast<std::uint32_t>(gap) > 240) return 0;
        if (markFlag == 0) {
            t.Format("Q%d,%d\r\n", height, gap);
            return 0;
        }
        std::uint8_t markText[10] = {};
        CommandText mark(markText, sizeof markText);
        if (!mark.Format(offset >= 0 ? "%d+%d" : "%d%d", gap, offset)) {
            return {kSendFailed, tavlen::ArgumentNote("gap, offset")
                                     .Number(gap)
                                     .Text(offset >= 0 ? "+" : "")
                                     .Number(offset)
                                     .Text(" does not fit the 9 characters of the mark field")};
        }
        t.Format("Q%d,B%s\r\n", height, std::string_view(reinterpret_cast<const char*>(markText), mark.size()));
        return 0;
    });
}

extern "C" TAVLEN_API int32_t LBL_SetLabelWidth(int32_t width) {
    const tavlen::ContextLock contextLock;
    // Lower-case q is the width and upper-case Q the height; the two commands differ in case
    // alone.
    return SendFormatted(CodesOf("LBL_SetLabelWidth"), "q%d\r\n", width);
}

extern "C" TAVLEN_API int32_t LBL_SetDirection(tavlen_char16 direction) {
    const tavlen::ContextLock contextLock;
    return SendFormatted(CodesOf("LBL_SetDirection"), "Z%c\r\n", direction);
}

extern "C" TAVLEN_API int32_t LBL_SetCoordinateOrigin(int32_t x, int32_t y) {
    const tavlen::ContextLock contextLock;
    return SendFormatted(CodesOf("LBL_SetCoordinateOrigin"), "R%d,%d\r\n", x, y);
}

extern "C" TAVLEN_API int32_t LBL_PrintLabel(int32_t count, int32_t copies) {
    const tavlen::ContextLock contextLock;
    constexpr auto kCodes = CodesOf("LBL_PrintLabel");
    constexpr std::int32_t kRefused = kCodes.Code(Role::kRefused);
    return RunCommand(kCodes, [&](CommandText& t) -> tavlen::Refusal {
        if (!InLabelRange(count)) return {kRefused, tavlen::RangeNote("count", count, 1, 65535)};
        if (!InLabelRange(copies)) return {kRefused, tavlen::RangeNote("copies", copies, 1, 65535)};
        t.Format("W%d,%d\r\n", count, copies);
        return 0;
    });
}

extern "C" TAVLEN_API int32_t LBL_PrintLabelAuto(int32_t count, int32_t copies) {
    const tavlen::ContextLock contextLock;
    constexpr auto kCodes = CodesOf("LBL_PrintLabelAuto");
    constexpr std::int32_t kRefused = kCodes.Code(Role::kRefused);
    return RunCommand(kCodes, [&](CommandText& t) -> tavlen::Refusal {
        if (!InLabelRange(count)) return {kRefused, tavlen::RangeNote("count", count, 1, 65535)};
        t.Format("WA%d,%d\r\n", count, InLabelRange(copies) ? copies : 1);
        return 0;
    });
}
