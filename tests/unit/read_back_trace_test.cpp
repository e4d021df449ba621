// The trace of a serial read-back on the fake platform: the request goes
// out on the caller's thread and the answer comes in on the reader thread,
// both into one trace file (run under ThreadSanitizer with the other
// read-back suites).
#include <string>

#include "core_fixture.h"
#include "fake/fake_serial.h"
#include "fake/fake_trace.h"
#include "transport/read_back.h"
#include "transport/trace.h"

namespace tavlen::test {
namespace {

// Switches tracing on, runs a read-back over COM1 and then parses the trace text that the fake
// file system holds. The tests feed an answer, fetch it with ReadBackBytes and close the channel
// before they read the text, so the reader thread is no longer adding lines. Trace state and the
// fake environment outlive a test, so both are reset before and after each one.
class ReadBackTrace : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        trace::ResetForTests();
        fake::Environment() = fake::FakeEnvironment{};
        // Set after the environment is replaced, which would drop the variable, and before a test
        // opens a port.
        fake::Environment().variables["TAVLEN_TRACE"] = u"trace.log";
    }
    void TearDown() override {
        // A failed ASSERT leaves a test early with the channel still open, so the reader is
        // stopped before the trace and environment are reset under it.
        CloseReadBackChannel();
        CoreTest::TearDown();
        trace::ResetForTests();
        fake::Environment() = fake::FakeEnvironment{};
    }
};

TEST_F(ReadBackTrace, RequestAndAnswerOfBothThreadsAreWholeLines) {
    ASSERT_EQ(OpenPort(4), 0);
    ASSERT_EQ(OpenReadBackChannel(0, 0, 0), 0);
    AnswerWaits waits{50, false};
    for (int i = 0; i < 20; ++i) {
        fake::Serial().Feed("07\r\n");
        EXPECT_EQ(LBL_FeedBack(), 0);
        std::uint8_t answer[4] = {};
        ReadBackBytes(answer, 4, waits);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(answer), 4), "07\r\n");
    }
    CloseReadBackChannel();

    const std::string text = fake().files[u"trace.log"].content;
    std::string in;
    int out = 0;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        const std::size_t at = line.find(' ');
        ASSERT_NE(at, std::string::npos) << line;
        const std::string rest = line.substr(at + 1);
        if (rest == "out com1 5 ^ee\\r\\n") {
            ++out;
        } else {
            ASSERT_EQ(rest.rfind("in com1 ", 0), 0u) << line;
            in += rest.substr(rest.find(' ', 8) + 1);
        }
    }
    EXPECT_EQ(start, text.size()) << "whole lines only";
    EXPECT_EQ(out, 20);
    std::string expected;
    for (int i = 0; i < 20; ++i) expected += "07\\r\\n";
    EXPECT_EQ(in, expected) << "every answer byte, in order";
}

// The reader thread names the port of the context whose channel it serves,
// not the one another context opened last.
TEST_F(ReadBackTrace, AnswersNameThePortOfTheirOwnContext) {
    LBL_Context* ctx = LBL_CreateContext();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(LBL_UseContext(ctx), 0);
    ASSERT_EQ(OpenPort(4), 0);
    ASSERT_EQ(OpenReadBackChannel(0, 0, 0), 0);
    ASSERT_EQ(LBL_UseContext(nullptr), 0);
    ASSERT_EQ(OpenPort(1), 0);
    ASSERT_EQ(LBL_UseContext(ctx), 0);
    AnswerWaits waits{50, false};
    fake::Serial().Feed("07\r\n");
    std::uint8_t answer[4] = {};
    ReadBackBytes(answer, 4, waits);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(answer), 4), "07\r\n");
    CloseReadBackChannel();
    ASSERT_EQ(LBL_UseContext(nullptr), 0);
    EXPECT_EQ(LBL_FreeContext(ctx), 0);

    const std::string text = fake().files[u"trace.log"].content;
    int answers = 0;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        if (line.find(" in ") == std::string::npos) continue;
        ++answers;
        EXPECT_NE(line.find(" in com1 "), std::string::npos) << line;
    }
    EXPECT_GT(answers, 0) << text;
}

}  // namespace
}  // namespace tavlen::test
