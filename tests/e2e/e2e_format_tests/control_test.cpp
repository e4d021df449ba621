// Printer control calls through the built library to the capture file.
#include <gtest/gtest.h>

#include <string>

#include "support/library.h"

namespace tavlen::test {
namespace {

// Sends a run of control calls to port 0, closes it, then compares the whole capture at once, so a
// missing, extra or reordered command line fails the test.
class ControlE2e : public LibraryTest {
protected:
};

TEST_F(ControlE2e, CommandsReachTheCaptureFile) {
    ASSERT_EQ(lib->OpenPort(0), 0);
    EXPECT_EQ(lib->LBL_DisableBackFeed(), 0);
    EXPECT_EQ(lib->LBL_EnableBackFeed(-30), 0);
    EXPECT_EQ(lib->LBL_PrintConfiguration(), 0);
    EXPECT_EQ(lib->LBL_SetPrinterState(u'D'), 0);
    EXPECT_EQ(lib->LBL_SetPrinterState(u'p'), -2108);
    EXPECT_EQ(lib->LBL_EnableFLASH(), 0);
    EXPECT_EQ(lib->LBL_DisableFLASH(), 0);
    EXPECT_EQ(lib->LBL_FeedMedia(), 0);
    EXPECT_EQ(lib->LBL_MediaDetect(), 0);
    EXPECT_EQ(lib->LBL_CutPage(5), 0);
    // 1000 is captured as CP001, while 5 keeps its value as CP005.
    EXPECT_EQ(lib->LBL_CutPage(1000), 0);
    EXPECT_EQ(lib->LBL_CutPageEx(0), 0);
    // As an unsigned value -7 is 4294967289; like 0 it comes out as CT1, while 999 passes
    // unchanged.
    EXPECT_EQ(lib->LBL_CutPageEx(static_cast<uint32_t>(-7)), 0);
    EXPECT_EQ(lib->LBL_CutPageEx(999), 0);
    EXPECT_EQ(lib->LBL_Reset(), 0);
    EXPECT_EQ(lib->LBL_FeedBack(), 0);
    // The successful calls since the refused 'p' have not cleared its code.
    EXPECT_EQ(lib->LBL_GetErrState(), -2108);
    lib->ClosePort();
    EXPECT_EQ(Captured(),
              "JB\r\nJF-30\r\nU\r\nOD\r\nZS\r\nZN\r\nFM\r\nMD\r\n#UM>CP005\r\n#UM>CP001\r\nCT1\r\nCT1\r\nCT999\r\n"
              "^@\r\n^ee\r\n");
    EXPECT_EQ(lib->LBL_FeedBack(), -3062);
    EXPECT_EQ(lib->LBL_GetErrState(), -3062);
}

}  // namespace
}  // namespace tavlen::test
