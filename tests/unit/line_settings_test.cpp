// The serial line settings: what the library's calls ask for, and the
// exchange of the neutral record with the DCB layout a port takes.
#include <gtest/gtest.h>

#include "base/line_settings.h"
#include "reported_record.h"

namespace tavlen::line {
namespace {

// Bits 15 to 31, which no setting maps to. Bit 14, fAbortOnError, is left out, so the flags
// expected after WriteDcb have it clear.
constexpr std::uint32_t kPortBits = 0xFFFF8000u;  // above fAbortOnError

// Gives a new record for each case, so changes in one row do not reach the next. Values such as
// 1200 baud and even parity differ from the default settings, which makes a field that was not
// written visible.
DcbRecord Reported() { return test::ReportedRecord(); }

TEST(LineSettings, CallsAskForEightBitsNoParityAndHardwareFlowWithHandshake) {
    // -7 and 2 stand for other nonzero values: both hardware flows go on together unless the
    // handshake is 0.
    for (const std::int32_t handshake : {0, 1, -7, 2}) {
        SCOPED_TRACE(handshake);
        const Settings s = ForCall(19200, handshake);
        EXPECT_EQ(s.baudRate, 19200u);
        EXPECT_EQ(s.dataBits, 8);
        EXPECT_EQ(s.parity, Parity::kNone);
        EXPECT_EQ(s.stopBits, StopBits::kOne);
        // Parity checking stays on although the parity is none.
        EXPECT_TRUE(s.checkParity);
        EXPECT_EQ(s.rtsCtsFlow, handshake != 0);
        EXPECT_EQ(s.dsrDtrFlow, handshake != 0);
        EXPECT_FALSE(s.xonXoffOutput);
        EXPECT_FALSE(s.xonXoffInput);
        // 17 and 19 are the ASCII control codes DC1 and DC3, the usual XON and XOFF; they are
        // filled in even though XON/XOFF flow is off.
        EXPECT_EQ(s.xonChar, 17);
        EXPECT_EQ(s.xoffChar, 19);
        EXPECT_EQ(s.xonLimit, 2048);
        EXPECT_EQ(s.xoffLimit, 3072);
    }
}

// Each setting lands on its DCB bits and fields; the port's own bits and
// the fields no setting names keep what the port reported.
TEST(LineSettings, EachSettingHasItsPlaceInTheDcbRecord) {
    struct Case {
        const char* what;
        Settings settings;
        std::uint32_t flags;  // the bits the settings decide
        std::uint8_t byteSize, parity, stopBits;
    };
    // The defaults are the base: 9600 baud, 8 data bits, no parity, one stop bit, no flow control.
    // Each flow or check copy changes one switch, so a wrong bit points to its setting.
    Settings plain;
    Settings rts = plain, dsr = plain, check = plain, xout = plain, xin = plain, odd7 = plain, mark5 = plain,
             space6 = plain;
    rts.rtsCtsFlow = true;
    dsr.dsrDtrFlow = true;
    check.checkParity = true;
    xout.xonXoffOutput = true;
    xin.xonXoffInput = true;
    odd7.dataBits = 7;
    odd7.parity = Parity::kOdd;
    odd7.stopBits = StopBits::kTwo;
    mark5.dataBits = 5;
    mark5.parity = Parity::kMark;
    mark5.stopBits = StopBits::kOneAndHalf;
    space6.dataBits = 6;
    space6.parity = Parity::kSpace;
    // One flow setting lands in two places: RTS/CTS sets 0x0004 for CTS output flow and 0x2000 for
    // the RTS handshake, and with binary mode 0x0001 that makes 0x2005. Stop bits use the DCB
    // codes 0, 1 and 2 for 1, 1.5 and 2, so the code is not the count.
    const Case cases[] = {
        {"nothing but binary mode; DTR and RTS off", plain, 0x0001, 8, 0, 0},
        {"RTS/CTS: CTS output flow and RTS handshake", rts, 0x0001 | 0x0004 | 0x2000, 8, 0, 0},
        {"DTR/DSR: DSR output flow and DTR handshake", dsr, 0x0001 | 0x0008 | 0x0020, 8, 0, 0},
        {"parity checked", check, 0x0003, 8, 0, 0},
        {"XON/XOFF output", xout, 0x0101, 8, 0, 0},
        {"XON/XOFF input", xin, 0x0201, 8, 0, 0},
        {"7 odd 2", odd7, 0x0001, 7, 1, 2},
        {"5 mark 1.5", mark5, 0x0001, 5, 3, 1},
        {"6 space 1", space6, 0x0001, 6, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DcbRecord r = Reported();
        WriteDcb(c.settings, r);
        EXPECT_EQ(r.length, 28u);
        EXPECT_EQ(r.baudRate, 9600u);
        // For the RTS/CTS row this is 0xFFFF8000 | 0x2005 = 0xFFFFA005: the high bits survive, and
        // the lower ones come from the settings alone.
        EXPECT_EQ(r.flags, kPortBits | c.flags);
        EXPECT_EQ(r.byteSize, c.byteSize);
        EXPECT_EQ(r.parity, c.parity);
        EXPECT_EQ(r.stopBits, c.stopBits);
        EXPECT_EQ(r.xonChar, 17);
        EXPECT_EQ(r.xoffChar, 19);
        EXPECT_EQ(r.xonLimit, 0);
        EXPECT_EQ(r.xoffLimit, 0);
        test::ExpectUnnamedFieldsKept(r);
    }
}

// What a record that a port reported or a caller wrote means for a line.
TEST(LineSettings, RecordsReadBackAsTheLineTheyDescribe) {
    struct Case {
        const char* what;
        std::uint32_t flags;
        bool rtsCts, dsrDtr, check, xout, xin;
    };
    // Reading is more lenient than writing: either half of a flow pair turns the setting on. RTS
    // control is a two-bit field, 0x1000 on, 0x2000 handshake, 0x3000 toggle, so it has to be
    // compared as a whole; testing the 0x2000 bit alone would take toggle for a handshake. DTR has
    // a field of the same kind at 0x0030.
    const Case cases[] = {
        {"nothing", 0x0000, false, false, false, false, false},
        {"CTS output flow alone", 0x0004, true, false, false, false, false},
        {"RTS handshake alone", 0x2000, true, false, false, false, false},
        {"RTS on is no flow control", 0x1000, false, false, false, false, false},
        {"RTS toggle is no flow control", 0x3000, false, false, false, false, false},
        {"DSR output flow alone", 0x0008, false, true, false, false, false},
        {"DTR handshake alone", 0x0020, false, true, false, false, false},
        {"DTR on is no flow control", 0x0010, false, false, false, false, false},
        {"parity check, XON/XOFF both ways", 0x0302, false, false, true, true, true},
        {"the port's own bits mean nothing here", kPortBits, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DcbRecord r = Reported();
        // Only the flags are replaced; the reported baud rate, sizes, characters and limits stay
        // and are the fixed values expected below.
        r.flags = c.flags;
        Settings s;
        ASSERT_TRUE(ReadDcb(r, s));
        EXPECT_EQ(s.baudRate, 1200u);
        EXPECT_EQ(s.dataBits, 7);
        EXPECT_EQ(s.parity, Parity::kEven);
        EXPECT_EQ(s.stopBits, StopBits::kTwo);
        EXPECT_EQ(s.rtsCtsFlow, c.rtsCts);
        EXPECT_EQ(s.dsrDtrFlow, c.dsrDtr);
        EXPECT_EQ(s.checkParity, c.check);
        EXPECT_EQ(s.xonXoffOutput, c.xout);
        EXPECT_EQ(s.xonXoffInput, c.xin);
        EXPECT_EQ(s.xonChar, 'a');
        EXPECT_EQ(s.xoffChar, 'b');
        EXPECT_EQ(s.xonLimit, 1);
        EXPECT_EQ(s.xoffLimit, 2);
    }
}

TEST(LineSettings, RecordsWithoutAMeaningAreRefused) {
    struct Case {
        const char* what;
        std::uint8_t byteSize, parity, stopBits;
        bool read;
    };
    // Data bits run from 5 to 8, parity codes go up to 4 and stop bit codes up to 2; each refused
    // row steps just past one of these limits.
    const Case cases[] = {
        {"5 data bits", 5, 0, 0, true},  {"8 data bits", 8, 4, 2, true}, {"4 data bits", 4, 0, 0, false},
        {"9 data bits", 9, 0, 0, false}, {"parity 5", 8, 5, 0, false},   {"stop bits 3", 8, 0, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DcbRecord r = Reported();
        r.byteSize = c.byteSize;
        r.parity = c.parity;
        r.stopBits = c.stopBits;
        Settings s;
        // A marker unlike the record's 1200 baud, so a baud rate stored before the refusal would
        // show.
        s.baudRate = 77;
        EXPECT_EQ(ReadDcb(r, s), c.read);
        if (!c.read) {
            EXPECT_EQ(s.baudRate, 77u) << "a refused record leaves the settings alone";
        }
    }
}

TEST(LineSettings, WhatACallAsksForReadsBackUnchanged) {
    for (const std::int32_t handshake : {0, 1}) {
        SCOPED_TRACE(handshake);
        const Settings asked = ForCall(38400, handshake);
        // The record starts with other line values, so the settings read back match only if
        // WriteDcb stored them and ReadDcb found them again, buffer limits and both halves of each
        // flow pair included.
        DcbRecord r = Reported();
        WriteDcb(asked, r);
        Settings s;
        ASSERT_TRUE(ReadDcb(r, s));
        EXPECT_TRUE(s == asked);
    }
}

}  // namespace
}  // namespace tavlen::line
