// The built library against the capture file "PBuffi.txt".
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/library.h"

namespace tavlen::test {
namespace {

using Capture = LibraryTest;

TEST_F(Capture, FreshLibraryHasNoErrorAndEveryCallIsNotOpen) {
    // LBL_GetErrState keeps the last failure through later successes, so 0 can be expected only
    // from a library in which no call has failed yet.
    const FreshLibrary fresh(dir.path());
    ASSERT_NE(fresh.get(), nullptr);
    const Library& l = *fresh.get();
    EXPECT_EQ(l.LBL_GetErrState(), 0);
    const struct {
        const char* what;
        std::function<int32_t()> call;
        // Each row has its own code, from -3000 down to -3009, so a stale state from the row
        // before cannot pass for the current one. The open check comes ahead of the argument
        // check: PrintLabelAuto with a first argument of 0 gives -3009 here, but -2013 once a port
        // is open.
        int32_t notOpen;
    } cases[] = {
        {"GetInfo", [&] { return l.LBL_GetInfo(); }, -3000},
        {"ClearBuffer", [&] { return l.LBL_ClearBuffer(); }, -3001},
        {"SetDarkness", [&] { return l.LBL_SetDarkness(8); }, -3002},
        {"SetPrintSpeed", [&] { return l.LBL_SetPrintSpeed(2); }, -3003},
        {"SetLabelHeight", [&] { return l.LBL_SetLabelHeight(0, 0, 0, 0); }, -3004},
        {"SetLabelWidth", [&] { return l.LBL_SetLabelWidth(2); }, -3005},
        {"SetDirection", [&] { return l.LBL_SetDirection(u'T'); }, -3006},
        {"SetCoordinateOrigin", [&] { return l.LBL_SetCoordinateOrigin(0, 0); }, -3007},
        {"PrintLabel", [&] { return l.LBL_PrintLabel(0, 0); }, -3008},
        {"PrintLabelAuto", [&] { return l.LBL_PrintLabelAuto(0, 0); }, -3009},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.notOpen);
        EXPECT_EQ(l.LBL_GetErrState(), c.notOpen);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "PBuffi.txt"));
}

TEST_F(Capture, CommandsAreAppendedExactly) {
    ASSERT_EQ(lib->OpenPort(0), 0);
    ASSERT_EQ(lib->LBL_ClearBuffer(), 0);
    ASSERT_EQ(lib->LBL_SetDarkness(8), 0);
    lib->ClosePort();
    EXPECT_EQ(Captured(), "N\r\nH8\r\n");
}

TEST_F(Capture, OpenTruncatesAnOldCaptureAndLaterCommandsAppend) {
    // The old content is far longer than the new commands, so an open that overwrote without
    // truncating would leave a tail of z's.
    WriteFile(dir.path() / "PBuffi.txt", std::string(5000, 'z'));
    ASSERT_EQ(lib->OpenPort(0), 0);
    // The -5 follows 24 with no comma, its sign being the only separator: "B24-5".
    ASSERT_EQ(lib->LBL_SetLabelHeight(400, 24, -5, 1), 0);
    ASSERT_EQ(lib->LBL_SetLabelWidth(832), 0);
    ASSERT_EQ(lib->LBL_SetDirection(u'B'), 0);
    ASSERT_EQ(lib->LBL_SetCoordinateOrigin(0, -3), 0);
    // A second argument of 0 is written as 1, giving "WA3,1", whereas LBL_PrintLabel refuses a 0
    // there with -2011.
    ASSERT_EQ(lib->LBL_PrintLabelAuto(3, 0), 0);
    lib->ClosePort();
    EXPECT_EQ(Captured(), "Q400,B24-5\r\nq832\r\nZB\r\nR0,-3\r\nWA3,1\r\n");

    // A second session starts the capture again.
    ASSERT_EQ(lib->OpenPort(0), 0);
    // 65535 is the largest unsigned 16-bit value; it must come out unchanged, not as -1.
    ASSERT_EQ(lib->LBL_PrintLabel(65535, 65535), 0);
    lib->ClosePort();
    EXPECT_EQ(Captured(), "W65535,65535\r\n");
}

TEST_F(Capture, RefusedAndEmptyCommandsWriteNothing) {
    ASSERT_EQ(lib->OpenPort(0), 0);
    EXPECT_EQ(lib->LBL_PrintLabel(1, 0), -2011);
    EXPECT_EQ(lib->LBL_PrintLabelAuto(0, 5), -2013);
    EXPECT_EQ(lib->LBL_SetLabelHeight(0, 24, 0, 0), 0);  // empty write, successful
    // The successful empty write leaves the code of the last refusal in place.
    EXPECT_EQ(lib->LBL_GetErrState(), -2013);
    // The refusals did not close the port, so this line still arrives and is all the capture
    // holds.
    EXPECT_EQ(lib->LBL_GetInfo(), 0);
    lib->ClosePort();
    EXPECT_EQ(Captured(), "T60,60,0,2,1,1,N,\"TAVLEN.DLL Ver: 3.0.0.4150728\"\r\n");
}

TEST_F(Capture, OpenCodesAndReopen) {
    EXPECT_EQ(lib->OpenPort(-1), -1008);
    EXPECT_EQ(lib->LBL_GetErrState(), -1008);
    ASSERT_EQ(lib->OpenPort(0), 0);
    // A successful open does not clear the earlier -1008; only the next failure replaces it.
    EXPECT_EQ(lib->LBL_GetErrState(), -1008);
    EXPECT_EQ(lib->OpenPort(0), -1000);
    EXPECT_EQ(lib->LBL_GetErrState(), -1000);
    ASSERT_EQ(lib->LBL_ClearBuffer(), 0);  // the first port stays open
    lib->ClosePort();
    lib->ClosePort();  // nothing open: nothing happens
    EXPECT_EQ(lib->LBL_ClearBuffer(), -3001);
    ASSERT_EQ(lib->OpenPort(0), 0);
    ASSERT_EQ(lib->LBL_SetPrintSpeed(3), 0);
    lib->ClosePort();
    // The "N" from the first session is gone because the reopen truncated the file.
    EXPECT_EQ(Captured(), "S3\r\n");
}

TEST_F(Capture, CaptureFileThatCannotBeCreatedIsReported) {
    // A directory holding the capture's name keeps a file from being created there.
    std::filesystem::create_directory(dir.path() / "PBuffi.txt");
    EXPECT_EQ(lib->OpenPort(0), -1001);
    EXPECT_EQ(lib->LBL_GetErrState(), -1001);
    // A failed open leaves no port open, so commands get their usual not-open code.
    EXPECT_EQ(lib->LBL_ClearBuffer(), -3001);
}

}  // namespace
}  // namespace tavlen::test
