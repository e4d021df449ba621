#include <functional>
#include <string>

#include "core_fixture.h"
#include "support/wide.h"

namespace tavlen::test {
namespace {

using Rfid = CoreTest;

TEST_F(Rfid, EachCallSendsItsCommand) {
    const Sends cases[] = {
        {"RWRFIDLabel", [] { return LBL_RWRFIDLabel(1, 0, 2, 4, 0, W(u"3000ABCD").c_str()); },
         "RF1,0,2,4,0,\"3000ABCD\"\r\n"},
        {"RWRFIDLabel negative fields", [] { return LBL_RWRFIDLabel(-1, -2, -3, -4, -5, W(u"x").c_str()); },
         "RF-1,-2,-3,-4,-5,\"x\"\r\n"},
        {"RWRFIDLabel empty data", [] { return LBL_RWRFIDLabel(0, 0, 0, 0, 0, W(u"").c_str()); },
         "RF0,0,0,0,0,\"\"\r\n"},
        {"RWRFIDLabel quote not escaped", [] { return LBL_RWRFIDLabel(0, 0, 0, 0, 0, W(u"a\"b").c_str()); },
         "RF0,0,0,0,0,\"a\"b\"\r\n"},
        {"RWRFIDLabel long data, no line limit",
         [] { return LBL_RWRFIDLabel(1, 1, 1, 1, 1, W(std::u16string(500, u'F')).c_str()); },
         "RF1,1,1,1,1,\"" + std::string(500, 'F') + "\"\r\n"},
        {"RWRFIDLabel data in the code page", [] { return LBL_RWRFIDLabel(1, 1, 1, 1, 1, W(u"\u00c4").c_str()); },
         "RF1,1,1,1,1,\"\x8e\"\r\n"},
        {"SetRFLabelPWAndLockRFLabel", [] { return LBL_SetRFLabelPWAndLockRFLabel(1, 2, W(u"12345678").c_str()); },
         "RZ1,2,\"12345678\"\r\n"},
        {"SetRFLabelPWAndLockRFLabel empty", [] { return LBL_SetRFLabelPWAndLockRFLabel(0, -1, W(u"").c_str()); },
         "RZ0,-1,\"\"\r\n"},
        {"SetRFIDLabelRetryCount", [] { return LBL_SetRFIDLabelRetryCount(3); }, "RR3\r\n"},
        {"SetRFIDLabelRetryCount -1", [] { return LBL_SetRFIDLabelRetryCount(-1); }, "RR-1\r\n"},
        {"SetRFIDLabelRetryCount extreme", [] { return LBL_SetRFIDLabelRetryCount(INT32_MIN); }, "RR-2147483648\r\n"},
        {"SetRFID", [] { return LBL_SetRFID(0, 0, 0, 0, 0); }, "RS0,0,0,0,0\r\n"},
        {"SetRFID fields", [] { return LBL_SetRFID(1, -2, 3, 2147483647, -5); }, "RS1,-2,3,2147483647,-5\r\n"},
    };
    for (const Sends& c : cases) ExpectSends(c);
}

// Null text, no memory for the conversion and text too long for the command
// buffer all give the allocation code with nothing sent.
TEST_F(Rfid, TextThatCannotBeHadGivesTheAllocationCode) {
    const std::u16string tooLong(1024000, u'F');
    // Kind 0 passes null, kind 1 makes allocations fail and kind 2 passes 1024000 characters.
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        ResetCore();
        OpenCapture();
        auto text = [&](const std::basic_string<tavlen_char16>& s) { return kind == 0 ? nullptr : s.c_str(); };
        const auto data = W(kind == 2 ? tooLong : u"3000");
        // Set once the capture is open, because opening a port needs memory too.
        if (kind == 1) fake().faults.FailAlways(fake::Op::kAllocate, true);
        EXPECT_EQ(LBL_RWRFIDLabel(1, 0, 2, 4, 0, text(data)), -2124);
        EXPECT_EQ(LBL_GetErrState(), -2124);
        EXPECT_EQ(LBL_SetRFLabelPWAndLockRFLabel(1, 2, text(data)), -2126);
        // The second failure replaces the code that the first one left.
        EXPECT_EQ(LBL_GetErrState(), -2126);
        EXPECT_TRUE(fake().writes.empty());
        fake().faults.FailAlways(fake::Op::kAllocate, false);
        ClosePort();
    }
}

TEST_F(Rfid, NotOpenAndSendFailedCodes) {
    // The fields are the name, the call, the same call with null text (nullptr where the call
    // takes no text), the code with nothing open and the code when the send fails. For LBL_SetRFID
    // these last two are -3066 and -2129.
    const Codes cases[] = {
        {"RWRFIDLabel", [] { return LBL_RWRFIDLabel(1, 0, 2, 4, 0, W(u"x").c_str()); },
         [] { return LBL_RWRFIDLabel(1, 0, 2, 4, 0, nullptr); }, -3063, -2125},
        {"SetRFLabelPWAndLockRFLabel", [] { return LBL_SetRFLabelPWAndLockRFLabel(1, 2, W(u"x").c_str()); },
         [] { return LBL_SetRFLabelPWAndLockRFLabel(1, 2, nullptr); }, -3064, -2127},
        {"SetRFIDLabelRetryCount", [] { return LBL_SetRFIDLabelRetryCount(3); }, nullptr, -3065, -2128},
        {"SetRFID", [] { return LBL_SetRFID(0, 0, 0, 0, 0); }, nullptr, -3066, -2129},
    };
    for (const Codes& c : cases) ExpectCodes(c);
}

}  // namespace
}  // namespace tavlen::test
