// The Linux backend's conversion to a code page: ASCII text for a code page
// that keeps ASCII is copied without a converter once one converter has
// shown that it does. Calls that switch between such a code page and one
// that does not (EBCDIC 500) give each code page's own bytes every time.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace tavlen::test {
namespace {

#if !defined(_WIN32)
std::string Converted(unsigned codePage, const std::u16string& text) {
    char out[64] = {};
    const std::int64_t n = platform::ConvertToOem(codePage, text.data(), text.size(), out, sizeof out);
    return n < 0 ? std::string("(none)") : std::string(out, static_cast<std::size_t>(n));
}

TEST(OemText, AsciiCopiedOnlyForCodePagesThatKeepIt) {
    const struct {
        unsigned codePage;
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {437, u"AB1", "AB1"},
        {500, u"AB1", "\xC1\xC2\xF1"},
        {850, u"shelf 12", "shelf 12"},
        {500, u"a", "\x81"},
        {1252, u"AB1", "AB1"},
        {437, u"\u00C4B",
         "\x8E"
         "B"},  // not ASCII: converted
        {500, u"AB1", "\xC1\xC2\xF1"},
        {437, u"", ""},
    };
    for (int round = 0; round < 3; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", code page " << c.codePage);
            EXPECT_EQ(Converted(c.codePage, c.text), c.bytes);
        }
    }
}
#endif

}  // namespace
}  // namespace tavlen::test
