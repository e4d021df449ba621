/*
 * Checks how CommandText turns a printf-like format into the bytes of a command, and what happens
 * when the text does not fit its buffer. The first tests build a CommandText directly over a byte
 * vector and compare the bytes after Format. The last test goes through RunCommand on the fake
 * platform: a callback fills the text, and the result code and the recorded writes show whether
 * anything was sent.
 */
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "commands/command.h"
#include "core_fixture.h"

namespace tavlen::test {
namespace {

// Takes the length from size() instead of stopping at the first zero byte, because a command may
// contain one, as the Z%c case with 0 does.
std::string Formatted(CommandText& t, const std::vector<uint8_t>& buf) {
    return std::string(buf.begin(), buf.begin() + t.size());
}

TEST(CommandTextTest, FormatsTheDirectivesOfTheCommandLanguage) {
    struct Case {
        std::string expected;
        std::function<bool(CommandText&)> format;
    };
    // %03d sets a minimum width: 5 becomes 005, but 1000 keeps its four digits. %c keeps the low
    // byte, so 0x141 gives 0x41, the letter A. The expected text with a zero byte needs its
    // explicit length of 4, or the string would end after Z.
    const Case cases[] = {
        {"H-1\r\n", [](CommandText& t) { return t.Format("H%d\r\n", -1); }},
        {"R-2147483648,2147483647", [](CommandText& t) { return t.Format("R%d,%d", INT32_MIN, INT32_MAX); }},
        {"#UM>CP005", [](CommandText& t) { return t.Format("#UM>CP%03d", 5); }},
        {"#UM>CP999", [](CommandText& t) { return t.Format("#UM>CP%03d", 999); }},
        {"CP1000", [](CommandText& t) { return t.Format("CP%03d", 1000); }},
        {"ZA", [](CommandText& t) { return t.Format("Z%c", static_cast<char16_t>(0x141)); }},
        {std::string("Z\0\r\n", 4), [](CommandText& t) { return t.Format("Z%c\r\n", 0); }},
        {"\"ab\"c%", [](CommandText& t) { return t.Format("\"%s\"%s%%", "ab", std::string_view("c")); }},
        {"", [](CommandText& t) { return t.Format(""); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buf(64);
        CommandText t(buf.data(), static_cast<uint32_t>(buf.size()));
        EXPECT_TRUE(c.format(t));
        EXPECT_EQ(Formatted(t, buf), c.expected);
    }
}

TEST(CommandTextTest, MismatchedDirectiveIsRefused) {
    std::vector<uint8_t> buf(64);
    CommandText a(buf.data(), 64);
    EXPECT_FALSE(a.Format("%d", "text"));
    CommandText b(buf.data(), 64);
    EXPECT_FALSE(b.Format("%s", 5));
    CommandText c(buf.data(), 64);
    // The second directive has no argument left. This failure sets the same flag as text that is
    // too long.
    EXPECT_FALSE(c.Format("%d,%d", 5));
    EXPECT_TRUE(c.overflowed());
}

// The text and its terminator must fit: with a buffer of the command
// buffer's size, 1,023,999 characters fit and 1,024,000 do not.
TEST(CommandTextTest, TextMustFitWithItsTerminator) {
    std::vector<uint8_t> buf(kCommandBufferSize);
    const std::string longest(kCommandBufferSize - 1, 'x');
    CommandText fits(buf.data(), kCommandBufferSize);
    EXPECT_TRUE(fits.Format("%s", longest));
    EXPECT_EQ(fits.size(), kCommandBufferSize - 1);

    CommandText tooLong(buf.data(), kCommandBufferSize);
    EXPECT_FALSE(tooLong.Format("%s!", longest));
    EXPECT_TRUE(tooLong.overflowed());
    // A failed Format is final: even one more character is refused, so a command cannot go on
    // after a lost part.
    EXPECT_FALSE(tooLong.Append("y"));

    std::vector<uint8_t> small(4);
    // Four bytes hold 123 and its terminator; the sign of -123 would need a fifth.
    CommandText digits(small.data(), 4);
    EXPECT_TRUE(digits.Format("%d", 123));
    CommandText oneMore(small.data(), 4);
    EXPECT_FALSE(oneMore.Format("%d", -123));
}

using Frame = CoreTest;

TEST_F(Frame, CommandTooLongForTheBufferIsRefusedAndNothingSent) {
    OpenCapture();
    const std::string longest(kCommandBufferSize - 1, 'x');
    EXPECT_EQ(RunCommand({"test call", -3999, -2999, -2999, 0},
                         [&](CommandText& t) { return t.Format("%s", longest) ? 0 : 1; }),
              0);
    EXPECT_EQ(fake().writes.size(), 1u);
    EXPECT_EQ(fake().writes[0].bytes.size(), kCommandBufferSize - 1);

    // The callback drops Format's result and returns 0, so RunCommand has to notice the overflow
    // itself. The fourth value is the code it then returns; here it differs from the third to show
    // which of the two is used.
    EXPECT_EQ(RunCommand({"test call", -3999, -2999, -2998, 0},
                         [&](CommandText& t) {
                             t.Format("%s!", longest);
                             return 0;
                         }),
              -2998);
    EXPECT_EQ(RunCommand({"test call", -3999, -2999, -2999, 0},
                         [&](CommandText& t) {
                             t.Format("%s!", longest);
                             return 0;
                         }),
              -2999);
    EXPECT_EQ(LBL_GetErrState(), -2999);
    EXPECT_EQ(fake().writes.size(), 1u);
}

}  // namespace
}  // namespace tavlen::test
