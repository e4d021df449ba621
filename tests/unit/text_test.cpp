#include <string>

#include "base/code_page.h"
#include "commands/text.h"
#include "core_fixture.h"
#include "support/wide.h"

namespace tavlen::test {
namespace {

// The caller's text type from a char16_t literal (wchar_t on Windows).

TEST(OemCodePage, FollowsTheLocaleLikeWindows) {
    const struct {
        const char* locale;
        unsigned codePage;
    } cases[] = {
        {"en_US.UTF-8", 437},
        {"en_GB.UTF-8", 850},
        {"en_CA", 850},
        {"en_ZA.UTF-8", 437},
        {"de_DE.UTF-8", 850},
        {"de_DE@euro", 850},
        {"fr_FR", 850},
        {"fr_CA.UTF-8", 850},
        {"pt_BR.UTF-8", 850},
        {"pl_PL.UTF-8", 852},
        {"cs_CZ", 852},
        {"ru_RU.UTF-8", 866},
        {"ru_RU.KOI8-R", 866},
        {"uk_UA.UTF-8", 866},
        {"el_GR.UTF-8", 737},
        {"tr_TR.UTF-8", 857},
        {"he_IL.UTF-8", 862},
        {"lt_LT", 775},
        {"ja_JP.UTF-8", 932},
        {"ja_JP.eucJP", 932},
        {"ko_KR.UTF-8", 949},
        {"zh_CN.UTF-8", 936},
        {"zh_TW.UTF-8", 950},
        {"zh_HK", 950},
        {"th_TH.UTF-8", 874},
        {"vi_VN", 1258},
        {"sr_RS", 855},
        {"sr_RS@latin", 852},
        {"uz_UZ", 857},
        {"uz_UZ@cyrillic", 866},
        {"RU_ru", 866},
        {"ja", 932},
        // Nothing said, or nothing known: the default.
        {"", 437},
        {"C", 437},
        {"POSIX", 437},
        {"C.UTF-8", 437},
        {"hi_IN.UTF-8", 437},
        {"x", 437},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OemCodePageForLocale(c.locale), c.codePage) << c.locale;
    }
}

TEST(OemCodePage, LocaleComesFromTheFirstSetVariable) {
    EXPECT_EQ(EffectiveLocale("ja_JP", "ru_RU", "de_DE"), "ja_JP");
    EXPECT_EQ(EffectiveLocale("", "ru_RU", "de_DE"), "ru_RU");
    EXPECT_EQ(EffectiveLocale(nullptr, nullptr, "de_DE"), "de_DE");
    EXPECT_EQ(EffectiveLocale(nullptr, "", ""), "");
}

using TextConversion = CoreTest;

TEST_F(TextConversion, OemTextConvertsInFullAndReleasesItsBuffer) {
    {
        OemText t;
        const auto s = W(u"Stra\u00dfe \u00e9\U0001F600\xd800x");
        ASSERT_TRUE(t.Convert(s.c_str()));
        // The pair is one character the page lacks; the lone surrogate another.
        EXPECT_EQ(t.view(),
                  "Stra\xe1"
                  "e \x82??x");
        EXPECT_EQ(fake().liveAllocations, 1);
    }
    EXPECT_EQ(fake().liveAllocations, 0);

    OemText empty;
    ASSERT_TRUE(empty.Convert(W(u"").c_str()));
    EXPECT_EQ(empty.size(), 0u);
}

// Short texts are converted once into a local buffer and longer ones
// measured first: every length on both sides of that edge comes out whole,
// in one allocation, with one and two bytes per character.
TEST_F(TextConversion, OemTextOfEveryLengthComesOutWhole) {
    const struct {
        unsigned codePage;
        std::u16string unit;  // repeated to make the text
        std::string bytes;    // what one repetition becomes
    } cases[] = {
        {437, u"A", "A"},
        {437, u"\u00e9b",
         "\x82"
         "b"},
        {932, u"\u65e5", "\x93\xfa"},
        {932, u"x\u672c\u65e5", "x\x96\x7b\x93\xfa"},
    };
    for (const auto& c : cases) {
        fake().oemCodePage = c.codePage;
        for (std::size_t repeats = 0; repeats <= 140; ++repeats) {
            SCOPED_TRACE(testing::Message() << "code page " << c.codePage << ", " << repeats << " repetitions");
            std::u16string text;
            std::string expected;
            for (std::size_t i = 0; i < repeats; ++i) {
                text += c.unit;
                expected += c.bytes;
            }
            const int before = fake().allocations;
            OemText t;
            ASSERT_TRUE(t.Convert(W(text).c_str()));
            EXPECT_EQ(fake().allocations - before, 1);
            EXPECT_TRUE(t.view() == expected);
            // The buffer ends with a terminator.
            EXPECT_EQ(t.view().data()[t.size()], '\0');
        }
    }
}

TEST_F(TextConversion, OemTextRefusesNullNoMemoryAndNoConverter) {
    OemText t;
    EXPECT_FALSE(t.Convert(nullptr));
    fake().faults.FailAlways(fake::Op::kAllocate, true);
    EXPECT_FALSE(t.Convert(W(u"abc").c_str()));
    fake().faults.FailAlways(fake::Op::kAllocate, false);
    fake().faults.FailAlways(fake::Op::kConvertToOem, true);
    EXPECT_FALSE(t.Convert(W(u"abc").c_str()));
    EXPECT_EQ(fake().liveAllocations, 0);
}

TEST(OemCodePage, NamedCodePageIsDigitsOnlyUpTo65535) {
    const struct {
        const char* value;
        unsigned codePage;
    } cases[] = {
        {"932", 932}, {"437", 437},       {"65535", 65535}, {"00866", 866}, {"", 0},     {"0", 0},
        {"65536", 0}, {"99999999999", 0}, {" 932", 0},      {"+932", 0},    {"932x", 0}, {"-1", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseCodePage(c.value), c.codePage) << '"' << c.value << '"';
}

TEST_F(TextConversion, ProcessCodePageIsDoubleByte) {
    fake().oemCodePage = 932;
    OemText t;
    ASSERT_TRUE(t.Convert(W(u"\u65e5\u672cA").c_str()));
    EXPECT_EQ(t.view(),
              "\x93\xfa\x96\x7b"
              "A");
}

// TAVLEN_OEMCP names the code page over the process's own (here 437, where
// e acute is 0x82; 866 lacks it); a value that is not a code page number
// leaves the process's own.
TEST_F(TextConversion, EnvironmentNamesTheCodePage) {
    const auto text = W(u"\u00e9");
    const struct {
        const char* value;
        std::string converted;
    } cases[] = {{"866", "?"}, {"437", "\x82"}, {"abc", "\x82"}, {"", "\x82"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        fake().environment["TAVLEN_OEMCP"] = c.value;
        OemText t;
        ASSERT_TRUE(t.Convert(text.c_str()));
        EXPECT_EQ(std::string(t.view()), c.converted);
    }
    fake().environment["TAVLEN_OEMCP"] = "59999";
    OemText none;
    EXPECT_FALSE(none.Convert(text.c_str())) << "a named code page without a converter fails";
}

TEST_F(TextConversion, LinesQuotedAndPlain) {
    const struct {
        std::u16string text;
        std::string quoted, plain;
    } cases[] = {
        {u"ABC", "\"ABC\"\r\n", "ABC\r\n"},
        {u"", "\"\"\r\n", "\r\n"},
        {u"say \"hi\"", "\"say \"hi\"\"\r\n", "say \"hi\"\r\n"},
        {u"\u00e9", "\"\x82\"\r\n", "\x82\r\n"},
        {std::u16string(95, u'x'), "\"" + std::string(95, 'x') + "\"\r\n", std::string(95, 'x') + "\r\n"},
    };
    for (const auto& c : cases) {
        LineBuffer q, p;
        ASSERT_TRUE(MakeQuotedLine(W(c.text).c_str(), q));
        ASSERT_TRUE(MakePlainLine(W(c.text).c_str(), p));
        EXPECT_EQ(q.view(), c.quoted);
        EXPECT_EQ(p.view(), c.plain);
    }
}

// The line holds 95 converted bytes between quotes and 97 bare; longer text
// is refused, never cut.
TEST_F(TextConversion, LinesRefuseTextTooLong) {
    LineBuffer line;
    EXPECT_FALSE(MakeQuotedLine(W(std::u16string(96, u'x')).c_str(), line));
    EXPECT_EQ(line.view(), "");
    EXPECT_TRUE(MakePlainLine(W(std::u16string(97, u'x')).c_str(), line));
    EXPECT_EQ(line.view().size(), 99u);
    EXPECT_FALSE(MakePlainLine(W(std::u16string(98, u'x')).c_str(), line));

    // The limit counts bytes: 48 double-byte characters are 96 bytes.
    (fake::Fake().oemCodePage = 932);
    EXPECT_TRUE(MakeQuotedLine(W(std::u16string(47, u'\u65e5') + u"x").c_str(), line));
    EXPECT_FALSE(MakeQuotedLine(W(std::u16string(48, u'\u65e5')).c_str(), line));

    EXPECT_FALSE(MakeQuotedLine(nullptr, line));
    EXPECT_FALSE(MakePlainLine(nullptr, line));
    fake().faults.FailAlways(fake::Op::kAllocate, true);
    EXPECT_FALSE(MakeQuotedLine(W(u"x").c_str(), line));
    EXPECT_EQ(fake().liveAllocations, 0);
}

}  // namespace
}  // namespace tavlen::test
