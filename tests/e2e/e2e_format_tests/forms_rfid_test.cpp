// Forms, counters, variables and RFID writing through the built library to
// the capture file. The code page is forced to 437 (TAVLEN_OEMCP) so the
// bytes of non-ASCII text are known on every machine.
#include <gtest/gtest.h>

#include <string>

#include "support/library.h"
#include "support/wide.h"

namespace tavlen::test {
namespace {

// Each test sends calls to port 0, closes it and compares the complete capture, so both the order
// of the commands and the absence of extra bytes are checked. One test follows a form from
// deletion through definition to execution, one mixes refused calls with a single accepted one,
// and one covers RFID. The last two also call once more after ClosePort and expect an error code.
class FormsE2e : public LibraryTest {
protected:
    // The variable is set first so that it is already in place when the base set-up runs.
    void SetUp() override {
        SetEnv("TAVLEN_OEMCP", "437");
        LibraryTest::SetUp();
    }
    // Mirrors SetUp: the base tear-down still runs under the 437 setting.
    void TearDown() override {
        LibraryTest::TearDown();
        SetEnv("TAVLEN_OEMCP", nullptr);
    }
};

TEST_F(FormsE2e, AStoredFormWithCounterAndVariable) {
    ASSERT_EQ(lib->OpenPort(0), 0);
    EXPECT_EQ(lib->LBL_FormDel(W(u"SHIP").c_str()), 0);
    EXPECT_EQ(lib->LBL_FormDownload(W(u"SHIP").c_str()), 0);
    EXPECT_EQ(lib->LBL_DefineVariable(0, 20, u'N', W(u"Name").c_str()), 0);
    EXPECT_EQ(lib->LBL_DefineCounter(3, 5, u'R', W(u"+1").c_str(), W(u"Enter count").c_str()), 0);
    EXPECT_EQ(lib->LBL_FormEnd(), 0);
    EXPECT_EQ(lib->LBL_FormList(), 0);
    EXPECT_EQ(lib->LBL_ExecForm(W(u"SHIP").c_str()), 0);
    // U+00FC is the single byte 0x81 in code page 437, hence M\x81ller in the capture.
    EXPECT_EQ(lib->LBL_DownloadInitVar(W(u"M\u00fcller").c_str()), 0);
    EXPECT_EQ(lib->LBL_DownloadInitVar(W(u"00042").c_str()), 0);
    EXPECT_EQ(lib->LBL_Download(), 0);
    lib->ClosePort();
    EXPECT_EQ(Captured(),
              "FK\"SHIP\"\r\nFS\"SHIP\"\r\nV0,20,N,\"Name\"\r\nC3,5,R,+1,\"Enter count\"\r\nFE\r\nFI\r\n"
              "FR\"SHIP\"\r\nM\x81ller\r\n00042\r\n?\r\n");
}

TEST_F(FormsE2e, RefusedCallsWriteNothing) {
    ASSERT_EQ(lib->OpenPort(0), 0);
    // Seventeen characters, one too many: the sixteen-character name further down is accepted.
    EXPECT_EQ(lib->LBL_ExecForm(W(u"ABCDEFGHIJKLMNOPQ").c_str()), -2088);
    EXPECT_EQ(lib->LBL_GetErrState(), -2088);
    EXPECT_EQ(lib->LBL_FormDel(W(u"").c_str()), -2081);
    EXPECT_EQ(lib->LBL_FormDownload(nullptr), -2084);
    EXPECT_EQ(lib->LBL_DefineCounter(10, 5, u'R', W(u"+1").c_str(), W(u"x").c_str()), -2093);
    // Differs from the accepted counter in the stored form test by its lower-case 'l', among other
    // arguments.
    EXPECT_EQ(lib->LBL_DefineCounter(3, 5, u'l', W(u"+1").c_str(), W(u"x").c_str()), -2093);
    EXPECT_EQ(lib->LBL_DefineVariable(-1, 5, u'L', W(u"x").c_str()), -2096);
    EXPECT_EQ(lib->LBL_DownloadInitVar(nullptr), -2098);
    EXPECT_EQ(lib->LBL_RWRFIDLabel(1, 0, 2, 4, 0, nullptr), -2124);
    EXPECT_EQ(lib->LBL_ExecForm(W(u"ABCDEFGHIJKLMNOP").c_str()), 0);
    lib->ClosePort();
    // Only the accepted ExecForm shows up, which proves that the refusals before it wrote nothing.
    EXPECT_EQ(Captured(), "FR\"ABCDEFGHIJKLMNOP\"\r\n");
    EXPECT_EQ(lib->LBL_ExecForm(W(u"A").c_str()), -3043);
}

TEST_F(FormsE2e, RfidCommands) {
    ASSERT_EQ(lib->OpenPort(0), 0);
    EXPECT_EQ(lib->LBL_SetRFID(0, 0, 0, 0, 0), 0);
    // The negative count is not refused; it is written with its sign as RR-1.
    EXPECT_EQ(lib->LBL_SetRFIDLabelRetryCount(-1), 0);
    EXPECT_EQ(lib->LBL_RWRFIDLabel(1, 0, 2, 4, 0, W(u"3000ABCD").c_str()), 0);
    EXPECT_EQ(lib->LBL_SetRFLabelPWAndLockRFLabel(1, 2, W(u"").c_str()), 0);
    lib->ClosePort();
    EXPECT_EQ(Captured(), "RS0,0,0,0,0\r\nRR-1\r\nRF1,0,2,4,0,\"3000ABCD\"\r\nRZ1,2,\"\"\r\n");
    EXPECT_EQ(lib->LBL_SetRFLabelPWAndLockRFLabel(1, 2, W(u"x").c_str()), -3064);
    EXPECT_EQ(lib->LBL_GetErrState(), -3064);
}

}  // namespace
}  // namespace tavlen::test
