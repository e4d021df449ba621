// The serial set-up and the read-back channel with the real backend on a
// serial line: a pty pair whose other end plays the printer.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "support/library.h"
#include "support/serial_peer.h"
#include "tavlen.h"
#include "transport/connection.h"
#include "transport/read_back.h"

#if !defined(_WIN32)
#  include <fcntl.h>
#  include <sys/resource.h>
#  include <termios.h>
#  include <unistd.h>

#  include <vector>
#endif

namespace tavlen::test {
namespace {

using Clock = std::chrono::steady_clock;
// A mask for SerialSettings::flags; the handshake argument of SetPCComPort is checked through this
// bit.
constexpr std::uint32_t kCtsFlow = 1u << 2;

// Each test gets its own peer, started before the body runs, and opens the port itself. Where no
// peer can be started the test is skipped, not failed. The channel and the port are closed
// afterwards even when an assertion ended the body early.
class SerialLine : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!peer.Start(dir.path(), why)) GTEST_SKIP() << why;
    }
    void TearDown() override {
        CloseReadBackChannel();
        ::ClosePort();
    }
    static platform::SerialSettings SettingsOf(platform::PortHandle h) {
        platform::SerialSettings s{};
        // A failed query marks the test as failed but does not end it; the caller then compares
        // against zeroed settings.
        EXPECT_TRUE(platform::GetSerialSettings(h, s).value);
        return s;
    }
    // Waits up to 10 s until the open port holds `n` bytes that came in (the
    // line's relay delivers them on its own time).
    static bool QueuedAtThePort(std::int64_t n) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The queue is looked at before the clock, so bytes that are already there count even when
        // the time is up.
        while (platform::QueuedInputBytes(PortOfOpenPort()) < n) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    std::string Take(std::uint32_t n) {
        // The 0xFF filling tells bytes that were never written from the zeros that a time-out
        // leaves.
        std::string out(n, '\xFF');
        ReadBackBytes(reinterpret_cast<std::uint8_t*>(out.data()), n, waits);
        return out;
    }
    // The handle of the port OpenPort opened, for the backend's own calls.
    static platform::PortHandle PortOfOpenPort() { return State().port.port; }

    // Declared before the peer, so the directory the peer works in is removed only after the peer
    // is gone.
    ScratchDir dir;
    SerialPeer peer;
    // Tests set this before they read: the first value limits the waiting, and ranOut, cleared at
    // the start, tells afterwards whether the limit was reached.
    AnswerWaits waits;
};

TEST_F(SerialLine, OpenPortSetsTheLineTo9600Eight_NoParity_NoFlowControl) {
    ASSERT_EQ(::OpenPort(4), 0);
    const platform::SerialSettings s = SettingsOf(PortOfOpenPort());
    EXPECT_EQ(s.baudRate, 9600u);
    EXPECT_EQ(s.byteSize, 8);
    EXPECT_EQ(s.parity, 0);
    EXPECT_EQ(s.stopBits, 0);
    EXPECT_EQ(s.flags & kCtsFlow, 0u);
    platform::SerialTimeouts t{};
    ASSERT_TRUE(platform::GetSerialTimeouts(PortOfOpenPort(), t).value);
    EXPECT_EQ(t.readTotalConstant, 1000u);
    // As in Win32's COMMTIMEOUTS, the limit for a write is the multiplier times the byte count
    // plus the constant: 100 bytes get 2 * 100 + 2000 = 2200 ms.
    EXPECT_EQ(t.writeTotalMultiplier, 2u);
    EXPECT_EQ(t.writeTotalConstant, 2000u);
#if !defined(_WIN32)
    // The line carries raw bytes: no translation, echo or flow control.
    const int fd = ::open(peer.libraryEnd().c_str(), O_RDWR | O_NOCTTY);
    // Terminal settings belong to the device and not to a descriptor, so this second descriptor
    // shows what OpenPort set through its own.
    ASSERT_GE(fd, 0);
    termios tio{};
    ASSERT_EQ(tcgetattr(fd, &tio), 0);
    ::close(fd);
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
    // The character size is a field of several bits, so it is masked out and compared as a whole.
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // ICANON would hold input back until a line end, ECHO would send the printer's answers back to
    // it, and ISIG would turn some control bytes into signals.
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // ICRNL would change CR to LF, IXON would swallow the XON and XOFF bytes, and ISTRIP would
    // clear the top bit.
    EXPECT_EQ(tio.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
#endif
}

TEST_F(SerialLine, SetPCComPortChangesRateAndHandshake) {
    ASSERT_EQ(::OpenPort(4), 0);
    const platform::PortHandle h = PortOfOpenPort();
    ASSERT_EQ(SetPCComPort(19200, 1), 0);
    EXPECT_EQ(SettingsOf(h).baudRate, 19200u);
    EXPECT_NE(SettingsOf(h).flags & kCtsFlow, 0u);
    ASSERT_EQ(SetPCComPort(38400, 0), 0);
    EXPECT_EQ(SettingsOf(h).baudRate, 38400u);
    EXPECT_EQ(SettingsOf(h).flags & kCtsFlow, 0u);
    // A rate of 300 is accepted, but the line is set to 9600. The 38400 set before makes that a
    // visible change.
    ASSERT_EQ(SetPCComPort(300, 0), 0);
    EXPECT_EQ(SettingsOf(h).baudRate, 9600u);
    // A refused rate must leave the line as it was, here at the 9600 of the call before.
    EXPECT_EQ(SetPCComPort(115200, 0), -1027);
    EXPECT_EQ(SettingsOf(h).baudRate, 9600u);
#if !defined(_WIN32)
    // Rates without a classic B-constant reach the line too.
    ASSERT_EQ(SetPCComPort(128000, 0), 0);
    // The request for 128000 succeeds, and the line then runs at 56000.
    EXPECT_EQ(SettingsOf(h).baudRate, 56000u);
    ASSERT_EQ(SetPCComPort(14400, 0), 0);
    EXPECT_EQ(SettingsOf(h).baudRate, 14400u);
#endif
}

TEST_F(SerialLine, CommandsReachThePrinter) {
    ASSERT_EQ(::OpenPort(4), 0);
    ASSERT_EQ(LBL_SetDarkness(8), 0);
    ASSERT_EQ(LBL_PrintLabel(1, 1), 0);
    // Ten bytes are both commands together: four for the darkness, six for the print.
    EXPECT_EQ(peer.Receive(10, 5000), "H8\r\nW1,1\r\n");
}

TEST_F(SerialLine, AnswerComesBackOnTheSharedPort) {
    ASSERT_EQ(::OpenPort(4), 0);
    peer.Send("stale");  // bytes from before the request are purged
    // A purge can drop only what has arrived. Without this wait the stale bytes could come in
    // after it and be read as the answer.
    ASSERT_TRUE(QueuedAtThePort(5)) << "the stale bytes never reached the port";
    waits = {100, false};
    // A first argument of 0 reads on the port that OpenPort opened; 1 opens a line of the
    // channel's own, as the next test does.
    ASSERT_EQ(OpenReadBackChannel(0, 0, 0), 0);
    ASSERT_EQ(LBL_FeedBack(), 0);
    // Answering only after the request has come in keeps the answer clear of the purge.
    EXPECT_EQ(peer.Receive(5, 5000), "^ee\r\n");
    ASSERT_TRUE(peer.Send("07\r\n"));
    ::ClosePort();  // leaves the port to the channel
    EXPECT_TRUE(ConnectionIsOpen());
    EXPECT_EQ(Take(4), "07\r\n");
    EXPECT_FALSE(waits.ranOut);
    // The port was left to the channel, so closing the channel must now close the port as well.
    CloseReadBackChannel();
    EXPECT_FALSE(ConnectionIsOpen());
    EXPECT_EQ(::OpenPort(4), 0) << "the channel closed the port";
}

TEST_F(SerialLine, SecondHandleReadsEveryByteValue) {
    ASSERT_EQ(::OpenPort(0), 0);  // the request goes to the capture file
    waits = {100, false};
    ASSERT_EQ(OpenReadBackChannel(1, 19200, 0), 0);
    // This handle is the channel's own, separate from the one in State().port, which belongs to
    // the capture file here.
    EXPECT_EQ(SettingsOf(State().answerLine.handle).baudRate, 19200u);
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    ASSERT_TRUE(peer.Send(all));
    // The values include null, CR, LF, XON and XOFF, which a terminal line that is not raw would
    // change or swallow.
    EXPECT_EQ(Take(256), all);
    CloseReadBackChannel();
    EXPECT_FALSE(ConnectionIsOpen());
    EXPECT_EQ(::OpenPort(4), 0) << "the channel closed its line";
}

TEST_F(SerialLine, AnswerLongerThanTheRingArrivesWhole) {
    ASSERT_EQ(::OpenPort(4), 0);
    waits = {300, false};
    ASSERT_EQ(OpenReadBackChannel(0, 0, 0), 0);
    std::string answer;
    for (int i = 0; i < 6000; ++i) answer += static_cast<char>('A' + (i * 13) % 26);
    ASSERT_TRUE(peer.Send(answer));
    std::string got;
    // The pieces add up to the 6000 bytes sent, so a byte lost or doubled between two reads shows
    // in the comparison.
    for (std::uint32_t piece : {1000u, 4000u, 1000u}) got += Take(piece);
    EXPECT_EQ(got, answer);
    EXPECT_FALSE(waits.ranOut);
}

TEST_F(SerialLine, SilentPrinterTimesOut) {
    ASSERT_EQ(::OpenPort(4), 0);
    waits = {3, false};
    ASSERT_EQ(OpenReadBackChannel(0, 0, 0), 0);
    const auto began = Clock::now();
    // Take fills its buffer with 0xFF, so these zeros were written by ReadBackBytes.
    EXPECT_EQ(Take(4), std::string(4, '\0'));
    EXPECT_TRUE(waits.ranOut);
    // The lower bound shows that the call waited for an answer before it gave up.
    EXPECT_GE(Clock::now() - began, std::chrono::milliseconds(250));
    CloseReadBackChannel();
}

// A printer that stops reading: the write ends at the port's write time-out
// and reports the bytes that went out, instead of blocking for ever.
TEST_F(SerialLine, StalledWriteEndsAtTheWriteTimeout) {
    ASSERT_EQ(::OpenPort(4), 0);
    const platform::PortHandle h = PortOfOpenPort();
    // The last two values limit a write: nothing per byte and 300 ms in total, whatever its
    // length.
    ASSERT_TRUE(platform::SetSerialTimeouts(h, {0xFFFFFFFFu, 0, 1000, 0, 300}).value);
    // 4 MiB is more than the line can buffer while nobody reads at the other end, so the write has
    // to stall.
    const std::string block(4u << 20, 'x');
    const auto began = Clock::now();
    const platform::WriteResult w =
        platform::WritePort(h, block.data(), static_cast<std::uint32_t>(block.size()), false);
    const auto spent = Clock::now() - began;
    EXPECT_EQ(w.status, platform::WriteResult::Status::kWritten);
    EXPECT_LT(w.transferred, block.size());
    // The bound lies a little under the 300 ms set above, to leave room for coarse timers.
    EXPECT_GE(spent, std::chrono::milliseconds(250));
    EXPECT_LT(spent, std::chrono::seconds(10));
    ::ClosePort();
    peer.Discard();  // what did go out is still on its way
}

TEST_F(SerialLine, WriteWithoutTimeLimitWaitsForThePrinter) {
    ASSERT_EQ(::OpenPort(4), 0);
    const platform::PortHandle h = PortOfOpenPort();
    // With both write values zero a write has no time limit.
    ASSERT_TRUE(platform::SetSerialTimeouts(h, {0xFFFFFFFFu, 0, 1000, 0, 0}).value);
    std::string block;
    for (int i = 0; i < 300000; ++i) block += static_cast<char>('a' + i % 26);
    std::string got;
    // The reader needs its own thread, because the write below returns only once the printer has
    // taken enough of the block.
    std::thread printer([&] { got = peer.Receive(block.size(), 20000); });
    const platform::WriteResult w =
        platform::WritePort(h, block.data(), static_cast<std::uint32_t>(block.size()), false);
    // The thread fills got, so it may be looked at only after the join.
    printer.join();
    EXPECT_EQ(w.transferred, block.size());
    EXPECT_EQ(got, block);
}

TEST_F(SerialLine, NoSerialSetUpOnTheCaptureFile) {
    ASSERT_EQ(::OpenPort(0), 0);
    EXPECT_EQ(SetPCComPort(9600, 0), -1028);
}

#if !defined(_WIN32)
// A process with thousands of open files: the serial line's descriptor
// number is above 4096, and the line is set up like any other.
TEST_F(SerialLine, LineOnAHighDescriptorNumberIsSetUp) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit saved = limit;
    constexpr rlim_t kWanted = 4400;
    if (limit.rlim_cur < kWanted) {
        // The soft limit can be raised only up to the hard one; below 4400 the test cannot be run.
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < kWanted) GTEST_SKIP() << "descriptor limit too low";
        limit.rlim_cur = kWanted;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    std::vector<int> filler;
    for (;;) {
        // The system hands out the lowest free number, so opening until 4200 is reached fills the
        // numbers below it, and the port opened next lands above. The limit of 4400 leaves some
        // for the library.
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        filler.push_back(fd);
        if (fd >= 4200) break;
    }
    EXPECT_EQ(::OpenPort(4), 0);
    EXPECT_EQ(SetPCComPort(19200, 0), 0);
    EXPECT_EQ(LBL_ClearBuffer(), 0);
    EXPECT_EQ(peer.Receive(3, 5000), "N\r\n");
    ::ClosePort();
    for (const int fd : filler) ::close(fd);
    // The limit belongs to the process and would otherwise carry over into later tests.
    setrlimit(RLIMIT_NOFILE, &saved);
}
#endif

}  // namespace
}  // namespace tavlen::test
