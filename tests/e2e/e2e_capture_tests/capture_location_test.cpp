// The capture file at the place TAVLEN_CAPTURE_FILE names, and the file
// LBL_OpenFile opens at a path of the caller's.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/library.h"
#include "support/wide.h"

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

// The caller's path, whatever the environment says; each open truncates.
TEST_F(CaptureLocation, OpenFileWritesToThePathItIsGiven) {
    const fs::path out = dir.path() / u8"Etiketten \u00e4" / "label.prn";
    fs::create_directories(out.parent_path());
    WriteFile(out, "left from before");
    SetEnv("TAVLEN_CAPTURE_FILE", (dir.path() / "elsewhere.prn").string().c_str());
    const std::u16string wide = out.u16string();
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(lib->LBL_OpenFile(W(wide).c_str()), 0);
        // One connection at a time, whichever call opened it.
        EXPECT_EQ(lib->LBL_OpenFile(W(wide).c_str()), -1000);
        EXPECT_EQ(lib->OpenPort(0), -1000);
        ASSERT_EQ(lib->LBL_PrintLabel(1, round + 1), 0);
        lib->ClosePort();
        std::string expected = "W1,";
        expected += std::to_string(round + 1);
        expected += "\r\n";
        EXPECT_EQ(ReadFile(out), expected);
    }
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere.prn"));
    EXPECT_FALSE(fs::exists(dir.path() / "PBuffi.txt"));
    // Closed: the calls report their not-open codes.
    EXPECT_EQ(lib->LBL_PrintLabel(1, 1), -3008);
}

TEST_F(CaptureLocation, OpenFileRefusesANullPathAndNamesAFileItCannotMake) {
    const auto detail = [] { return LastErrorDetail(); };
    EXPECT_EQ(lib->LBL_OpenFile(nullptr), -1032);
    EXPECT_EQ(lib->LBL_GetErrState(), -1032);
    EXPECT_EQ(detail().rfind("LBL_OpenFile: -1032 ", 0), 0u) << detail();

    const fs::path missing = dir.path() / "missing" / "label.prn";
    EXPECT_EQ(lib->LBL_OpenFile(W(missing.u16string()).c_str()), -1001);
    std::string line = detail();
    EXPECT_EQ(line.rfind("LBL_OpenFile: -1001 ", 0), 0u) << line;
    EXPECT_NE(line.find(missing.string()), std::string::npos) << line;
#if !defined(_WIN32)
    EXPECT_EQ(line.substr(line.size() - std::strlen(std::strerror(ENOENT))), std::strerror(ENOENT)) << line;
#endif
    // A directory is no file to write to; a path too long for the system is
    // refused without a system call.
    fs::create_directory(dir.path() / "folder");
    EXPECT_EQ(lib->LBL_OpenFile(W((dir.path() / "folder").u16string()).c_str()), -1001);
    EXPECT_EQ(lib->LBL_OpenFile(W(std::u16string(1024, u'a')).c_str()), -1001);
    // Nothing stayed open.
    ASSERT_EQ(lib->OpenPort(0), 0);
}

// Contexts that each open a file of their own at once write each their own.
TEST_F(CaptureLocation, OpenFileOnSeveralContextsAtOnce) {
    constexpr int kContexts = 4;
    std::vector<std::thread> threads;
    for (int i = 0; i < kContexts; ++i) {
        threads.emplace_back([this, i] {
            LBL_Context* context = lib->LBL_CreateContext();
            ASSERT_NE(context, nullptr);
            ASSERT_EQ(lib->LBL_UseContext(context), 0);
            const fs::path out = dir.path() / ("context-" + std::to_string(i) + ".prn");
            EXPECT_EQ(lib->LBL_OpenFile(W(out.u16string()).c_str()), 0);
            for (int n = 0; n < 200; ++n) EXPECT_EQ(lib->LBL_SetDarkness(i), 0);
            lib->ClosePort();
            lib->LBL_UseContext(nullptr);
            lib->LBL_FreeContext(context);
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kContexts; ++i) {
        std::string expected;
        for (int n = 0; n < 200; ++n) {
            expected += 'H';
            expected += std::to_string(i);
            expected += "\r\n";
        }
        EXPECT_EQ(ReadFile(dir.path() / ("context-" + std::to_string(i) + ".prn")), expected) << i;
    }
}

}  // namespace
}  // namespace tavlen::test
