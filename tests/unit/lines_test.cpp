/*
 * Runs the rectangle and line drawing calls through two tables, one row a call, and leaves the
 * running and checking of each row to the shared content fixture.
 */
#include <cstdint>

#include "content_fixture.h"

namespace tavlen::test {
namespace {

using Lines = ContentTest;

TEST_F(Lines, EachCallSendsItsNumbersUntested) {
    // No number is range-checked, so INT32_MIN, zero and negative values must reach the command
    // text as plain decimals.
    const Sends cases[] = {
        {"rectangle", [] { return LBL_DrawRectangle(10, 20, 3, 300, 200); }, "X10,20,3,300,200\r\n"},
        {"rectangle extremes", [] { return LBL_DrawRectangle(INT32_MIN, INT32_MAX, 0, -1, 1); },
         "X-2147483648,2147483647,0,-1,1\r\n"},
        {"xor", [] { return LBL_DrawLineXor(-5, 0, 0, 0); }, "LE-5,0,0,0\r\n"},
        {"or", [] { return LBL_DrawLineOr(1, 2, 3, 4); }, "LO1,2,3,4\r\n"},
        {"diagonal", [] { return LBL_DrawDiagonal(1, 2, 3, 4, 5); }, "LS1,2,3,4,5\r\n"},
        {"white", [] { return LBL_DrawWhiteLine(1, 2, -3, 4); }, "LW1,2,-3,4\r\n"},
    };
    for (const Sends& c : cases) ExpectSends(c);
}

TEST_F(Lines, NotOpenAndSendFailedCodes) {
    // The second call of a row starts with -1, which the calls accept as a number, so it adds no
    // refusal code. Each call has its own pair, such as -3032 and -2071 for the rectangle.
    const Codes cases[] = {
        {"rectangle", [] { return LBL_DrawRectangle(1, 2, 3, 4, 5); }, [] { return LBL_DrawRectangle(-1, 0, 0, 0, 0); },
         -3032, -2071},
        {"xor", [] { return LBL_DrawLineXor(1, 2, 3, 4); }, [] { return LBL_DrawLineXor(-1, 0, 0, 0); }, -3033, -2072},
        {"or", [] { return LBL_DrawLineOr(1, 2, 3, 4); }, [] { return LBL_DrawLineOr(-1, 0, 0, 0); }, -3034, -2073},
        {"diagonal", [] { return LBL_DrawDiagonal(1, 2, 3, 4, 5); }, [] { return LBL_DrawDiagonal(-1, 0, 0, 0, 0); },
         -3035, -2074},
        {"white", [] { return LBL_DrawWhiteLine(1, 2, 3, 4); }, [] { return LBL_DrawWhiteLine(-1, 0, 0, 0); }, -3036,
         -2075},
    };
    for (const Codes& c : cases) ExpectCodes(c);
}

}  // namespace
}  // namespace tavlen::test
