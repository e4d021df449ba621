// The byte trace on the fake platform: what each line holds, that every
// command and answer appears in order, and that tracing never changes a
// result or the bytes sent.
#include <string>
#include <vector>

#include "core_fixture.h"
#include "fake/fake_clock.h"
#include "fake/fake_trace.h"
#include "support/wide.h"
#include "transport/trace.h"

namespace tavlen::test {
namespace {

// Serves both as the value of TAVLEN_TRACE and as the key into fake().files, so Enable and
// TraceText agree on the file only while both use it.
const std::u16string kTracePath = u"trace.log";

// Runs library calls against the fake platform and reads back the trace they left. The tracer's
// state and the fake environment are globals that outlive a test, so they are reset on both sides
// of it; a trace variable left set would make later tests trace too.
class Trace : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // The tracer looks at the variable once and keeps the outcome, even a failed open, so the
        // decision of an earlier test has to be dropped here.
        trace::ResetForTests();
        fake::Environment() = fake::FakeEnvironment{};
        // 2026-12-23 12:52:15.000123 UTC, one millisecond per reading.
        fake::Clock().SetWall(1798030335000123LL, 1000);
    }
    void TearDown() override {
        CoreTest::TearDown();
        trace::ResetForTests();
        fake::Environment() = fake::FakeEnvironment{};
    }
    // Has to run before the first port call of a test, since the variable is read only once.
    void Enable() { fake::Environment().variables["TAVLEN_TRACE"] = kTracePath; }
    // Gives an empty string both for a missing file and for an empty one; a test that must tell
    // them apart asks fake().files itself.
    std::string TraceText() {
        const auto it = fake().files.find(kTracePath);
        return it == fake().files.end() ? std::string() : it->second.content;
    }
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        const std::string text = TraceText();
        std::size_t start = 0;
        // Each pass takes the text up to the next newline and leaves start just behind it. For
        // "a\nb" it yields "a" and stops with start 2 while the size is 3, so the check below
        // reports the unfinished line.
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            lines.push_back(text.substr(start, end - start));
        }
        EXPECT_EQ(start, text.size()) << "the trace ends with a whole line";
        return lines;
    }
};

TEST(TraceLine, FormatsTimestampDirectionPortCountAndEscapedBytes) {
    const struct {
        const char* what;
        // Microseconds since 1970 in UTC: 951782400999999 is 11016 whole days and 0.999999 s,
        // which lands on 29 February 2000.
        std::int64_t micro;
        // The escapes case gives its length of 7, because it holds a zero byte that would
        // otherwise end the string after four characters.
        std::string bytes;
        std::string line;
    } cases[] = {
        {"plain command", 1798030335000123LL, "H10\r\n", "2026-12-23T12:52:15.000123Z out file 5 H10\\r\\n"},
        {"epoch, escapes", 0, std::string("a\\b\t\x00\x7F\xFF", 7),
         "1970-01-01T00:00:00.000000Z out file 7 a\\\\b\\t\\x00\\x7F\\xFF"},
        {"leap day", 951782400999999LL, "x", "2000-02-29T00:00:00.999999Z out file 1 x"},
        {"empty write", 1798030335000000LL, "", "2026-12-23T12:52:15.000000Z out file 0"},
    };
    for (const auto& c : cases) {
        char line[trace::kTraceLineCapacity];
        const std::size_t n = trace::FormatLine(line, c.micro, "out", "file", c.bytes.data(),
                                                static_cast<std::uint32_t>(c.bytes.size()), "");
        EXPECT_EQ(std::string(line, n), c.line) << c.what;
    }
}

// Only the first 256 bytes are shown, while the count field keeps the full size: 1000 - 256 leaves
// the 744 in the note.
TEST(TraceLine, LongPayloadShowsItsStartAndItsWholeSize) {
    const std::string payload(1000, 'A');
    char line[trace::kTraceLineCapacity];
    const std::size_t n = trace::FormatLine(line, 0, "out", "lpt1", payload.data(), 1000, "");
    EXPECT_EQ(std::string(line, n),
              "1970-01-01T00:00:00.000000Z out lpt1 1000 " + std::string(256, 'A') + " ... (+744 bytes)");
    // Every byte escaped to four characters still fits the line.
    const std::string binary(5000, '\x01');
    // The 256 bytes shown take 1024 characters as \x01 escapes, and the time, label, counts and
    // suffix still have to fit beside them.
    const std::size_t m = trace::FormatLine(line, 0, "out", "usb:12", binary.data(), 5000, " (written 17)");
    EXPECT_LT(m, trace::kTraceLineCapacity);
    // The 35 characters are the last escape (4), the dots with their spaces (5), the byte note
    // (13), a space and the suffix (12), so a cut anywhere in the tail shows.
    EXPECT_EQ(std::string(line, m).substr(m - 35), "\\x01 ... (+4744 bytes) (written 17)");
}

TEST_F(Trace, EveryWriteIsOneLineInOrderAndTheBytesAreUnchanged) {
    Enable();
    ASSERT_EQ(::OpenPort(0), 0);
    EXPECT_EQ(LBL_SetDarkness(10), 0);
    EXPECT_EQ(LBL_ClearBuffer(), 0);
    ::ClosePort();
    EXPECT_EQ(Sent(), "H10\r\nN\r\n") << "the printer gets exactly what it would untraced";
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 2u) << TraceText();
    EXPECT_EQ(lines[0], "2026-12-23T12:52:15.000123Z out file 5 H10\\r\\n");
    // The stamp is one clock step after the first line's, so a line costs exactly one clock
    // reading; an extra reading between the writes would move it.
    EXPECT_EQ(lines[1], "2026-12-23T12:52:15.001123Z out file 3 N\\r\\n");
}

TEST_F(Trace, PortsAreNamedAsTheToolNamesThem) {
    Enable();
    fake().usbPrinters = {{u"\\\\?\\USB#VID_1234&PID_5678#S1#{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}", 3}};
    const struct {
        int port;
        // The spaces around a label make it match whole: " usb " cannot be found in a line for
        // usb:3.
        const char* label;
    } cases[] = {{1, " lpt1 "}, {3, " lpt3 "}, {5, " com2 "}, {9, " usb:3 "}, {255, " usb "}};
    for (const auto& c : cases) {
        ASSERT_EQ(::OpenPort(c.port), 0) << c.port;
        EXPECT_EQ(LBL_FeedMedia(), 0);
        ::ClosePort();
        const std::vector<std::string> lines = Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find(std::string(c.label) + "4 FM\\r\\n"), std::string::npos) << lines.back();
    }
}

TEST_F(Trace, NetworkWritesAndAnswersCarryTheAddress) {
    Enable();
    ASSERT_EQ(LBL_Connect(TX("10.0.0.20"), 9100), 0);
    EXPECT_EQ(LBL_PrintLabel(1, 1), 0);
    // Queued after the first print so that it meets the second. The line carries the outcome of
    // the send, so it can only be finished once the send has returned.
    fake().sendOutcomes.push_back({fake::SendOutcome::Kind::kFail, 0});
    EXPECT_EQ(LBL_PrintLabel(1, 1), -2010);
    LBL_CloseConnect();
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 2u) << TraceText();
    EXPECT_NE(lines[0].find(" out tcp:10.0.0.20:9100 6 W1,1\\r\\n"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" out tcp:10.0.0.20:9100 6 W1,1\\r\\n (failed)"), std::string::npos) << lines[1];
}

// Each connection context's lines name its own port, whatever another
// context opened since.
TEST_F(Trace, EachContextsLinesNameItsOwnPort) {
    Enable();
    LBL_Context* a = LBL_CreateContext();
    LBL_Context* b = LBL_CreateContext();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(LBL_UseContext(a), 0);
    ASSERT_EQ(::OpenPort(1), 0);
    ASSERT_EQ(LBL_UseContext(b), 0);
    ASSERT_EQ(LBL_Connect(TX("10.0.0.20"), 9100), 0);
    // The null context has a port of its own, opened last here. If the tracer kept one port name
    // for the whole process, every line below would say com2.
    ASSERT_EQ(LBL_UseContext(nullptr), 0);
    ASSERT_EQ(::OpenPort(5), 0);
    const struct {
        LBL_Context* context;
        const char* port;
    } sends[] = {
        {a, " lpt1 "}, {b, " tcp:10.0.0.20:9100 "}, {nullptr, " com2 "}, {a, " lpt1 "}, {b, " tcp:10.0.0.20:9100 "}};
    for (const auto& send : sends) {
        ASSERT_EQ(LBL_UseContext(send.context), 0);
        EXPECT_EQ(LBL_FeedMedia(), 0);
    }
    ::ClosePort();
    ASSERT_EQ(LBL_UseContext(nullptr), 0);
    EXPECT_EQ(LBL_FreeContext(a), 0);
    EXPECT_EQ(LBL_FreeContext(b), 0);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), std::size(sends)) << TraceText();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_NE(lines[i].find(std::string(sends[i].port) + "4 FM\\r\\n"), std::string::npos) << lines[i];
    }
}

TEST_F(Trace, ShortWriteIsMarkedAndTheCallFailsAsUntraced) {
    Enable();
    ASSERT_EQ(::OpenPort(1), 0);
    // Two of the five bytes go out. The line still shows the whole command and its size, and only
    // the suffix tells how far the write got.
    fake().outcomes.push_back({fake::WriteOutcome::Kind::kPartial, 2});
    EXPECT_EQ(LBL_SetDarkness(10), -2002);
    ::ClosePort();
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" out lpt1 5 H10\\r\\n (written 2)"), std::string::npos) << lines[0];
}

TEST_F(Trace, FileThatCannotBeOpenedOrWrittenChangesNothing) {
    Enable();
    fake::Fake().faults.FailAlways(fake::Op::kOpenAppendFile, true);
    ASSERT_EQ(::OpenPort(0), 0);
    EXPECT_EQ(LBL_SetDarkness(3), 0);
    // The count covers attempts, since this open failed; that it stays at 1 below means a failed
    // open is not tried again.
    EXPECT_EQ(fake::Environment().appendOpens, 1);
    EXPECT_EQ(LBL_SetDarkness(4), 0);
    EXPECT_EQ(fake::Environment().appendOpens, 1) << "the variable is read once";
    ::ClosePort();
    EXPECT_EQ(Sent(), "H3\r\nH4\r\n");

    // Makes the tracer look at the variable again, which is still set, so that this time the open
    // works and the writes fail.
    trace::ResetForTests();
    fake::Fake().faults.FailAlways(fake::Op::kOpenAppendFile, false);
    fake().faults.FailFromByte(fake::Op::kWriteFile, 0);  // every write of the trace fails
    ASSERT_EQ(::OpenPort(0), 0);
    EXPECT_EQ(LBL_SetDarkness(5), 0);
    EXPECT_EQ(LBL_SetDarkness(6), 0);
    ::ClosePort();
    EXPECT_EQ(Sent(), "H3\r\nH4\r\nH5\r\nH6\r\n");
    EXPECT_EQ(TraceText(), "");
}

// The trace holds every byte sent: it goes only into a file of the process's
// own user that nobody else may read or write. A file others may use is
// tightened to owner-only; another user's file, a link at the name, or a
// file that cannot be tightened is refused, and the calls go on untraced.
TEST_F(Trace, OnlyAFileOfOurOwnThatOthersCannotReadIsWritten) {
    using Kind = platform::FileAccess::Kind;
    const struct {
        const char* what;
        // Set only where a case departs from a default FakeFile, which the first case shows to be
        // acceptable.
        fake::FakeFile file;
        bool traced;
        // Tells tightening from refusal: our own file ends owner-only, a refused one keeps the
        // access it had, and our terminal keeps it although it is traced.
        bool othersAfter;  // whether others may still use it afterwards
    } cases[] = {
        {"new file", {}, true, false},
        {"ours, others may read",
         [] {
             fake::FakeFile f;
             f.othersMayAccess = true;
             return f;
         }(),
         true, false},
        {"ours, cannot be tightened",
         [] {
             fake::FakeFile f;
             f.othersMayAccess = true;
             f.restrictFails = true;
             return f;
         }(),
         false, true},
        {"another user's, owner-only",
         [] {
             fake::FakeFile f;
             f.foreign = true;
             return f;
         }(),
         false, false},
        {"another user's, others may read",
         [] {
             fake::FakeFile f;
             f.foreign = true;
             f.othersMayAccess = true;
             return f;
         }(),
         false, true},
        {"a link at the name",
         [] {
             fake::FakeFile f;
             f.link = true;
             return f;
         }(),
         false, false},
        {"our FIFO, others may write",
         [] {
             fake::FakeFile f;
             f.kind = Kind::kFifo;
             f.othersMayAccess = true;
             return f;
         }(),
         true, false},
        {"another user's FIFO",
         [] {
             fake::FakeFile f;
             f.kind = Kind::kFifo;
             f.foreign = true;
             return f;
         }(),
         false, false},
        // The user's terminal: its mode is the terminal's, never changed.
        {"our terminal",
         [] {
             fake::FakeFile f;
             f.kind = Kind::kDevice;
             f.othersMayAccess = true;
             return f;
         }(),
         true, true},
        {"another user's device",
         [] {
             fake::FakeFile f;
             f.kind = Kind::kDevice;
             f.foreign = true;
             return f;
         }(),
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        // Without this the file opened for the first case would go on serving the later ones.
        trace::ResetForTests();
        Enable();
        fake::FakeFile file = c.file;
        // Text from before the calls, so that a refused file can be shown to be untouched.
        file.content = "earlier\n";
        fake().files[kTracePath] = file;
        ASSERT_EQ(::OpenPort(0), 0);
        EXPECT_EQ(LBL_SetDarkness(3), 0);
        ::ClosePort();
        EXPECT_EQ(Sent(), "H3\r\n") << "tracing changes nothing that is sent";
        const std::string text = TraceText();
        if (c.traced) {
            EXPECT_NE(text.find(" out file 4 H3\\r\\n\n"), std::string::npos) << text;
        } else {
            EXPECT_EQ(text, "earlier\n");
        }
        EXPECT_EQ(fake().files[kTracePath].othersMayAccess, c.othersAfter);
        // A refused file is closed at once; a traced one stays open.
        EXPECT_EQ(fake().openFiles.size(), c.traced ? 1u : 0u);
    }
}

TEST_F(Trace, WithoutTheVariableNothingIsOpened) {
    ASSERT_EQ(::OpenPort(0), 0);
    EXPECT_EQ(LBL_SetDarkness(3), 0);
    ::ClosePort();
    EXPECT_EQ(fake::Environment().appendOpens, 0);
    // TraceText would be empty for an empty file too, so the entry itself is looked for.
    EXPECT_EQ(fake().files.count(kTracePath), 0u);
}

}  // namespace
}  // namespace tavlen::test
