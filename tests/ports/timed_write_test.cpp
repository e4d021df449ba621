// The real backend's timed port write (WritePortWithin) against a peer that
// stops reading, reads slowly or goes away. Linux: the port is a FIFO opened
// as LPT3 through TAVLEN_LPT3, the test holding the read end. Windows (under
// wine): the port is the client end of a named pipe with a small buffer,
// opened overlapped with a completion event of its own as the ports are; the
// test holds the server end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "support/library.h"

#if defined(_WIN32)
#  include "platform/win32/handles.h"
#  include "platform/win32/ports.h"
#else
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace tavlen::test {
namespace {

using Clock = std::chrono::steady_clock;
using Status = platform::TimedWriteResult::Status;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string Pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 13 + i / 1000) & 0xFF);
    return s;
}

// A port and the printer's end of it.
class TimedWrite : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(_WIN32)
        static int n = 0;
        const std::wstring name =
            L"\\\\.\\pipe\\tavlen-port-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++n);
        printer =
            CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 4096, 0, nullptr);
        ASSERT_NE(printer, INVALID_HANDLE_VALUE);
        const HANDLE client =
            CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE(client, INVALID_HANDLE_VALUE);
        port = platform::win32::WithPortEvent(platform::win32::FromHandle<platform::PortHandle>(client));
#else
        const auto fifo = dir.path() / "printer.fifo";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        SetEnv("TAVLEN_LPT3", fifo.c_str());
        printer = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(printer, 0);
        port = platform::OpenDevicePort(3).value;
#endif
        ASSERT_TRUE(platform::IsValid(port));
    }
    void TearDown() override {
        platform::ClosePort(port);
        ClosePrinter();
    }
    void ClosePrinter() {
#if defined(_WIN32)
        if (printer != INVALID_HANDLE_VALUE) CloseHandle(printer);
        printer = INVALID_HANDLE_VALUE;
#else
        if (printer >= 0) ::close(printer);
        printer = -1;
#endif
    }
    // Up to `capacity` bytes the port has delivered, without waiting when
    // there are none.
    std::string Read(std::size_t capacity) {
        std::string got(capacity, '\0');
#if defined(_WIN32)
        DWORD available = 0;
        if (!PeekNamedPipe(printer, nullptr, 0, nullptr, &available, nullptr) || available == 0) return "";
        DWORD n = 0;
        if (!::ReadFile(printer, got.data(), static_cast<DWORD>(std::min<std::size_t>(capacity, available)), &n,
                        nullptr)) {
            return "";
        }
#else
        const ssize_t n = ::read(printer, got.data(), capacity);
        if (n <= 0) return "";
#endif
        got.resize(static_cast<std::size_t>(n));
        return got;
    }
    std::string ReadAll() {
        std::string all;
        for (std::string piece; !(piece = Read(65536)).empty();) all += piece;
        return all;
    }
    // Writes `data` in steps of at most `piece` bytes until the port takes it
    // all or a step does not end in kWritten; returns the bytes taken.
    std::size_t WriteSteps(const std::string& data, std::uint32_t piece, std::uint32_t waitMs, Status& last,
                           long long& lastStepMs) {
        std::size_t done = 0;
        last = Status::kWritten;
        while (done < data.size()) {
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(piece, data.size() - done));
            const auto start = Clock::now();
            const platform::TimedWriteResult r = platform::WritePortWithin(port, data.data() + done, n, waitMs);
            lastStepMs = MsSince(start);
            EXPECT_LE(r.count, n);
            done += r.count;
            last = r.status;
            if (r.status != Status::kWritten) break;
            EXPECT_GT(r.count, 0u) << "a written step takes at least one byte";
        }
        return done;
    }

    ScratchDir dir;
    platform::PortHandle port = platform::kInvalidHandle;
#if defined(_WIN32)
    HANDLE printer = INVALID_HANDLE_VALUE;
#else
    int printer = -1;
#endif
};

// A printer that never reads: the steps fill what the port buffers, then one
// waits for its limit and comes back kTimedOut. What the steps reported is
// exactly what the printer finds, in order: a stopped write adds nothing
// after it returned.
TEST_F(TimedWrite, APortThatStopsTakingTimesOutAfterItsWait) {
    const std::string data = Pattern(1 << 20);
    Status last{};
    long long lastStepMs = 0;
    const std::size_t taken = WriteSteps(data, 4096, 250, last, lastStepMs);
    ASSERT_EQ(last, Status::kTimedOut);
    EXPECT_LT(taken, data.size());
    EXPECT_GE(lastStepMs, 240);
    // A write that went on after it returned would add bytes in this time.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string arrived = ReadAll();
    EXPECT_EQ(arrived.size(), taken);
    EXPECT_TRUE(arrived == data.substr(0, taken)) << "bytes out of order or lost";

    // Room again: the port takes the rest.
    const std::size_t rest = WriteSteps(data.substr(taken, 2000), 4096, 250, last, lastStepMs);
    EXPECT_EQ(last, Status::kWritten);
    EXPECT_EQ(rest, 2000u);
    EXPECT_TRUE(ReadAll() == data.substr(taken, 2000));
}

// A printer that reads a little at a time: each step waits less than its
// limit, and every byte arrives in order.
TEST_F(TimedWrite, ASlowReaderGetsEveryByte) {
    const std::string data = Pattern(200000);
    std::string arrived;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        const auto give = Clock::now() + std::chrono::seconds(20);
        while (!stop && arrived.size() < data.size() && Clock::now() < give) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            arrived += Read(16384);
        }
    });
    Status last{};
    long long lastStepMs = 0;
    const std::size_t taken = WriteSteps(data, 4096, 2000, last, lastStepMs);
    if (last != Status::kWritten) stop = true;
    reader.join();
    EXPECT_EQ(last, Status::kWritten);
    EXPECT_EQ(taken, data.size());
    EXPECT_TRUE(arrived == data) << arrived.size() << " of " << data.size() << " bytes";
}

// Without a limit a step waits until the printer reads again.
TEST_F(TimedWrite, WithoutALimitAStepWaitsForTheReader) {
    const std::string data = Pattern(1 << 20);
    Status last{};
    long long lastStepMs = 0;
    const std::size_t filled = WriteSteps(data, 4096, 100, last, lastStepMs);
    ASSERT_EQ(last, Status::kTimedOut);
    std::string arrived;
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        arrived = ReadAll();
    });
    const auto start = Clock::now();
    const platform::TimedWriteResult r =
        platform::WritePortWithin(port, data.data() + filled, 4096, platform::kWaitForever);
    const long long took = MsSince(start);
    reader.join();
    EXPECT_EQ(r.status, Status::kWritten);
    EXPECT_GT(r.count, 0u);
    EXPECT_GE(took, 250);
    arrived += ReadAll();
    EXPECT_TRUE(arrived == data.substr(0, filled + r.count));
}

// A printer that goes away fails the write at once (no SIGPIPE on Linux):
// without a limit, a write that waited for a reader would never return.
TEST_F(TimedWrite, AReaderThatGoesAwayFailsTheWrite) {
    ClosePrinter();
    const std::string data = Pattern(100);
    const platform::TimedWriteResult r = platform::WritePortWithin(port, data.data(), 100, platform::kWaitForever);
    EXPECT_EQ(r.status, Status::kFailed);
}

}  // namespace
}  // namespace tavlen::test
