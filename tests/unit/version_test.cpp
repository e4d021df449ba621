// LBL_GetVersion: the version of the project (read here from the project's
// own CMakeLists.txt), a buffer that must hold it with its NUL, and the
// stored code that a success leaves alone.
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "core_fixture.h"

namespace tavlen::test {
namespace {

class Version : public CoreTest {};

#if defined(TAVLEN_SOURCE_DIR)
std::string ProjectVersion() {
    std::ifstream in(std::string(TAVLEN_SOURCE_DIR) + "/CMakeLists.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::smatch m;
    const std::string s = text.str();
    if (!std::regex_search(s, m, std::regex(R"(project\(tavlen VERSION (\d+\.\d+\.\d+))"))) return "";
    return m[1];
}

TEST_F(Version, IsTheProjectsVersionAndLeavesTheStoredCode) {
    const std::string expected = ProjectVersion();
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(LBL_SetDarkness(8), -3002);  // nothing open: a stored failure
    char text[16];
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(LBL_GetVersion(text, static_cast<int32_t>(expected.size() + 1)), 0);
    EXPECT_EQ(std::string(text), expected);
    EXPECT_EQ(LBL_GetErrState(), -3002);
}
#endif

TEST_F(Version, RefusesANullOrShortBufferAndWritesNothing) {
    char text[16];
    ASSERT_EQ(LBL_GetVersion(text, sizeof text), 0);
    const std::size_t length = std::strlen(text);
    const struct {
        const char* what;
        bool null;
        int32_t size;
    } cases[] = {
        {"null buffer", true, 16},
        {"null buffer, size 0", true, 0},
        {"room for the text without its NUL", false, static_cast<int32_t>(length)},
        {"size 0", false, 0},
        {"negative size", false, -1},
    };
    for (const auto& c : cases) {
        char buffer[16];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(LBL_GetVersion(c.null ? nullptr : buffer, c.size), -4450) << c.what;
        EXPECT_EQ(LBL_GetErrState(), -4450) << c.what;
        EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'x')) << c.what;
    }
}

}  // namespace
}  // namespace tavlen::test
