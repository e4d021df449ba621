// Parallel ports redirected to files, FIFOs and /dev/full.
//
// Linux: each test points TAVLEN_LPTn at something of its own.
// Windows (under wine): the test session maps LPT1 to a FIFO whose bytes a
// reader appends to $TAVLEN_TEST_WINE_PORTS/printer-port.bytes, LPT2 to /dev/full and
// leaves LPT3 unmapped.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/library.h"
#include "support/wide.h"

#if !defined(_WIN32)
#  include <fcntl.h>
#  include <poll.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace tavlen::test {
namespace {

class Parallel : public ::testing::Test {
protected:
    void SetUp() override {
        lib = &Lib();
#if defined(_WIN32)
        const char* ports = std::getenv("TAVLEN_TEST_WINE_PORTS");
        if (ports == nullptr) GTEST_SKIP() << "needs the wine test session's port mapping";
        lpt1Out = std::filesystem::path(std::string("Z:") + ports) / "printer-port.bytes";
        // Bytes that earlier tests left there.
        lpt1Start = ReadFile(lpt1Out).size();
#else
        lpt1File = dir.path() / "lpt1.bin";
        WriteFile(lpt1File, "");
        SetEnv("TAVLEN_LPT1", lpt1File.string().c_str());
        SetEnv("TAVLEN_LPT2", "/dev/full");
        SetEnv("TAVLEN_LPT3", (dir.path() / "missing" / "lp").string().c_str());
#endif
    }
    void TearDown() override {
        if (lib != nullptr) {
            lib->ClosePort();
            lib->LBL_SetPortWriteTimeout(0);
        }
    }

    // Bytes received on LPT1 since the test started, once `expected` are
    // there where a reader process sits between port and file.
    std::string Lpt1Received(std::size_t expected) {
#if defined(_WIN32)
        return BytesOnceThere(lpt1Out, lpt1Start, expected);
#else
        (void)expected;
        return ReadFile(lpt1File);
#endif
    }

    const Library* lib = nullptr;
    ScratchDir dir;
    std::filesystem::path lpt1File, lpt1Out;
    std::uintmax_t lpt1Start = 0;
};

TEST_F(Parallel, CommandsArriveOnThePort) {
    ASSERT_EQ(lib->OpenPort(1), 0);
    ASSERT_EQ(lib->LBL_ClearBuffer(), 0);
    ASSERT_EQ(lib->LBL_SetDarkness(8), 0);
    ASSERT_EQ(lib->LBL_PrintLabel(2, 1), 0);
    lib->ClosePort();
    const std::string expected = "N\r\nH8\r\nW2,1\r\n";
    EXPECT_EQ(Lpt1Received(expected.size()), expected);
}

TEST_F(Parallel, OpenCloseOpenWorks) {
    ASSERT_EQ(lib->OpenPort(1), 0);
    lib->ClosePort();
    ASSERT_EQ(lib->OpenPort(1), 0);
    EXPECT_EQ(lib->LBL_SetPrintSpeed(5), 0);
    lib->ClosePort();
    EXPECT_EQ(Lpt1Received(4), "S5\r\n");
}

TEST_F(Parallel, WriteFaultGivesSendFailedAndALaterPortWorks) {
    ASSERT_EQ(lib->OpenPort(2), 0);
    EXPECT_EQ(lib->LBL_SetDarkness(8), -2002);
    EXPECT_EQ(lib->LBL_GetErrState(), -2002);
    EXPECT_EQ(lib->LBL_GetInfo(), -2000);
    EXPECT_EQ(lib->LBL_SetLabelHeight(0, 0, 0, 0), 0) << "an empty write transfers nothing and fails nothing";
    lib->ClosePort();
    ASSERT_EQ(lib->OpenPort(1), 0);
    EXPECT_EQ(lib->LBL_SetDarkness(9), 0);
    EXPECT_EQ(lib->LBL_GetErrState(), -2000);
    lib->ClosePort();
    EXPECT_EQ(Lpt1Received(4), "H9\r\n");
}

TEST_F(Parallel, MissingDeviceIsReported) {
    EXPECT_EQ(lib->OpenPort(3), -1002);
    EXPECT_EQ(lib->LBL_GetErrState(), -1002);
    EXPECT_EQ(lib->LBL_ClearBuffer(), -3001);
}

#if !defined(_WIN32)
// A FIFO with a reader of the test's own: bytes arrive; a reader that goes
// away turns into a send failure, not a signal that ends the application;
// with no reader the port cannot be opened.
TEST_F(Parallel, FifoPortFollowsItsReader) {
    const auto fifo = dir.path() / "lpt.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    SetEnv("TAVLEN_LPT3", fifo.c_str());
    EXPECT_EQ(lib->OpenPort(3), -1002);

    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(lib->OpenPort(3), 0);
    ASSERT_EQ(lib->LBL_SetDarkness(12), 0);
    char got[16] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 5);
    EXPECT_EQ(std::string(got, 5), "H12\r\n");
    ::close(reader);

    EXPECT_EQ(lib->LBL_SetDarkness(13), -2002);
    EXPECT_EQ(lib->LBL_ClearBuffer(), -2001);
    lib->ClosePort();

    const int again = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(again, 0);
    ASSERT_EQ(lib->OpenPort(3), 0);
    EXPECT_EQ(lib->LBL_ClearBuffer(), 0);
    EXPECT_EQ(::read(again, got, sizeof got), 3);
    lib->ClosePort();
    ::close(again);
}
#endif

// ---- The port write limit on a FIFO whose reader stops reading -------------

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string Pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
    return s;
}

std::string DetailOf(const Library& lib) {
    char line[512] = {};
    lib.LBL_GetLastErrorDetail(line, sizeof line);
    return line;
}

#if defined(_WIN32)
// Under wine LPT3 is a FIFO only while tests/e2e/e2e_port_tests/stalled_lpt3.py
// runs these tests: it links the prefix's lpt3 to a FIFO whose reader never
// reads (TAVLEN_TEST_STALLED_LPT3=stall) or takes 16 KiB every 100 ms (slow),
// and compares what arrived with the copy in TAVLEN_TEST_STALLED_SENT.
class StalledLpt3 : public Parallel {
protected:
    void SetUp() override {
        Parallel::SetUp();
        const char* m = std::getenv("TAVLEN_TEST_STALLED_LPT3");
        const char* sent = std::getenv("TAVLEN_TEST_STALLED_SENT");
        if (m == nullptr || sent == nullptr) GTEST_SKIP() << "run by stalled_lpt3.py, which makes LPT3 a FIFO";
        mode = m;
        sentCopy = std::filesystem::path(std::string("Z:") + sent);
    }
    // The file to send, with the copy the script compares with.
    void MakeFile(std::size_t size) {
        content = Pattern(size);
        WriteFile(dir.path() / "label.prn", content);
        WriteFile(sentCopy, content);
    }
    std::string mode;
    std::filesystem::path sentCopy;
    std::string content;
};

TEST_F(StalledLpt3, AStoppedReaderFailsTheCallWithinTheLimit) {
    if (mode != "stall") GTEST_SKIP() << "the stalled run only";
    MakeFile(300000);
    ASSERT_EQ(lib->LBL_SetPortWriteTimeout(300), 0);
    ASSERT_EQ(lib->OpenPort(3), 0);
    // At least the limit; the detail line names the limit that ended it.
    auto start = Clock::now();
    EXPECT_EQ(lib->LBL_SendFile(TX("label.prn")), -2102);
    EXPECT_GE(MsSince(start), 290);
    EXPECT_NE(DetailOf(*lib).find("the port took no byte for 300 ms"), std::string::npos) << DetailOf(*lib);
    EXPECT_EQ(lib->LBL_ClearBuffer(), -3001) << "the file was cut part-way: the connection ended";

    // The pipe is still full: a single command fails the same way and the
    // port stays open.
    ASSERT_EQ(lib->OpenPort(3), 0);
    start = Clock::now();
    EXPECT_EQ(lib->LBL_SetDarkness(8), -2002);
    EXPECT_GE(MsSince(start), 290);
    EXPECT_NE(DetailOf(*lib).find("the port took no byte for 300 ms"), std::string::npos) << DetailOf(*lib);
    EXPECT_EQ(lib->LBL_GetErrState(), -2002);
    EXPECT_EQ(lib->LBL_SetDarkness(9), -2002) << "still open: a closed port gives -3002";
}

// The printer (stalled_lpt3.py) takes 16 KiB every 20 ms: a hundred times
// within the limit, however slowly a loaded machine runs it, while the whole
// file takes longer than the limit.
TEST_F(StalledLpt3, ASlowReaderGetsTheWholeFile) {
    if (mode != "slow") GTEST_SKIP() << "the slow run only";
    MakeFile(2500000);
    ASSERT_EQ(lib->LBL_SetPortWriteTimeout(2000), 0);
    ASSERT_EQ(lib->OpenPort(3), 0);
    const auto start = Clock::now();
    EXPECT_EQ(lib->LBL_SendFile(TX("label.prn")), 0);
    EXPECT_GT(MsSince(start), 2000) << "the transfer as a whole took longer than the limit";
}
#endif

#if !defined(_WIN32)
// LPT3 is a FIFO with a reader of the test's own, opened before the port.
class StalledFifo : public Parallel {
protected:
    void SetUp() override {
        Parallel::SetUp();
        fifo = dir.path() / "printer.fifo";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        SetEnv("TAVLEN_LPT3", fifo.c_str());
        reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        ASSERT_EQ(lib->OpenPort(3), 0);
    }
    void TearDown() override {
        Parallel::TearDown();
        if (reader >= 0) ::close(reader);
    }
    // Fills the pipe through a writer of the test's own, as a printer that
    // stopped reading leaves it.
    void FillPipe() {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(writer, 0);
        const std::string block(4096, 'x');
        while (::write(writer, block.data(), block.size()) > 0) {
        }
        ::close(writer);
    }
    // Everything the pipe holds now.
    std::string Drain() {
        std::string all;
        char buffer[65536];
        for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
            all.append(buffer, static_cast<std::size_t>(n));
        return all;
    }
    std::string Detail() const { return DetailOf(*lib); }

    std::filesystem::path fifo;
    int reader = -1;
};

// A single command into a full pipe fails within about the limit; the port
// stays open and takes the next command once the reader reads again.
TEST_F(StalledFifo, ACommandToAStoppedReaderFailsWithinTheLimit) {
    ASSERT_EQ(lib->LBL_SetPortWriteTimeout(300), 0);
    FillPipe();
    // At least the limit; the detail line names the limit that ended it.
    const auto start = Clock::now();
    EXPECT_EQ(lib->LBL_SetDarkness(8), -2002);
    EXPECT_GE(MsSince(start), 290);
    EXPECT_EQ(lib->LBL_GetErrState(), -2002);
    EXPECT_NE(Detail().find("the port took no byte for 300 ms"), std::string::npos) << Detail();

    const std::string filled = Drain();
    EXPECT_EQ(filled.find_first_not_of('x'), std::string::npos) << "none of the command went out";
    EXPECT_EQ(lib->LBL_SetDarkness(9), 0);
    EXPECT_EQ(Drain(), "H9\r\n");
}

// A file larger than the pipe: its start goes out, then the reader stops; the
// call fails within about the limit and the connection ends, since the
// printer was left inside the file.
TEST_F(StalledFifo, AFileCutPartWayEndsTheConnection) {
    const std::string content = Pattern(300000);
    WriteFile(dir.path() / "label.prn", content);
    ASSERT_EQ(lib->LBL_SetPortWriteTimeout(300), 0);
    const auto start = Clock::now();
    EXPECT_EQ(lib->LBL_SendFile(TX("label.prn")), -2102);
    EXPECT_GE(MsSince(start), 290);
    const std::string arrived = Drain();
    EXPECT_GT(arrived.size(), 0u);
    EXPECT_LT(arrived.size(), content.size());
    EXPECT_EQ(arrived, content.substr(0, arrived.size()));
    EXPECT_NE(Detail().find("the port took no byte for 300 ms"), std::string::npos) << Detail();
    EXPECT_EQ(lib->LBL_ClearBuffer(), -3001) << "the connection ended";
}

// A reader that takes 16 KiB every 20 ms: the whole transfer takes longer
// than the limit, yet every wait is shorter (a hundred times, so that a
// loaded machine that runs the reader late does not make it longer), so
// nothing is cut.
TEST_F(StalledFifo, ASlowReaderGetsEverything) {
    const std::string content = Pattern(2500000);
    WriteFile(dir.path() / "label.prn", content);
    ASSERT_EQ(lib->LBL_SetPortWriteTimeout(2000), 0);
    std::string arrived;
    std::thread printer([&] {
        const auto give = Clock::now() + std::chrono::seconds(60);
        char buffer[16384];
        while (arrived.size() < content.size() && Clock::now() < give) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n > 0) arrived.append(buffer, static_cast<std::size_t>(n));
        }
    });
    const auto start = Clock::now();
    EXPECT_EQ(lib->LBL_SendFile(TX("label.prn")), 0);
    const long long took = MsSince(start);
    printer.join();
    EXPECT_GT(took, 2000) << "the transfer as a whole took longer than the limit";
    EXPECT_TRUE(arrived == content) << arrived.size() << " of " << content.size() << " bytes";
}
#endif

}  // namespace
}  // namespace tavlen::test
