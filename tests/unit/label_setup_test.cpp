/*
 * Checks the label setup and print calls by the bytes they send and the codes they return. Tables
 * keep each call in a lambda and hand the rows to fixture helpers for sent commands, refused
 * arguments and connection errors. Two tests open the port themselves and read fake().writes, for
 * behaviour the tables do not express: an out-of-range height that still writes, and repeated
 * calls that must write again.
 */
#include <functional>
#include <string>

#include "core_fixture.h"

namespace tavlen::test {
namespace {

using LabelSetup = CoreTest;

TEST_F(LabelSetup, EachCallSendsItsCommand) {
    // The version text is part of the command, so this line has to change together with the string
    // that GetInfo prints.
    const std::string info = "T60,60,0,2,1,1,N,\"TAVLEN.DLL Ver: 3.0.0.4150728\"\r\n";
    // SetLabelHeight writes the B form for a nonzero last argument, 7 as well as 1, and there the
    // offset carries a sign even at zero: 24 and 0 give B24+0. With 0 the offset is dropped, as in
    // Q400,24 for offset 5. SetDirection keeps the low 8 bits, so 0x142 becomes 0x42, the letter
    // B. PrintLabelAuto turns a copy number outside 1 to 65535 into 1, where PrintLabel refuses
    // it.
    const Sends cases[] = {
        {"GetInfo", [] { return LBL_GetInfo(); }, info},
        {"ClearBuffer", [] { return LBL_ClearBuffer(); }, "N\r\n"},
        {"SetDarkness", [] { return LBL_SetDarkness(8); }, "H8\r\n"},
        {"SetDarkness negative", [] { return LBL_SetDarkness(-1); }, "H-1\r\n"},
        {"SetPrintSpeed", [] { return LBL_SetPrintSpeed(-4); }, "S-4\r\n"},
        {"height with gap", [] { return LBL_SetLabelHeight(400, 24, 5, 0); }, "Q400,24\r\n"},
        {"height with mark", [] { return LBL_SetLabelHeight(400, 24, 5, 1); }, "Q400,B24+5\r\n"},
        {"mark, negative offset", [] { return LBL_SetLabelHeight(400, 24, -5, 1); }, "Q400,B24-5\r\n"},
        {"mark, zero offset", [] { return LBL_SetLabelHeight(400, 24, 0, 7); }, "Q400,B24+0\r\n"},
        {"largest height and gap", [] { return LBL_SetLabelHeight(65535, 240, 0, 1); }, "Q65535,B240+0\r\n"},
        {"mark field full", [] { return LBL_SetLabelHeight(1, 240, 99999, 1); }, "Q1,B240+99999\r\n"},
        {"mark field full, negative", [] { return LBL_SetLabelHeight(1, 240, -9999, 1); }, "Q1,B240-9999\r\n"},
        {"smallest height, gap 0", [] { return LBL_SetLabelHeight(1, 0, 0, 0); }, "Q1,0\r\n"},
        {"SetLabelWidth", [] { return LBL_SetLabelWidth(832); }, "q832\r\n"},
        {"SetDirection", [] { return LBL_SetDirection(u'T'); }, "ZT\r\n"},
        {"SetDirection low 8 bits", [] { return LBL_SetDirection(static_cast<tavlen_char16>(0x142)); }, "ZB\r\n"},
        {"SetCoordinateOrigin", [] { return LBL_SetCoordinateOrigin(-10, 20); }, "R-10,20\r\n"},
        {"PrintLabel", [] { return LBL_PrintLabel(1, 1); }, "W1,1\r\n"},
        {"PrintLabel largest", [] { return LBL_PrintLabel(65535, 65535); }, "W65535,65535\r\n"},
        {"PrintLabelAuto", [] { return LBL_PrintLabelAuto(3, 2); }, "WA3,2\r\n"},
        {"PrintLabelAuto copies 0 as 1", [] { return LBL_PrintLabelAuto(3, 0); }, "WA3,1\r\n"},
        {"PrintLabelAuto copies 65536 as 1", [] { return LBL_PrintLabelAuto(65535, 65536); }, "WA65535,1\r\n"},
        {"PrintLabelAuto copies -1 as 1", [] { return LBL_PrintLabelAuto(2, -1); }, "WA2,1\r\n"},
    };
    for (const Sends& c : cases) ExpectSends(c);
}

// Out-of-range height or gap sends an empty write and reports its result;
// no argument error exists for them.
TEST_F(LabelSetup, HeightOutOfRangeSendsAnEmptyWrite) {
    // Heights run from 1 to 65535 and gaps from 0 to 240, so each row has one value outside: 0,
    // 65536 and -400 as heights, 241 and -1 as gaps.
    const struct {
        int32_t height, gap, offset, mark;
    } cases[] = {{0, 24, 0, 0}, {65536, 24, 0, 0}, {400, 241, 0, 0}, {400, -1, 0, 1}, {-400, 24, 5, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << "," << c.gap);
        ResetCore();
        OpenCapture();
        EXPECT_EQ(LBL_SetLabelHeight(c.height, c.gap, c.offset, c.mark), 0);
        // The count tells an empty write from no write at all, and it guards the index on the next
        // line.
        ASSERT_EQ(fake().writes.size(), 1u);
        EXPECT_EQ(fake().writes[0].bytes, "");
        ClosePort();
    }
}

TEST_F(LabelSetup, RefusedArgumentsSendNothing) {
    // PrintLabel checks both numbers, while PrintLabelAuto refuses only a bad count. The mark
    // field counts gap, sign and offset together: 240+99999 is nine characters and passes above,
    // while 240+100000 and 24-1234567 are ten and give -2005.
    const Refused cases[] = {
        {"PrintLabel copies 0", [] { return LBL_PrintLabel(1, 0); }, -2011},
        {"PrintLabel count 0", [] { return LBL_PrintLabel(0, 1); }, -2011},
        {"PrintLabel count 65536", [] { return LBL_PrintLabel(65536, 1); }, -2011},
        {"PrintLabel copies 65536", [] { return LBL_PrintLabel(1, 65536); }, -2011},
        {"PrintLabel negative", [] { return LBL_PrintLabel(-1, -1); }, -2011},
        {"PrintLabelAuto count 0", [] { return LBL_PrintLabelAuto(0, 5); }, -2013},
        {"PrintLabelAuto count 65536", [] { return LBL_PrintLabelAuto(65536, 5); }, -2013},
        // gap and offset beyond the nine characters of the mark field
        {"mark field overflow", [] { return LBL_SetLabelHeight(400, 240, 100000, 1); }, -2005},
        {"mark field overflow, negative", [] { return LBL_SetLabelHeight(400, 24, -1234567, 1); }, -2005},
    };
    for (const Refused& c : cases) ExpectRefused(c);
}

// Without a connection each call gives its not-open code before looking at
// its arguments, and a failed write gives its send-failed code.
TEST_F(LabelSetup, NotOpenAndSendFailedCodes) {
    // The third member is the same call with arguments out of range, which must still give the
    // not-open code; it is nullptr where the tests above know no range to break. SetLabelHeight
    // uses -2005 both for a failed write and for an overfull mark field, whereas PrintLabel keeps
    // -2010 and -2011 apart.
    const Codes cases[] = {
        {"GetInfo", [] { return LBL_GetInfo(); }, nullptr, -3000, -2000},
        {"ClearBuffer", [] { return LBL_ClearBuffer(); }, nullptr, -3001, -2001},
        {"SetDarkness", [] { return LBL_SetDarkness(1); }, nullptr, -3002, -2002},
        {"SetPrintSpeed", [] { return LBL_SetPrintSpeed(1); }, nullptr, -3003, -2003},
        {"SetLabelHeight", [] { return LBL_SetLabelHeight(10, 10, 0, 0); },
         [] { return LBL_SetLabelHeight(0, 999, 0, 0); }, -3004, -2005},
        {"SetLabelWidth", [] { return LBL_SetLabelWidth(1); }, nullptr, -3005, -2006},
        {"SetDirection", [] { return LBL_SetDirection(u'B'); }, nullptr, -3006, -2007},
        {"SetCoordinateOrigin", [] { return LBL_SetCoordinateOrigin(1, 1); }, nullptr, -3007, -2009},
        {"PrintLabel", [] { return LBL_PrintLabel(1, 1); }, [] { return LBL_PrintLabel(0, 0); }, -3008, -2010},
        {"PrintLabelAuto", [] { return LBL_PrintLabelAuto(1, 1); }, [] { return LBL_PrintLabelAuto(0, 0); }, -3009,
         -2012},
    };
    for (const Codes& c : cases) ExpectCodes(c);
}

TEST_F(LabelSetup, NothingIsCachedBetweenCalls) {
    OpenCapture();
    // The same two calls repeat with the same values, so skipping an unchanged setting would leave
    // fewer than six writes.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(LBL_SetDarkness(8), 0);
        ASSERT_EQ(LBL_GetInfo(), 0);
    }
    ASSERT_EQ(fake().writes.size(), 6u);
    // Even indexes hold SetDarkness and odd ones GetInfo, so 0 against 4 and 1 against 5 compare
    // the first round with the third.
    EXPECT_EQ(fake().writes[0].bytes, fake().writes[4].bytes);
    EXPECT_EQ(fake().writes[1].bytes, fake().writes[5].bytes);
}

}  // namespace
}  // namespace tavlen::test
