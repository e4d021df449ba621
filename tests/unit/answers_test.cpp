// The status and tag read-back calls on the fake platform: serial answers
// through the real reader thread, the USB status byte and read pipe, and the
// network answer, with time-outs, partial answers and every failure path.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "fake/fake_site.h"
#include "fake/fake_answers.h"
#include "fake/fake_serial.h"
#include "support/wide.h"
#include "commands/answers.h"
#include "transport/read_back.h"

namespace tavlen::test {
namespace {

using std::u16string;

// Drives the status and tag read-back calls against the fakes and checks return code, stored code,
// bytes sent and what stays open. A test scripts the far end first (an answer fed on each serial
// write, a USB status byte or pipe answer, or a list of socket steps), then makes one library call
// and reads what the fakes recorded. The fakes and the core are shared state, so loops over cases
// reset the core before they arrange a fault or an answer. Tag calls write into a buffer filled
// with '#', which shows both missing terminators and writes past the end. The fixture's teardown
// fails a test that leaves a thread, signal, pipe, socket or connection behind.
fake::FakeSerial& serial() { return fake::Serial(); }
fake::FakeAnswers& answers() { return fake::Answers(); }

// A tag buffer with room for the longest answer, its terminator and a guard
// behind them that no call may touch.
struct TagBuffer {
    // Units behind the room a call may use. They are part of the same vector, so an overrun lands
    // in memory the test owns and can be checked.
    static constexpr std::size_t kGuard = 16;
    // The fill is not zero on purpose: a terminator found later must have been written by the
    // call, and a buffer left alone still reads '#' throughout.
    std::vector<tavlen_char16> units = std::vector<tavlen_char16>(kTagUnits + kGuard, u'#');
    tavlen_char16* data() { return units.data(); }
    // Stops at the first zero or after kTagUnits, so an unterminated answer cannot run on into the
    // guard. If no terminator was written, the '#' fill shows up in the text and the comparison
    // fails.
    u16string Text() const {
        u16string s;
        for (std::size_t i = 0; i < kTagUnits && units[i] != 0; ++i) s += static_cast<char16_t>(units[i]);
        return s;
    }
    // Covers the guard as well as the room. A single terminator at the front is enough to make it
    // false, which is how the failure tests show that not even an empty text was stored.
    bool Untouched() const {
        return std::all_of(units.begin(), units.end(), [](tavlen_char16 c) { return c == u'#'; });
    }
    bool GuardIntact() const {
        return std::all_of(units.begin() + kTagUnits, units.end(), [](tavlen_char16 c) { return c == u'#'; });
    }
};

// Fixture for the serial and network tests and base of the USB one. It scripts the printer on the
// serial line and checks after each test that the call cleaned up after itself.
class Answers : public CoreTest {
protected:
    // The counts are read before the base class tears down, so they tell what the test itself left
    // behind. A test that opens a connection of its own has to close it before it ends.
    void TearDown() override {
        EXPECT_EQ(serial().liveThreads, 0) << "the reader thread was left running";
        EXPECT_EQ(serial().liveSignals, 0);
        EXPECT_EQ(answers().livePipes, 0) << "a read pipe was left open";
        EXPECT_EQ(fake().OpenSockets(), 0) << "a socket was left open";
        EXPECT_FALSE(ConnectionIsOpen()) << "the call left its connection open";
        CoreTest::TearDown();
    }

public:
    // The printer on the serial line: answers `answer` to each request the
    // library writes, and keeps what it was sent.
    void PrinterAnswers(const std::string& answer) {
        // The answer is captured by value because the handler outlives the argument, often a
        // temporary made from a literal. Feeding happens inside the write, so the bytes are queued
        // before the library starts to wait. Each write is answered once: a request split over two
        // writes would get two answers. An empty answer still records the request but feeds
        // nothing.
        fake().onWrite = [this, answer](const void* data, std::uint32_t n) {
            requests += std::string(static_cast<const char*>(data), n);
            if (!answer.empty()) serial().Feed(answer);
        };
    }
    // Grows with each write. It belongs to the fixture and not to the core, so a loop that
    // compares it has to empty it itself.
    std::string requests;
};

// ---- LBL_ErrorReport ---------------------------------------------------------

TEST_F(Answers, StatusIsTheNumberOfTheAnswersFirstTwoCharacters) {
    struct Case {
        std::string answer;
        std::int32_t status;
    };
    // Only leading digits count: "1A" gives 1 and "A1" gives 0. A sign or a space in front ends
    // the number at once, so "-5" and " 7" give 0 and not -5 or 7.
    const Case cases[] = {
        {"07\r\n", 7}, {"1A\r\n", 1}, {"99\r\n", 99}, {"A1\r\n", 0}, {"-5\r\n", 0}, {" 7\r\n", 0}, {"00\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ResetCore();
        requests.clear();
        PrinterAnswers(c.answer);
        // Puts another code in the store first. Without it the cases with status 0 could not show
        // that the status is really written there.
        StoreEarlierCode();
        // Port 4 is COM1, which is also what the second argument names, so request and answer
        // share one port and one handle. The last argument is the number of waits allowed for the
        // answer.
        EXPECT_EQ(LBL_ErrorReport(4, 1, 9600, 0, 50), c.status);
        EXPECT_EQ(LBL_GetErrState(), c.status) << "the status is stored too";
        EXPECT_EQ(requests, "^ee\r\n");
        EXPECT_EQ(fake().devicePortsOpened, std::vector<int>{4}) << "the answer is read on the port itself";
        EXPECT_FALSE(ConnectionIsOpen());
        EXPECT_EQ(serial().liveThreads, 0);
        EXPECT_EQ(fake().liveAllocations, 0);
    }
}

// Serial line n is device port n + 3, so COM3 is opened as port 6. The answer "12ab" has no line
// end: four bytes are enough, and its first two characters give 12.
TEST_F(Answers, StatusAnswerOnASecondLineWhenTheRequestGoesOutOnAnotherPort) {
    PrinterAnswers("12ab");
    EXPECT_EQ(LBL_ErrorReport(1, 3, 19200, 0, 50), 12);
    EXPECT_EQ(fake().devicePortsOpened, (std::vector<int>{1, 6})) << "LPT1 for the request, COM3 for the answer";
    // Has to stop the test here, because back() on an empty list is undefined.
    ASSERT_FALSE(serial().applied.empty());
    EXPECT_EQ(serial().applied.back().second.baudRate, 19200u);
    EXPECT_EQ(fake().closed.size(), 2u) << "both handles closed";
}

TEST_F(Answers, StatusFailures) {
    struct Case {
        const char* what;
        // Takes the fixture as an argument because the lambdas capture nothing and some of them
        // need its PrinterAnswers.
        std::function<void(Answers&)> arrange;
        std::int32_t port, comPort, waitCount;
        std::int32_t code;
    };
    // A missing and a short answer share -2119: with "07\r" the status digits are there, but three
    // bytes are not the four awaited. A wait count of 0 or below still ends in the time-out code,
    // not in an endless wait.
    const Case cases[] = {
        {"no answer, no waits", [](Answers& t) { t.PrinterAnswers(""); }, 4, 1, 0, -2119},
        {"negative wait count", [](Answers& t) { t.PrinterAnswers(""); }, 4, 1, -2, -2119},
        {"three of four bytes", [](Answers& t) { t.PrinterAnswers("07\r"); }, 4, 1, 3, -2119},
        {"the port does not open", [](Answers&) { fake::Fake().faults.FailAlways(fake::Op::kOpenDevicePort, true); }, 4,
         1, 5, -2141},
        {"answer line outside COM1 to COM3", [](Answers& t) { t.PrinterAnswers("07\r\n"); }, 1, 4, 5, -1013},
        {"the purge fails", [](Answers&) { fake::Fake().faults.FailAlways(fake::Op::kPurgeSerial, true); }, 4, 1, 5,
         -1012},
        {"the request cannot be sent",
         [](Answers&) {
             // A partial write with a count of 1 against the five bytes of "^ee\r\n": a request
             // that goes out incompletely counts as not sent.
             fake::Fake().outcomes.push_back({fake::WriteOutcome::Kind::kPartial, 1});
         },
         4, 1, 5, -2118},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reset comes before the arranging, so a fault set to fail always does not carry over
        // into the next case.
        ResetCore();
        c.arrange(*this);
        EXPECT_EQ(LBL_ErrorReport(c.port, c.comPort, 9600, 0, c.waitCount), c.code);
        EXPECT_EQ(LBL_GetErrState(), c.code);
        EXPECT_FALSE(ConnectionIsOpen());
        EXPECT_EQ(serial().liveThreads, 0);
        EXPECT_EQ(fake().liveAllocations, 0);
    }
}

// With a connection already open the call gives -2141, the code it also gives when the port does
// not open. The handle is remembered first, so that the later write can be matched to the same
// file.
TEST_F(Answers, StatusCallLeavesAConnectionThatIsAlreadyOpenAlone) {
    OpenCapture();
    const platform::PortHandle file = fake().OpenPortHandle();
    EXPECT_EQ(LBL_ErrorReport(4, 1, 9600, 0, 5), -2141);
    EXPECT_EQ(LBL_GetErrState(), -2141);
    // Checked before the test closes anything itself, so an entry here could come only from the
    // status call.
    EXPECT_TRUE(fake().closed.empty());
    // A plain command serves as the probe: it succeeds and lands on the remembered handle only if
    // the connection survived.
    EXPECT_EQ(LBL_FeedMedia(), 0);
    EXPECT_EQ(fake().writes.back().handle, file) << "the capture file still takes the commands";
    ::ClosePort();
}

// ---- LBL_ReadRFTagData -------------------------------------------------------

TEST_F(Answers, SerialTagIsStoredUpToItsZeroByte) {
    // The length is given because the text holds a zero: 8 characters, the zero and 4 more make
    // 13. Built from the literal alone the string would end after "E2000000" and the call would
    // time out.
    PrinterAnswers(std::string("E2000000\0rest", 13));
    TagBuffer tag;
    EXPECT_EQ(LBL_ReadRFTagData(4, 1, 9600, 0, 50, 1, 2, 3, tag.data()), 0);
    EXPECT_EQ(requests, "RR1,0,2,3\r\n");
    EXPECT_EQ(tag.Text(), u"E2000000");
    EXPECT_EQ(tag.units[8], 0) << "terminated";
}

// On the serial line the zero byte is what ends a tag. Without it the waits run out and -2156 is
// returned, yet what came is stored and terminated. A caller can therefore find text in the buffer
// after this code, unlike after the failures further down.
TEST_F(Answers, SerialTagWithoutZeroByteIsStoredAndReportedAsTimedOut) {
    PrinterAnswers("E2000000");
    TagBuffer tag;
    EXPECT_EQ(LBL_ReadRFTagData(4, 1, 9600, 0, 5, 1, 2, 3, tag.data()), -2156);
    EXPECT_EQ(LBL_GetErrState(), -2156);
    EXPECT_EQ(tag.Text(), u"E2000000");
}

TEST_F(Answers, SerialTagBytesAboveAsciiAreWidenedOneUnitEach) {
    // 0x80 becomes U+0080 and 0xFF becomes U+00FF, with no code page in between. The network call
    // differs: there 0x80 turns into the euro sign.
    PrinterAnswers(std::string("A\x80\xFF", 3) + '\0');
    TagBuffer tag;
    EXPECT_EQ(LBL_ReadRFTagData(4, 1, 9600, 0, 50, 0, 0, 0, tag.data()), 0);
    EXPECT_EQ(tag.Text(), u"A\u0080\u00FF");
}

TEST_F(Answers, SerialTagLongerThanTheBufferIsCutAndNothingBehindItIsWritten) {
    // 3001 bytes with the zero. One unit of the room is kept for the terminator, so kTagUnits - 1
    // characters are stored, and cutting the tag is still a success.
    PrinterAnswers(std::string(3000, 'F') + '\0');
    TagBuffer tag;
    EXPECT_EQ(LBL_ReadRFTagData(4, 1, 9600, 0, 50, 0, 0, 0, tag.data()), 0);
    EXPECT_EQ(tag.Text(), u16string(kTagUnits - 1, u'F'));
    EXPECT_EQ(tag.units[kTagUnits - 1], 0);
    EXPECT_TRUE(tag.GuardIntact());
    // Reading goes on to the zero byte although nothing more is stored; bytes left queued could be
    // taken for the start of a later answer.
    EXPECT_EQ(serial().Queued(), 0u) << "the rest of the answer was read and dropped";
}

TEST_F(Answers, SerialTagFailures) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool nullTag;
        std::int32_t code;
    };
    const Case cases[] = {
        {"null tag buffer", [] {}, true, -2155},
        {"the port does not open", [] { fake::Fake().faults.FailAlways(fake::Op::kOpenDevicePort, true); }, false,
         -2154},
        {"the request cannot be sent",
         [] {
             fake::Fake().outcomes.push_back({fake::WriteOutcome::Kind::kPartial, 2});
         },
         false, -2155},
        {"no data event", [] { fake::Fake().faults.FailNth(fake::Op::kCreateSignal, 2); }, false, -1024},
    };
    // All these failures come before any of the answer is stored, so the buffer must be wholly
    // untouched. The signal case fails the second signal created, which means the first one has to
    // be released again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        c.arrange();
        TagBuffer tag;
        EXPECT_EQ(LBL_ReadRFTagData(4, 1, 9600, 0, 5, 1, 2, 3, c.nullTag ? nullptr : tag.data()), c.code);
        EXPECT_EQ(LBL_GetErrState(), c.code);
        EXPECT_TRUE(tag.Untouched());
        EXPECT_FALSE(ConnectionIsOpen());
        EXPECT_EQ(serial().liveThreads, 0);
        EXPECT_EQ(fake().liveAllocations, 0);
    }
    // Repeated from a fresh core, since the table checks only the code. Here the empty list of
    // opened ports shows that the refusal comes first.
    ResetCore();
    LBL_ReadRFTagData(4, 1, 9600, 0, 5, 1, 2, 3, nullptr);
    EXPECT_TRUE(fake().devicePortsOpened.empty()) << "a null buffer is refused before anything opens";
}

// ---- USB ---------------------------------------------------------------------

const u16string kGuid = u"{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}";
// Builds the path in upper case, as the fake reports it. Opening by port number uses the
// lower-case form, so those expectations go through Lower.
u16string UsbPath(const u16string& serialNumber, const u16string& product = u"5678") {
    return u"\\\\?\\USB#VID_1234&PID_" + product + u"#" + serialNumber + u"#" + kGuid;
}
// Changes A to Z only, which is enough for these paths.
u16string Lower(u16string s) {
    for (char16_t& c : s) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return s;
}

// Two printers with port numbers 1 and 2 and different product ids, so that the opened path tells
// which one was chosen.
class UsbAnswers : public Answers {
protected:
    void SetUp() override {
        Answers::SetUp();
        fake().usbPrinters = {{UsbPath(u"ONE"), 1}, {UsbPath(u"TWO", u"567A"), 2}};
    }
};

// 0x98 is 152 and comes back as 152 - 256 = -104. A status thus lies between -128 and 127, clear
// of the failure codes -1008, -2120 and -2121 tested below. Unlike the serial status it is not put
// in the error store.
TEST_F(UsbAnswers, StatusByteIsReturnedAsASignedByte) {
    struct Case {
        std::uint8_t byte;
        std::int32_t result;
    };
    for (const Case& c : {Case{0x18, 24}, Case{0x98, -104}, Case{0x00, 0}, Case{0xFF, -1}, Case{0x7F, 127}}) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        answers().usbStatus = c.byte;
        StoreEarlierCode();
        EXPECT_EQ(LBL_ErrorReportUSB(1), c.result);
        EXPECT_EQ(LBL_GetErrState(), kEarlierCode) << "a status is not stored";
        EXPECT_FALSE(ConnectionIsOpen());
    }
    ASSERT_FALSE(answers().statusAsked.empty());
    EXPECT_EQ(fake().closed.back(), answers().statusAsked.back()) << "the printer asked is closed";
}

TEST_F(UsbAnswers, StatusAsksThePrinterWithTheGivenPortNumber) {
    answers().usbStatus = 0;
    ASSERT_EQ(LBL_ErrorReportUSB(2), 0);
    ASSERT_EQ(LBL_ErrorReportUSB(255), 0);
    ASSERT_EQ(fake().usbOpens.size(), 2u);
    EXPECT_EQ(fake().usbOpens[0], Lower(UsbPath(u"TWO", u"567A"))) << "port number 2 is the second printer";
    EXPECT_EQ(fake().usbOpens[1], Lower(UsbPath(u"ONE"))) << "255 takes the first";
}

TEST_F(UsbAnswers, StatusFailures) {
    fake().faults.FailAlways(fake::Op::kUsbPrinterStatus, true);
    EXPECT_EQ(LBL_ErrorReportUSB(1), -2121);
    EXPECT_EQ(LBL_GetErrState(), -2121);
    EXPECT_FALSE(ConnectionIsOpen());

    // These three calls depend on their order. Port number 0 gives -1008 while no printer has been
    // looked for; the call with 9 does look, and from then on 0 gives -2120 as well.
    ResetCore();
    fake().usbPrinters.clear();
    EXPECT_EQ(LBL_ErrorReportUSB(0), -1008) << "no USB printer looked for yet: the open's own code";
    EXPECT_EQ(LBL_GetErrState(), -1008);
    EXPECT_EQ(LBL_ErrorReportUSB(9), -2120) << "looked for and not found: no handle";
    EXPECT_EQ(LBL_GetErrState(), -2120);
    EXPECT_EQ(LBL_ErrorReportUSB(0), -2120) << "once a printer was looked for";
}

TEST_F(UsbAnswers, StatusNeverOpensOrClosesAPortThatIsNoUsbPrinter) {
    answers().usbStatus = 0x18;
    // Numbers that name no USB printer, up to the largest 32-bit value. Each must be refused
    // although a supported printer is attached, without opening a file or a device port and
    // without asking for a status.
    for (std::int32_t usbPort : {0, -1, -6, -7, 2147483647}) {
        SCOPED_TRACE(usbPort);
        ResetCore();
        fake().usbPrinters = {{UsbPath(u"ONE"), 1}};
        EXPECT_EQ(LBL_ErrorReportUSB(usbPort), -1008);
        EXPECT_EQ(fake().captureOpens, 0);
        EXPECT_TRUE(fake().devicePortsOpened.empty());
        EXPECT_TRUE(answers().statusAsked.empty());
    }
    // The caller's own connection is neither asked nor closed.
    ResetCore();
    fake().usbPrinters = {{UsbPath(u"ONE"), 1}};
    answers().usbStatus = 0x18;
    ASSERT_EQ(::OpenPort(7), 0);
    const platform::PortHandle mine = fake().OpenPortHandle();
    EXPECT_EQ(LBL_ErrorReportUSB(1), -2120);
    EXPECT_TRUE(answers().statusAsked.empty());
    EXPECT_TRUE(fake().closed.empty());
    EXPECT_EQ(LBL_FeedMedia(), 0);
    EXPECT_EQ(fake().writes.back().handle, mine) << "the caller's port still takes the commands";
    ::ClosePort();
}

TEST_F(UsbAnswers, TagIsReadFromThePipeOfThePrinterThatWasAsked) {
    answers().pipeAnswer = "E2001234";
    TagBuffer tag;
    // The call prints to standard output, and that text is part of what is checked. googletest
    // allows one capture at a time, so each one is ended before the next begins.
    testing::internal::CaptureStdout();
    EXPECT_EQ(LBL_ReadRFTagDataUSB(2, 5, 6, 7, tag.data()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Opened successfully.\n");
    EXPECT_EQ(tag.Text(), u"E2001234");
    // The pipe answer holds no zero, and that is no time-out here: the end of the read ends the
    // tag, and the call adds the terminator.
    EXPECT_EQ(tag.units[8], 0);
    ASSERT_EQ(fake().writes.size(), 1u);
    EXPECT_EQ(fake().writes[0].bytes, "RR5,1,6,7\r\n");
    ASSERT_EQ(answers().pipesOpened.size(), 1u);
    EXPECT_EQ(answers().pipesOpened[0], Lower(UsbPath(u"TWO", u"567A")) + u"\\PIPE00");
    EXPECT_EQ(answers().pipeReadCapacities, std::vector<std::uint32_t>{1024});
    EXPECT_EQ(answers().pipeReadTimeouts, std::vector<std::uint32_t>{2000});
}

TEST_F(UsbAnswers, TagAnswerEndsAtItsZeroByteOrTheBuffersRoom) {
    struct Case {
        std::string answer;
        u16string tag;
    };
    // The bytes C4 80 would be one character in UTF-8 but must give two units, one for each byte.
    // An empty answer is a success with an empty tag. Of 1024 bytes without a zero the last is
    // dropped to make room for the terminator.
    const Case cases[] = {
        {std::string("E2\0junk", 7), u"E2"},
        {"", u""},
        {"\xC4\x80", u"\u00C4\u0080"},
        {std::string(1024, 'F'), u16string(kTagUnits - 1, u'F')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.size());
        answers().pipeAnswer = c.answer;
        TagBuffer tag;
        testing::internal::CaptureStdout();
        EXPECT_EQ(LBL_ReadRFTagDataUSB(1, 0, 0, 0, tag.data()), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(tag.Text(), c.tag);
        EXPECT_EQ(tag.units[c.tag.size()], 0);
        EXPECT_TRUE(tag.GuardIntact());
    }
}

TEST_F(UsbAnswers, TagFailures) {
    // The prefix takes 21 units, the product 4, the two separators 2, the serial number 190 and
    // the GUID 38, which makes 255. Adding "\PIPE00" would need 262.
    const u16string longPath = UsbPath(u16string(190, u'S'));  // 255 units: no room for the pipe's name
    struct Case {
        const char* what;
        std::function<void(UsbAnswers&)> arrange;
        std::int32_t usbPort;
        bool nullTag;
        std::int32_t code;
        std::string printed;
        // Whether the request had gone out when the call failed. Only false is checked, by an
        // empty list of writes.
        bool sent;
    };
    const Case cases[] = {
        {"no answer within the wait",
         [](UsbAnswers&) { fake::Fake().faults.FailAlways(fake::Op::kUsbPipeSilent, true); }, 1, false, -2160,
         "Opened successfully.\n", true},
        {"the read fails", [](UsbAnswers&) { fake::Fake().faults.FailAlways(fake::Op::kReadUsbPipe, true); }, 1, false,
         -2160, "Opened successfully.\n", true},
        {"the pipe does not open",
         [](UsbAnswers&) { fake::Fake().faults.FailAlways(fake::Op::kOpenUsbReadPipe, true); }, 1, false, -2160,
         "Failed to open (\\\\?\\usb#vid_1234&pid_5678#one#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}\\PIPE00) = 2\n",
         true},
        {"path too long for the pipe",
         [longPath](UsbAnswers&) {
             fake::Fake().usbPrinters = {{longPath, 1}};
         },
         1, false, -2160, "Failed to open handle - possibly long filename\n", true},
        {"no memory for the read", [](UsbAnswers&) { fake::Fake().faults.FailNth(fake::Op::kAllocate, 2); }, 1, false,
         -2159, "", true},
        {"the request cannot be sent",
         [](UsbAnswers&) {
             fake::Fake().outcomes.push_back({fake::WriteOutcome::Kind::kPartial, 1});
         },
         1, false, -2158, "", true},
        {"null tag buffer", [](UsbAnswers&) {}, 1, true, -2158, "", false},
        {"no printer with that port number", [](UsbAnswers&) {}, 9, false, -2157, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        // The usual printer is put in place first, so that a case can replace it, as the one with
        // the long path does.
        fake().usbPrinters = {{UsbPath(u"ONE"), 1}};
        c.arrange(*this);
        TagBuffer tag;
        testing::internal::CaptureStdout();
        EXPECT_EQ(LBL_ReadRFTagDataUSB(c.usbPort, 1, 2, 3, c.nullTag ? nullptr : tag.data()), c.code);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(LBL_GetErrState(), c.code);
        EXPECT_TRUE(tag.Untouched());
        if (!c.sent) {
            EXPECT_TRUE(fake().writes.empty());
        }
        EXPECT_EQ(answers().livePipes, 0);
        EXPECT_FALSE(ConnectionIsOpen());
        EXPECT_EQ(fake().liveAllocations, 0);
    }
}

TEST_F(UsbAnswers, WithoutAnyUsbSelectionTheFirstPrinterIsReadWhateverItsPortNumber) {
    // OpenPort is refused before it looks for a printer (a port is already
    // open), so nothing is sent; the answer is read from the first
    // supported printer, also one without a port number.
    fake().usbPrinters = {{UsbPath(u"FOREIGN", u"0BAD"), 1}, {UsbPath(u"NOPORT"), -1}};
    // The first printer has an unsupported product id and is passed over; the second has no port
    // number and is still read.
    answers().pipeAnswer = "AB";
    OpenCapture();
    TagBuffer tag;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LBL_ReadRFTagDataUSB(1, 0, 0, 0, tag.data()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Opened successfully.\n");
    EXPECT_EQ(tag.Text(), u"AB");
    EXPECT_TRUE(fake().writes.empty());
    ASSERT_EQ(answers().pipesOpened.size(), 1u);
    // This path comes straight from the list of printers and not from a lookup by port number, so
    // it is not lower-cased.
    EXPECT_EQ(answers().pipesOpened[0], UsbPath(u"NOPORT") + u"\\PIPE00") << "in the letter case reported";
    EXPECT_TRUE(ConnectionIsOpen()) << "the caller's file stays open";
    ::ClosePort();

    ResetCore();
    // Ends the list with an error of its own, whose number must turn up in the printed line. The
    // caller's file is open again, so the call takes the same way as above.
    answers().listEndError = 259;
    OpenCapture();
    testing::internal::CaptureStdout();
    EXPECT_EQ(LBL_ReadRFTagDataUSB(1, 0, 0, 0, tag.data()), -2160);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to GetUsbDeviceFileName err - 259\n");
    ::ClosePort();
}

// ---- LBL_ReadRFTagDataNet ----------------------------------------------------

using Step = fake::SocketStep;

TEST_F(Answers, NetworkTagIsCollectedUntilThePrinterPausesAndConverted) {
    // The second piece is 7 bytes with its zero in the middle; "junk" is received but cut off when
    // the tag is converted. The quiet step ends the collecting, so "late" must stay queued.
    answers().socketSteps = {{Step::Kind::kData, "E2"},
                             {Step::Kind::kData, std::string("0\x80\0junk", 7)},
                             {Step::Kind::kQuiet, ""},
                             {Step::Kind::kData, "late"}};
    TagBuffer tag;
    StoreEarlierCode();
    EXPECT_EQ(LBL_ReadRFTagDataNet(TX("10.0.0.20"), 9100, 1, 2, 3, tag.data()), 0);
    EXPECT_EQ(LBL_GetErrState(), kEarlierCode);
    EXPECT_EQ(fake().SocketSent(), "RR1,2,2,3\r\n");
    EXPECT_EQ(tag.Text(), u"E20\u20AC") << "up to the first 0 byte, from the ANSI code page";
    // One wait for each of the two pieces and one that ends in the pause. The receive room starts
    // at 1023 and shrinks by what came: 1023 - 2 = 1021.
    EXPECT_EQ(answers().readableWaits, (std::vector<std::uint32_t>{1000800, 1000800, 1000800}));
    EXPECT_EQ(answers().receiveCapacities, (std::vector<std::uint32_t>{1023, 1021}));
    ASSERT_EQ(answers().socketSteps.size(), 1u) << "nothing is read after the pause";
}

TEST_F(Answers, NetworkAnswerStopsAtTheBuffersRoomAndAtTheEndOfTheConnection) {
    struct Case {
        const char* what;
        std::deque<Step> steps;
        u16string tag;
        // Steps still queued afterwards. Of the 1500 bytes 1023 are taken, and the rest keeps its
        // step in the queue. A close or reset stays queued too, while a failed wait is used up and
        // leaves only the "C" behind it.
        std::size_t stepsLeft;
    };
    const std::vector<Case> cases = {
        {"longer than the buffer", {{Step::Kind::kData, std::string(1500, 'F')}}, u16string(1023, u'F'), 1},
        {"the printer closes", {{Step::Kind::kData, "AB"}, {Step::Kind::kClosed, ""}}, u"AB", 1},
        {"the connection resets", {{Step::Kind::kData, "AB"}, {Step::Kind::kReset, ""}}, u"AB", 1},
        {"the wait fails",
         {{Step::Kind::kData, "AB"}, {Step::Kind::kWaitFails, ""}, {Step::Kind::kData, "C"}},
         u"AB",
         1},
        {"no answer at all", {}, u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        answers().socketSteps = c.steps;
        TagBuffer tag;
        // However the answer ends, the call succeeds with what it has, even with nothing at all. A
        // caller can tell a silent printer only by the empty tag.
        EXPECT_EQ(LBL_ReadRFTagDataNet(TX("10.0.0.20"), 9100, 0, 0, 0, tag.data()), 0);
        EXPECT_EQ(tag.Text(), c.tag);
        EXPECT_EQ(tag.units[c.tag.size()], 0);
        EXPECT_TRUE(tag.GuardIntact());
        EXPECT_EQ(answers().socketSteps.size(), c.stepsLeft);
        EXPECT_EQ(fake().OpenSockets(), 0);
        EXPECT_EQ(fake().socketsStarted, 0);
    }
}

TEST_F(Answers, NetworkFailures) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const tavlen_char16* address;
        bool nullTag;
        std::int32_t code;
        // Whether the queued answer gets consumed. It differs between two cases with the same code
        // -2153: a request not taken leaves the connection usable, a failed send does not.
        bool answerRead;
    };
    const Case cases[] = {
        {"unreachable", [] { fake::Fake().connectOutcome = platform::ConnectStatus::kFailed; }, TX("10.0.0.20"), false,
         -2152, false},
        {"not an address", [] {}, TX("printer"), false, -2152, false},
        {"no sockets", [] { fake::Fake().faults.FailAlways(fake::Op::kStartSockets, true); }, TX("10.0.0.20"), false,
         -2152, false},
        {"null tag buffer", [] {}, TX("10.0.0.20"), true, -2153, false},
        // The socket takes nothing: the connection stays and the answer is
        // read all the same.
        {"the request is not taken", [] { fake::Fake().waitOutcomes.push_back(platform::WaitStatus::kTimedOut); },
         TX("10.0.0.20"), false, -2153, true},
        // The send breaks the connection: nothing is left to read from.
        {"the send fails",
         [] {
             fake::Fake().sendOutcomes.push_back({fake::SendOutcome::Kind::kFail, 0});
         },
         TX("10.0.0.20"), false, -2153, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        c.arrange();
        // Queued in each case, also where it must not be read, so that a step left over proves the
        // call stopped before reading.
        answers().socketSteps = {{Step::Kind::kData, "AB"}};
        TagBuffer tag;
        EXPECT_EQ(LBL_ReadRFTagDataNet(c.address, 9100, 0, 0, 0, c.nullTag ? nullptr : tag.data()), c.code);
        EXPECT_EQ(LBL_GetErrState(), c.code);
        EXPECT_EQ(answers().socketSteps.empty(), c.answerRead);
        // The call returns -2153 and has filled the buffer all the same, so this code does not
        // mean that the tag is untouched.
        if (c.answerRead) {
            EXPECT_EQ(tag.Text(), u"AB");
        }
        EXPECT_EQ(fake().OpenSockets(), 0) << "no socket is left open";
        EXPECT_EQ(fake().socketsStarted, 0);
        EXPECT_FALSE(ConnectionIsOpen());
        EXPECT_EQ(fake().liveAllocations, 0);
    }
    ResetCore();
    LBL_ReadRFTagDataNet(TX("10.0.0.20"), 9100, 0, 0, 0, nullptr);
    EXPECT_TRUE(fake::Site().attempts.empty()) << "a null buffer is refused before connecting";
}

TEST_F(Answers, TheThreeTagRequestsDifferOnlyInTheirSecondField) {
    // X and a zero byte, so the serial call finds its end and does not time out.
    PrinterAnswers(std::string("X\0", 2));
    TagBuffer tag;
    ASSERT_EQ(LBL_ReadRFTagData(4, 1, 9600, 0, 50, -1, 22, 333, tag.data()), 0);
    // Stops the recording, so that requests keeps the serial text alone and the USB one is looked
    // up in the list of writes. The negative first number passes through all three calls
    // unchecked.
    fake().onWrite = nullptr;
    fake().usbPrinters = {{UsbPath(u"ONE"), 1}};
    testing::internal::CaptureStdout();
    ASSERT_EQ(LBL_ReadRFTagDataUSB(1, -1, 22, 333, tag.data()), 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(LBL_ReadRFTagDataNet(TX("10.0.0.20"), 9100, -1, 22, 333, tag.data()), 0);
    ASSERT_EQ(fake().writes.size(), 1u);
    EXPECT_EQ(requests, "RR-1,0,22,333\r\n");
    EXPECT_EQ(fake().writes[0].bytes, "RR-1,1,22,333\r\n");
    EXPECT_EQ(fake().SocketSent(), "RR-1,2,22,333\r\n");
}

}  // namespace
}  // namespace tavlen::test
