// Lines and boxes. The printer judges the numbers; each is sent as it is.
#include "commands/command.h"
#include "tavlen.h"

using tavlen::CodesOf;
using tavlen::SendFormatted;

extern "C" TAVLEN_API int32_t LBL_DrawRectangle(int32_t x, int32_t y, int32_t field3, int32_t field4, int32_t field5) {
    const tavlen::ContextLock contextLock;
    return SendFormatted(CodesOf("LBL_DrawRectangle"), "X%d,%d,%d,%d,%d\r\n", x, y, field3, field4, field5);
}

extern "C" TAVLEN_API int32_t LBL_DrawLineXor(int32_t x, int32_t y, int32_t field3, int32_t field4) {
    const tavlen::ContextLock contextLock;
    // LE, LO and LW take the same four numbers in the same order, so the second letter alone
    // selects the kind of line.
    return SendFormatted(CodesOf("LBL_DrawLineXor"), "LE%d,%d,%d,%d\r\n", x, y, field3, field4);
}

extern "C" TAVLEN_API int32_t LBL_DrawLineOr(int32_t x, int32_t y, int32_t field3, int32_t field4) {
    const tavlen::ContextLock contextLock;
    return SendFormatted(CodesOf("LBL_DrawLineOr"), "LO%d,%d,%d,%d\r\n", x, y, field3, field4);
}

extern "C" TAVLEN_API int32_t LBL_DrawDiagonal(int32_t x, int32_t y, int32_t field3, int32_t field4, int32_t field5) {
    const tavlen::ContextLock contextLock;
    return SendFormatted(CodesOf("LBL_DrawDiagonal"), "LS%d,%d,%d,%d,%d\r\n", x, y, field3, field4, field5);
}

extern "C" TAVLEN_API int32_t LBL_DrawWhiteLine(int32_t x, int32_t y, int32_t field3, int32_t field4) {
    const tavlen::ContextLock contextLock;
    return SendFormatted(CodesOf("LBL_DrawWhiteLine"), "LW%d,%d,%d,%d\r\n", x, y, field3, field4);
}
