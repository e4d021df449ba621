// The TrueType scratch file in the folder TAVLEN_TMPDIR names, for services
// whose working directory is read-only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/library.h"
#include "support/wide.h"

namespace tavlen::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    return out;
}

// A path as the library takes it: under wine the Linux path of the test
// session is on drive Z:.
std::string Native(const std::string& linuxPath) {
#if defined(_WIN32)
    return "Z:" + linuxPath;
#else
    return linuxPath;
#endif
}

class ScratchFolder : public LibraryTest {
protected:
    void TearDown() override {
        SetEnv("TAVLEN_TMPDIR", nullptr);
        SetEnv("TAVLEN_CAPTURE_FILE", nullptr);
        LibraryTest::TearDown();
    }
    int32_t Draw() {
        return lib->LBL_DrawTextTrueTypeW(10, 10, -32, 0, TX("DejaVu Sans"), 1, 0, 0, 0, 0, TX("txt"), TX("Hi"));
    }
};

TEST_F(ScratchFolder, TheScratchFileGoesToTheFolderAndIsGoneAfterTheCall) {
    const fs::path tmp = dir.path() / "tmp";
    fs::create_directories(tmp);
    SetEnv("TAVLEN_TMPDIR", tmp.string().c_str());
    ASSERT_EQ(lib->OpenPort(0), 0);
    ASSERT_EQ(Draw(), 0);
    lib->ClosePort();
    EXPECT_NE(Captured().find("GM\"txt\""), std::string::npos) << "the graphic was stored";
    EXPECT_TRUE(Entries(tmp).empty());
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"PBuffi.txt", "tmp"}));

    // A folder that does not exist: the scratch file cannot be made.
    SetEnv("TAVLEN_TMPDIR", (dir.path() / "missing").string().c_str());
    ASSERT_EQ(lib->OpenPort(0), 0);
    EXPECT_EQ(Draw(), -2022);
    lib->ClosePort();
    EXPECT_EQ(Captured(), "");
}

// In the namespaces of in_namespace.sh TAVLEN_TEST_READONLY_DIR is mounted
// read-only: a service working there writes its capture file and scratch
// file elsewhere, and nothing stays behind.
TEST_F(ScratchFolder, TrueTypeTextWorksInAReadOnlyWorkingDirectory) {
    const char* readonlyDir = std::getenv("TAVLEN_TEST_READONLY_DIR");
    if (readonlyDir == nullptr) GTEST_SKIP() << "runs inside in_namespace.sh only";
#if defined(_WIN32)
    // The wineserver, which creates the files of a wine process, runs
    // outside the test's mount namespace and sees the folder writable.
    GTEST_SKIP() << "the read-only mount does not reach the wineserver";
#endif
    const fs::path tmp = dir.path() / "tmp";
    const fs::path capture = dir.path() / "labels.prn";
    fs::create_directories(tmp);
    const fs::path previous = fs::current_path();
    fs::current_path(Native(readonlyDir));
    SetEnv("TAVLEN_CAPTURE_FILE", capture.string().c_str());

    ASSERT_EQ(lib->OpenPort(0), 0);
    EXPECT_EQ(Draw(), -2022) << "the working directory takes no scratch file";
    SetEnv("TAVLEN_TMPDIR", tmp.string().c_str());
    EXPECT_EQ(Draw(), 0);
    lib->ClosePort();
    fs::current_path(previous);

    EXPECT_NE(ReadFile(capture).find("GM\"txt\""), std::string::npos);
    EXPECT_TRUE(Entries(tmp).empty());
    EXPECT_TRUE(Entries(Native(readonlyDir)).empty());
}

}  // namespace
}  // namespace tavlen::test
