// The table of codes, and the name of the call that stored the last code.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "base/codes.h"
#include "core_fixture.h"
#include "support/wide.h"

namespace tavlen::test {
namespace {

TEST(CodeTable, EveryRowIsANegativeCodeWithACallAndAPhrase) {
    ASSERT_FALSE(codes::AllMeanings().empty());
    std::set<std::pair<std::string, std::int32_t>> seen;
    for (const codes::Meaning& m : codes::AllMeanings()) {
        SCOPED_TRACE(std::to_string(m.code) + " " + (m.call != nullptr ? m.call : "(null)"));
        EXPECT_LT(m.code, 0);
        ASSERT_NE(m.call, nullptr);
        ASSERT_NE(m.text, nullptr);
        const std::string text = m.text;
        ASSERT_FALSE(text.empty());
        EXPECT_TRUE(std::islower(static_cast<unsigned char>(text[0]))) << text;
        EXPECT_NE(text.back(), '.') << text;
        EXPECT_TRUE(seen.insert({m.call, m.code}).second) << "two rows of one code in one call";
    }
}

// A code read by role is the only one of its role in its call.
TEST(CodeTable, NoCallHasTwoRowsOfOneRole) {
    std::set<std::pair<std::string, codes::Role>> seen;
    for (const codes::Row& row : codes::kRows) {
        if (row.role == codes::Role::kOther) continue;
        EXPECT_TRUE(seen.insert({row.call, row.role}).second)
            << row.call << " has two rows of role " << static_cast<int>(row.role);
    }
}

// Numbers that two calls share keep a meaning for each of them.
TEST(CodeTable, SharedNumbersHaveAMeaningPerCall) {
    const struct {
        std::int32_t code;
        const char* first;
        const char* second;
    } cases[] = {
        {-2010, "LBL_PrintLabel", "LBL_SendFile"},
        {-2061, "LBL_BinGraphicsDel", "LBL_SendFile"},
        {-2126, "LBL_Connect", "LBL_SetRFLabelPWAndLockRFLabel"},
        {-1012, "LBL_ErrorReport", "LBL_ReadRFTagData"},
        {-3062, "LBL_FeedBack", "LBL_ErrorReport"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const codes::Meaning* a = codes::Find(c.first, c.code);
        const codes::Meaning* b = codes::Find(c.second, c.code);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(a->call, c.first);
        EXPECT_STREQ(b->call, c.second);
    }
    EXPECT_EQ(codes::Find("LBL_PrintLabel", -2061), nullptr);
    EXPECT_EQ(codes::Find("no such call", -2010), nullptr);
    ASSERT_NE(codes::Find(nullptr, -2010), nullptr);
}

// The transmit's own codes are named after the step, not after a call.
TEST(CodeTable, InternalStepsNameTheStep) {
    for (const std::int32_t code : {-1011, -1029, -1030}) {
        const codes::Meaning* m = codes::Find(nullptr, code);
        ASSERT_NE(m, nullptr) << code;
        EXPECT_STREQ(m->call, "transmit");
    }
    for (const std::int32_t code : {-2149, -2150, -2151}) {
        const codes::Meaning* m = codes::Find(nullptr, code);
        ASSERT_NE(m, nullptr) << code;
        EXPECT_EQ(std::strncmp(m->call, "LBL_", 4) == 0, false) << m->call;
    }
}

using LastCall = CoreTest;

TEST_F(LastCall, NamesTheCallThatStoredTheCode) {
    EXPECT_EQ(LastErrorCall(), nullptr);
    EXPECT_EQ(LBL_SetDarkness(3), -3002);
    EXPECT_STREQ(LastErrorCall(), "LBL_SetDarkness");

    OpenCapture();
    EXPECT_STREQ(LastErrorCall(), "LBL_SetDarkness");  // a success stores nothing
    EXPECT_EQ(LBL_PrintLabel(0, 1), -2011);
    EXPECT_STREQ(LastErrorCall(), "LBL_PrintLabel");

    // A write that takes nothing: the transmit stores its own code first,
    // then the call replaces it with its send-failed code.
    fake().outcomes.push_back({fake::WriteOutcome::Kind::kPartial, 0});
    EXPECT_EQ(LBL_SetDarkness(3), -2002);
    EXPECT_STREQ(LastErrorCall(), "LBL_SetDarkness");

    EXPECT_EQ(OpenPort(0), -1000);
    EXPECT_STREQ(LastErrorCall(), "OpenPort");
}

// A call made of other calls stores its codes under its own name.
TEST_F(LastCall, OuterCallKeepsItsName) {
    OpenCapture();
    EXPECT_EQ(LBL_PrintPCX(1, 2, TX("missing.pcx")), -2053);
    EXPECT_STREQ(LastErrorCall(), "LBL_PrintPCX");
    EXPECT_NE(codes::Find(LastErrorCall(), LBL_GetErrState()), nullptr);

    // The QR call returns the delete step's code for a bad name.
    EXPECT_EQ(LBL_DrawBar2D_QREx(0, 0, 0, 1, 0, 0, 8, TX(""), TX("12345")), -2062);
    EXPECT_STREQ(LastErrorCall(), "LBL_DrawBar2D_QREx");
    EXPECT_NE(codes::Find(LastErrorCall(), LBL_GetErrState()), nullptr);

    // The next call starts under its own name again.
    EXPECT_EQ(LBL_PrintLabel(1, 0), -2011);
    EXPECT_STREQ(LastErrorCall(), "LBL_PrintLabel");
}

}  // namespace
}  // namespace tavlen::test
