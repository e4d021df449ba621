/*
 * Checks the printer control calls, such as feeding, cutting and resetting, against tables of the
 * exact bytes they send and the codes they return. The fixture does the work for each row:
 * ExpectSends wants success with a single write, and ExpectCodes tries the call unconnected, with
 * a short write and after the close. Rows do not depend on each other, as each starts from a reset
 * core.
 */
#include <functional>
#include <string>

#include "core_fixture.h"

namespace tavlen::test {
namespace {

using Control = CoreTest;

TEST_F(Control, EachCallSendsItsCommand) {
    // The cut calls take 1 to 999 and replace any other count with 1 instead of failing. A
    // negative count arrives as a large unsigned one, -5 as 4294967291, and so becomes 1 too.
    // CutPage pads to three digits (CP005), while CutPageEx does not (CT7).
    const Sends cases[] = {
        {"DisableBackFeed", [] { return LBL_DisableBackFeed(); }, "JB\r\n"},
        {"EnableBackFeed", [] { return LBL_EnableBackFeed(30); }, "JF30\r\n"},
        {"EnableBackFeed negative", [] { return LBL_EnableBackFeed(-30); }, "JF-30\r\n"},
        {"PrintConfiguration", [] { return LBL_PrintConfiguration(); }, "U\r\n"},
        {"SetPrinterState P", [] { return LBL_SetPrinterState(u'P'); }, "OP\r\n"},
        {"SetPrinterState L", [] { return LBL_SetPrinterState(u'L'); }, "OL\r\n"},
        {"SetPrinterState D", [] { return LBL_SetPrinterState(u'D'); }, "OD\r\n"},
        {"SetPrinterState C", [] { return LBL_SetPrinterState(u'C'); }, "OC\r\n"},
        {"SetPrinterState N", [] { return LBL_SetPrinterState(u'N'); }, "ON\r\n"},
        {"EnableFLASH", [] { return LBL_EnableFLASH(); }, "ZS\r\n"},
        {"DisableFLASH", [] { return LBL_DisableFLASH(); }, "ZN\r\n"},
        {"FeedMedia", [] { return LBL_FeedMedia(); }, "FM\r\n"},
        {"MediaDetect", [] { return LBL_MediaDetect(); }, "MD\r\n"},
        {"CutPage 5", [] { return LBL_CutPage(5); }, "#UM>CP005\r\n"},
        {"CutPage 1", [] { return LBL_CutPage(1); }, "#UM>CP001\r\n"},
        {"CutPage 42", [] { return LBL_CutPage(42); }, "#UM>CP042\r\n"},
        {"CutPage 999", [] { return LBL_CutPage(999); }, "#UM>CP999\r\n"},
        {"CutPage 0 cuts once", [] { return LBL_CutPage(0); }, "#UM>CP001\r\n"},
        {"CutPage 1000 cuts once", [] { return LBL_CutPage(1000); }, "#UM>CP001\r\n"},
        {"CutPage negative cuts once", [] { return LBL_CutPage(static_cast<uint32_t>(-5)); }, "#UM>CP001\r\n"},
        {"CutPageEx 7", [] { return LBL_CutPageEx(7); }, "CT7\r\n"},
        {"CutPageEx 999", [] { return LBL_CutPageEx(999); }, "CT999\r\n"},
        {"CutPageEx 0 cuts once", [] { return LBL_CutPageEx(0); }, "CT1\r\n"},
        {"CutPageEx 1000 cuts once", [] { return LBL_CutPageEx(1000); }, "CT1\r\n"},
        {"CutPageEx negative cuts once", [] { return LBL_CutPageEx(static_cast<uint32_t>(-1)); }, "CT1\r\n"},
        {"Reset: caret and at sign", [] { return LBL_Reset(); }, "^@\r\n"},
        {"FeedBack", [] { return LBL_FeedBack(); }, "^ee\r\n"},
    };
    for (const Sends& c : cases) ExpectSends(c);
}

// The state is compared as a 16-bit value: lower case, other letters and
// characters whose low 8 bits spell an accepted letter are all refused.
TEST_F(Control, PrinterStateOutsideTheFiveLettersIsRefused) {
    // 0x150 has the low byte 0x50, which is P, so a check made after cutting the value to 8 bits
    // would let it through.
    const tavlen_char16 refused[] = {u'p', u'X', u'\0', static_cast<tavlen_char16>(0x150)};
    for (const tavlen_char16 state : refused) {
        SCOPED_TRACE(static_cast<int>(state));
        ResetCore();
        // The port must be open, or the call would return its not-open code without looking at the
        // state.
        OpenCapture();
        EXPECT_EQ(LBL_SetPrinterState(state), -2108);
        EXPECT_EQ(LBL_GetErrState(), -2108);
        EXPECT_TRUE(fake().writes.empty());
        ClosePort();
    }
}

TEST_F(Control, NotOpenAndSendFailedCodes) {
    // The two numbers are the code without a connection and the code after a short write. No row
    // gives a call with refused arguments, hence the nullptr; the one for SetPrinterState is
    // tested below the loop.
    const Codes cases[] = {
        {"DisableBackFeed", [] { return LBL_DisableBackFeed(); }, nullptr, -3049, -2104},
        {"EnableBackFeed", [] { return LBL_EnableBackFeed(1); }, nullptr, -3050, -2105},
        {"PrintConfiguration", [] { return LBL_PrintConfiguration(); }, nullptr, -3051, -2106},
        {"SetPrinterState", [] { return LBL_SetPrinterState(u'P'); }, nullptr, -3052, -2107},
        {"EnableFLASH", [] { return LBL_EnableFLASH(); }, nullptr, -3055, -2111},
        {"DisableFLASH", [] { return LBL_DisableFLASH(); }, nullptr, -3056, -2112},
        {"FeedMedia", [] { return LBL_FeedMedia(); }, nullptr, -3057, -2113},
        {"MediaDetect", [] { return LBL_MediaDetect(); }, nullptr, -3058, -2114},
        {"CutPage", [] { return LBL_CutPage(2); }, nullptr, -3059, -2115},
        {"CutPageEx", [] { return LBL_CutPageEx(2); }, nullptr, -3060, -2116},
        {"Reset", [] { return LBL_Reset(); }, nullptr, -3061, -2117},
        {"FeedBack", [] { return LBL_FeedBack(); }, nullptr, -3062, -2118},
    };
    for (const Codes& c : cases) ExpectCodes(c);
    // The connection test comes before the state test.
    ResetCore();
    // With a port open a bad state gives -2108; here the not-open code must win.
    EXPECT_EQ(LBL_SetPrinterState(u'x'), -3052);
    EXPECT_TRUE(fake().writes.empty());
}

}  // namespace
}  // namespace tavlen::test
