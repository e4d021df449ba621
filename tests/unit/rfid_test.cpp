#include <functional>
#include <string>

#include "core_fixture.h"

namespace tavlen::test {
namespace {

std::basic_string<tavlen_char16> W(const std::u16string& s) { return {s.begin(), s.end()}; }

using Rfid = CoreTest;

TEST_F(Rfid, EachCallSendsItsCommand) {
    const struct {
        const char* what;
        std::function<int32_t()> call;
        std::string bytes;
    } cases[] = {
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
        {"SetRFIDLabelRetryCount extreme", [] { return LBL_SetRFIDLabelRetryCount(INT32_MIN); },
         "RR-2147483648\r\n"},
        {"SetRFID", [] { return LBL_SetRFID(0, 0, 0, 0, 0); }, "RS0,0,0,0,0\r\n"},
        {"SetRFID fields", [] { return LBL_SetRFID(1, -2, 3, 2147483647, -5); }, "RS1,-2,3,2147483647,-5\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        OpenCapture();
        State().lastError = -55;
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(LBL_GetErrState(), -55);
        ASSERT_EQ(fake().writes.size(), 1u);
        EXPECT_EQ(fake().writes[0].bytes, c.bytes);
        ClosePort();
    }
}

// Null text, no memory for the conversion and text too long for the command
// buffer all give the allocation code with nothing sent.
TEST_F(Rfid, TextThatCannotBeHadGivesTheAllocationCode) {
    const std::u16string tooLong(1024000, u'F');
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        ResetCore();
        OpenCapture();
        auto text = [&](const std::basic_string<tavlen_char16>& s) { return kind == 0 ? nullptr : s.c_str(); };
        const auto data = W(kind == 2 ? tooLong : u"3000");
        if (kind == 1) fake().failAllAllocations = true;
        EXPECT_EQ(LBL_RWRFIDLabel(1, 0, 2, 4, 0, text(data)), -2124);
        EXPECT_EQ(LBL_GetErrState(), -2124);
        EXPECT_EQ(LBL_SetRFLabelPWAndLockRFLabel(1, 2, text(data)), -2126);
        EXPECT_EQ(LBL_GetErrState(), -2126);
        EXPECT_TRUE(fake().writes.empty());
        fake().failAllAllocations = false;
        ClosePort();
    }
}

TEST_F(Rfid, NotOpenAndSendFailedCodes) {
    const struct {
        const char* what;
        std::function<int32_t()> call;
        int32_t notOpen, sendFailed;
    } cases[] = {
        {"RWRFIDLabel", [] { return LBL_RWRFIDLabel(1, 0, 2, 4, 0, W(u"x").c_str()); }, -3063, -2125},
        {"SetRFLabelPWAndLockRFLabel", [] { return LBL_SetRFLabelPWAndLockRFLabel(1, 2, W(u"x").c_str()); }, -3064,
         -2127},
        {"SetRFIDLabelRetryCount", [] { return LBL_SetRFIDLabelRetryCount(3); }, -3065, -2128},
        {"SetRFID", [] { return LBL_SetRFID(0, 0, 0, 0, 0); }, -3066, -2129},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        EXPECT_EQ(c.call(), c.notOpen);
        EXPECT_EQ(LBL_GetErrState(), c.notOpen);
        EXPECT_TRUE(fake().writes.empty());

        OpenCapture();
        State().lastError = 0;
        fake().outcomes.push_back({fake::WriteOutcome::Kind::kPartial, 1});
        EXPECT_EQ(c.call(), c.sendFailed);
        EXPECT_EQ(LBL_GetErrState(), c.sendFailed);
        ClosePort();
    }
    ResetCore();
    EXPECT_EQ(LBL_SetRFLabelPWAndLockRFLabel(1, 2, nullptr), -3064);
}

}  // namespace
}  // namespace tavlen::test
