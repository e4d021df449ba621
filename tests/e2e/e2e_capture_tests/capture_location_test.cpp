// The capture file at the place TAVLEN_CAPTURE_FILE names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/library.h"

namespace tavlen::test {
namespace {

namespace fs = std::filesystem;

class CaptureLocation : public LibraryTest {
protected:
    void TearDown() override {
        SetEnv("TAVLEN_CAPTURE_FILE", nullptr);
        LibraryTest::TearDown();
    }
};

TEST_F(CaptureLocation, CommandsGoToTheNamedFileWhichEachOpenTruncates) {
    const fs::path out = dir.path() / "spool" / "labels.prn";
    fs::create_directories(out.parent_path());
    WriteFile(out, "left from before");
    SetEnv("TAVLEN_CAPTURE_FILE", out.string().c_str());
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(lib->OpenPort(0), 0);
        ASSERT_EQ(lib->LBL_SetDarkness(7), 0);
        ASSERT_EQ(lib->LBL_PrintLabel(1, 1), 0);
        lib->ClosePort();
        EXPECT_EQ(ReadFile(out), "H7\r\nW1,1\r\n");
    }
    EXPECT_FALSE(fs::exists(dir.path() / "PBuffi.txt")) << "nothing in the current directory";

    // A folder that does not exist: the open fails as a capture file that
    // cannot be made does.
    SetEnv("TAVLEN_CAPTURE_FILE", (dir.path() / "missing" / "labels.prn").string().c_str());
    EXPECT_EQ(lib->OpenPort(0), -1001);
    EXPECT_EQ(lib->LBL_GetErrState(), -1001);

    // Empty or unset: "PBuffi.txt" in the current directory again.
    SetEnv("TAVLEN_CAPTURE_FILE", "");
    ASSERT_EQ(lib->OpenPort(0), 0);
    ASSERT_EQ(lib->LBL_SetDarkness(9), 0);
    lib->ClosePort();
    EXPECT_EQ(Captured(), "H9\r\n");
}

}  // namespace
}  // namespace tavlen::test
