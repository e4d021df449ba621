// The system's reason of a failed seam call reaches the stored failure's
// detail through the call's own result, whatever the seam calls after it did
// (the fake's failing operations give the error numbers 1000 and their
// number; a missing file gives 2).
#include <functional>
#include <string>

#include "base/utf.h"
#include "core_fixture.h"
#include "fake/fake_site.h"
#include "support/wide.h"

namespace tavlen::test {
namespace {

using SystemReason = CoreTest;

TEST_F(SystemReason, EachFailingStepGivesItsOwnNumber) {
    struct Case {
        const char* what;
        fake::Op fault;  // kCount: none
        std::function<int32_t()> call;
        int32_t code;
        std::string reason;  // the end of the detail line
    };
    const auto number = [](fake::Op op) { return ": fake error " + std::to_string(fake::ErrorNumber(op)); };
    const Case cases[] = {
        {"capture file", fake::Op::kOpenCaptureFile, [] { return ::OpenPort(0); }, -1001,
         "PBuffi.txt" + number(fake::Op::kOpenCaptureFile)},
        {"parallel port", fake::Op::kOpenDevicePort, [] { return ::OpenPort(2); }, -1002,
         "fake-port2" + number(fake::Op::kOpenDevicePort)},
        {"serial settings", fake::Op::kGetSerialSettings, [] { return ::OpenPort(5); }, -1003,
         "fake-port5" + number(fake::Op::kGetSerialSettings)},
        {"serial time-outs", fake::Op::kSetSerialTimeouts, [] { return ::OpenPort(6); }, -1006,
         "fake-port6" + number(fake::Op::kSetSerialTimeouts)},
        {"socket library", fake::Op::kStartSockets, [] { return LBL_Connect(TX("10.0.0.20"), 9100); }, -2143,
         number(fake::Op::kStartSockets)},
        {"socket", fake::Op::kOpenTcpSocket, [] { return LBL_Connect(TX("10.0.0.20"), 9100); }, -2143,
         number(fake::Op::kOpenTcpSocket)},
        {"missing file", fake::Op::kCount, [] { return LBL_SendFile(TX("gone.prn")); }, -2101,
         "path: 'gone.prn': fake error 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        if (c.code == -2101) {
            ASSERT_EQ(::OpenPort(0), 0);
        }
        if (c.fault != fake::Op::kCount) fake().faults.FailAlways(c.fault, true);
        EXPECT_EQ(c.call(), c.code);
        const std::string line = Detail();
        ASSERT_GE(line.size(), c.reason.size()) << line;
        EXPECT_EQ(line.substr(line.size() - c.reason.size()), c.reason) << line;
        ::LBL_CloseConnect();
        ::ClosePort();
    }
}

// A connect the printer refuses keeps the connect's own reason, not one of
// the socket's close after it.
TEST_F(SystemReason, ARefusedConnectKeepsTheConnectsReason) {
    fake::Site().connectScripts.push_back({platform::ConnectStatus::kFailed, 0});
    EXPECT_EQ(LBL_Connect(TX("10.0.0.20"), 9100), -2146);
    const std::string line = Detail();
    EXPECT_NE(line.find("10.0.0.20:9100: fake error 111"), std::string::npos) << line;
}

// The one conversion between UTF-16 and UTF-8: surrogate pairs, unpaired
// surrogates, and cuts that never split a character.
TEST(Utf, ConvertsPairsReplacesLoneSurrogatesAndCutsWhole) {
    struct Case {
        std::u16string text;
        std::size_t capacity;
        std::string utf8;
    };
    const Case cases[] = {
        {u"A\u00FC\u20AC", 16, "A\xC3\xBC\xE2\x82\xAC"},
        {u"\U0001F600", 16, "\xF0\x9F\x98\x80"},
        {std::u16string(u"a\xD800"
                        "b",
                        3),
         16,
         "a\xEF\xBF\xBD"
         "b"},
        {std::u16string(u"\xDC00", 1), 16, "\xEF\xBF\xBD"},
        {std::u16string(u"x\xD83D", 2), 16, "x\xEF\xBF\xBD"},
        {u"A\u00FC", 3, "A"},  // room for 2 bytes: the two-byte character does not fit
        {u"A\u00FC", 4, "A\xC3\xBC"},
        {u"\U0001F600", 4, ""},
        {u"", 1, ""},
    };
    for (const Case& c : cases) {
        char out[16];
        const std::size_t n = utf::ToUtf8(c.text.c_str(), out, c.capacity);
        EXPECT_EQ(std::string(out, n), c.utf8);
        EXPECT_EQ(out[n], '\0');
    }
    std::string strict;
    EXPECT_TRUE(utf::AppendUtf8(u"\u00FC\U0001F600", strict, true));
    EXPECT_EQ(strict, "\xC3\xBC\xF0\x9F\x98\x80");
    std::string stopped;
    EXPECT_FALSE(utf::AppendUtf8(std::u16string(u"ok\xDBFF!", 4).c_str(), stopped, true));
    EXPECT_EQ(stopped, "ok") << "what came before the unpaired surrogate";

    char cut[4];
    EXPECT_EQ(utf::CopyUtf8("a\xE2\x82\xAC", cut, sizeof cut), 1u) << "the euro sign needs 3 bytes after 'a'";
    EXPECT_EQ(std::string(cut), "a");
    EXPECT_EQ(utf::CopyUtf8("\xC3\xBC\xC3\xBC", cut, sizeof cut), 2u);
    EXPECT_EQ(std::string(cut), "\xC3\xBC");
}

// UTF-8 read back to UTF-16: every length of sequence, and one U+FFFD for
// each byte that starts no well-formed sequence.
TEST(Utf, ReadsUtf8AndReplacesEachBadByte) {
    const struct {
        std::string utf8;
        std::u16string text;
    } cases[] = {
        {"A\xC3\xBC\xE2\x82\xAC", u"A\u00FC\u20AC"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"\x80"
         "a",
         u"\uFFFDa"},                   // a stray continuation byte
        {"\xE2\x82", u"\uFFFD\uFFFD"},  // cut short at the end
        {"\xE2"
         "a",
         u"\uFFFDa"},                                       // cut short by an ASCII byte
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // an overlong '/'
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"\xFF", u"\uFFFD"},
        {"", u""},
    };
    for (const auto& c : cases) {
        std::u16string out = u">";
        utf::AppendUtf16(c.utf8, out);
        EXPECT_EQ(out, u">" + c.text) << testing::PrintToString(c.utf8);
    }
}

}  // namespace
}  // namespace tavlen::test
