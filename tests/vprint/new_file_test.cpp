// Files made new: whatever is at the final name (nothing, a file, a link to
// a file elsewhere, a dangling link, a directory) is replaced or refused,
// never written through, and nothing but the finished file is left in the
// directory. Both ways of making them on Linux are checked: without a name
// first (the default there) and under a fresh temporary name.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "new_file.h"

namespace tavlen::vprint {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class NewFileTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tavlen-new-file-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        out = root / "out";
        fs::create_directories(out);
        NewFile::AllowUnnamed(GetParam());
    }
    void TearDown() override {
        NewFile::AllowUnnamed(true);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root, out;
};

// The bytes of the finished file: short, several pieces, one piece larger
// than the writer's buffer.
std::string Content() {
    std::string s;
    for (int i = 0; i < 200000; ++i) s += static_cast<char>('a' + i * 7 % 26);
    return s;
}

bool MakeFile(const fs::path& dir, const std::string& name, const std::string& bytes, std::string& error) {
    NewFile f;
    if (!f.Create(dir, name, error)) return false;
    const std::size_t cut = bytes.size() / 3;
    if (!f.Write(std::string_view(bytes).substr(0, 10)) || !f.Write(std::string_view(bytes).substr(10, cut)) ||
        !f.Write(std::string_view(bytes).substr(10 + cut))) {
        return false;
    }
    return f.Commit(error);
}

TEST_P(NewFileTest, ReplacesWhatIsAtTheNameWithoutWritingThroughIt) {
    const std::string bytes = Content();
    struct Case {
        const char* what;
        void (*plant)(const fs::path& base, const fs::path& name);
    };
    const Case cases[] = {
        {"nothing", [](const fs::path&, const fs::path&) {}},
        {"a file with a second link elsewhere",
         [](const fs::path& base, const fs::path& name) {
             WriteFile(base / "victim", "victim's bytes");
             fs::create_hard_link(base / "victim", name);
         }},
        {"a link to a file elsewhere",
         [](const fs::path& base, const fs::path& name) {
             WriteFile(base / "victim", "victim's bytes");
             fs::create_symlink(base / "victim", name);
         }},
        {"a link to nothing",
         [](const fs::path& base, const fs::path& name) { fs::create_symlink(base / "victim", name); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out);
        fs::remove(root / "victim");
        fs::create_directories(out);
        c.plant(root, out / "label.png");
        const bool hadVictim = fs::exists(root / "victim");
        std::string error;
        ASSERT_TRUE(MakeFile(out, "label.png", bytes, error)) << error;
        EXPECT_FALSE(fs::is_symlink(out / "label.png"));
        EXPECT_EQ(ReadFile(out / "label.png"), bytes);
        EXPECT_EQ(Names(out), std::vector<std::string>{"label.png"});
        if (hadVictim) {
            EXPECT_EQ(ReadFile(root / "victim"), "victim's bytes");
        } else {
            EXPECT_FALSE(fs::exists(root / "victim"));
        }
    }
}

TEST_P(NewFileTest, FailuresLeaveNothingBehind) {
    std::string error;
    // A directory at the name stays; the file is not made.
    fs::create_directory(out / "label.png");
    EXPECT_FALSE(MakeFile(out, "label.png", Content(), error));
    EXPECT_NE(error.find("label.png"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(out / "label.png"));
    EXPECT_EQ(Names(out), std::vector<std::string>{"label.png"});
    // A file written and not finished is gone with its writer.
    {
        NewFile f;
        ASSERT_TRUE(f.Create(out, "other.png", error)) << error;
        EXPECT_TRUE(f.Write("half"));
        // Made without a name, nothing is in the directory yet; else a
        // hidden temporary name is.
        EXPECT_EQ(Names(out).size(), GetParam() ? 1u : 2u);
    }
    EXPECT_EQ(Names(out), std::vector<std::string>{"label.png"});
    // No directory: refused at once, with its name.
    error.clear();
    NewFile f;
    EXPECT_FALSE(f.Create(root / "missing", "label.png", error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    EXPECT_FALSE(f.Write("x"));
    EXPECT_FALSE(f.Commit(error));
    EXPECT_FALSE(fs::exists(root / "missing"));
}

INSTANTIATE_TEST_SUITE_P(Ways, NewFileTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& way) {
    return way.param ? "Unnamed" : "TemporaryName";
});

}  // namespace
}  // namespace tavlen::vprint
