// Lines and boxes. The printer judges the numbers; each is sent as it is.
#include "commands/command.h"
#include "tavlen.h"

using tavlen::SendFormatted;

extern "C" TAVLEN_API int32_t LBL_DrawRectangle(int32_t x, int32_t y, int32_t field3, int32_t field4,
                                                int32_t field5) {
    return SendFormatted({-3032, -2071}, "X%d,%d,%d,%d,%d\r\n", x, y, field3, field4, field5);
}

extern "C" TAVLEN_API int32_t LBL_DrawLineXor(int32_t x, int32_t y, int32_t field3, int32_t field4) {
    return SendFormatted({-3033, -2072}, "LE%d,%d,%d,%d\r\n", x, y, field3, field4);
}

extern "C" TAVLEN_API int32_t LBL_DrawLineOr(int32_t x, int32_t y, int32_t field3, int32_t field4) {
    return SendFormatted({-3034, -2073}, "LO%d,%d,%d,%d\r\n", x, y, field3, field4);
}

extern "C" TAVLEN_API int32_t LBL_DrawDiagonal(int32_t x, int32_t y, int32_t field3, int32_t field4,
                                               int32_t field5) {
    return SendFormatted({-3035, -2074}, "LS%d,%d,%d,%d,%d\r\n", x, y, field3, field4, field5);
}

extern "C" TAVLEN_API int32_t LBL_DrawWhiteLine(int32_t x, int32_t y, int32_t field3, int32_t field4) {
    return SendFormatted({-3036, -2075}, "LW%d,%d,%d,%d\r\n", x, y, field3, field4);
}
