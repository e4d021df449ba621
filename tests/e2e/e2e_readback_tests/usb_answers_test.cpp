// The USB status and tag read through the built library. Windows (under
// wine): the test session's registered printer "first" (port number 1),
// whose interface opens a FIFO; wine answers the status request with
// ERROR_NOT_SUPPORTED and has no read pipe behind the interface, so only
// the failure paths run there. Linux: one usblp printer that the test builds
// in a sysfs class directory of its own, whose node is a pty that the test
// answers on, or a plain file, which refuses the status request as a
// descriptor that is no usblp printer does.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/library.h"
#include "support/wide.h"

#if !defined(_WIN32)
#  include <fcntl.h>
#  include <poll.h>
#  include <stdlib.h>
#  include <termios.h>
#  include <unistd.h>
#endif

namespace tavlen::test {
namespace {

namespace fs = std::filesystem;

class UsbAnswers : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
#if defined(_WIN32)
        const char* usb = std::getenv("TAVLEN_TEST_WINE_USB");
        if (usb == nullptr) GTEST_SKIP() << "needs the wine test session's USB printers";
        firstBytes = fs::path(std::string("Z:") + usb) / "first.bytes";
        mark = ReadFile(firstBytes).size();
#else
        const fs::path usbDevice = dir.path() / "devices" / "1-1";
        const fs::path iface = usbDevice / "1-1:1.0";
        fs::create_directories(iface);
        WriteFile(usbDevice / "idVendor", "1234\n");
        WriteFile(usbDevice / "idProduct", "5678\n");
        WriteFile(usbDevice / "serial", "A1B2C3\n");
        const fs::path classDir = dir.path() / "class";
        fs::create_directories(classDir / "lp0");
        fs::create_directory_symlink(iface, classDir / "lp0" / "device");
        WriteFile(classDir / "lp0" / "dev", "180:0\n");
        devDir = dir.path() / "dev";
        fs::create_directories(devDir);
        SetEnv("TAVLEN_USB_CLASS_DIR", classDir.string().c_str());
        SetEnv("TAVLEN_USB_DEV_DIR", devDir.string().c_str());
#endif
    }
    void TearDown() override {
#if !defined(_WIN32)
        if (printer.joinable()) printer.join();
        if (fifo >= 0) ::close(fifo);
        if (held >= 0) ::close(held);
        SetEnv("TAVLEN_USB_CLASS_DIR", nullptr);
        SetEnv("TAVLEN_USB_DEV_DIR", nullptr);
#endif
    }

#if defined(_WIN32)
    // Bytes the printer received since SetUp.
    std::string Received(std::size_t expected) { return BytesOnceThere(firstBytes, mark, expected); }
    fs::path firstBytes;
    std::size_t mark = 0;
#else
    // The printer's node as the far end of a raw pty: what the library
    // writes arrives at the test's master, and what the test writes there is
    // what the library reads, each direction on its own. The test takes the
    // request and, when `answer` is not empty, answers it.
    void PtyPrinter(const std::string& request, const std::string& answer) {
        fifo = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(fifo, 0);
        ASSERT_EQ(::grantpt(fifo), 0);
        ASSERT_EQ(::unlockpt(fifo), 0);
        const std::string slave = ::ptsname(fifo);
        // Held open so that the library's closes never hang the line up.
        held = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        termios raw{};
        ASSERT_EQ(::tcgetattr(held, &raw), 0);
        ::cfmakeraw(&raw);
        ASSERT_EQ(::tcsetattr(held, TCSANOW, &raw), 0);
        fs::create_symlink(slave, devDir / "lp0");
        printer = std::thread([this, request, answer] {
            std::string got;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (got.size() < request.size() && std::chrono::steady_clock::now() < deadline) {
                pollfd p{fifo, POLLIN, 0};
                if (::poll(&p, 1, 100) <= 0) continue;
                char b[64];
                const ssize_t r = ::read(fifo, b, sizeof b);
                if (r <= 0) break;
                got.append(b, static_cast<std::size_t>(r));
            }
            received = got;
            if (received == request && !answer.empty()) {
                [[maybe_unused]] const ssize_t w = ::write(fifo, answer.data(), answer.size());
            }
        });
    }
    fs::path devDir;
    int fifo = -1;  // the pty master
    int held = -1;
    std::thread printer;
    std::string received;
#endif
};

TEST_F(UsbAnswers, StatusRequestThePrinterDoesNotAnswerGivesItsCode) {
#if !defined(_WIN32)
    WriteFile(devDir / "lp0", "");  // opens, but is no usblp printer
#endif
    EXPECT_EQ(lib->LBL_ErrorReportUSB(1), -2121);
    EXPECT_EQ(lib->LBL_GetErrState(), -2121);
    EXPECT_EQ(lib->LBL_ErrorReportUSB(255), -2121);
    EXPECT_EQ(lib->LBL_ClearBuffer(), -3001) << "the printer was closed again";
    EXPECT_EQ(lib->LBL_ErrorReportUSB(9), -2120) << "no printer with port number 9";
    EXPECT_EQ(lib->LBL_GetErrState(), -2120);
}

TEST_F(UsbAnswers, StatusLeavesTheCallersOwnConnectionAlone) {
#if !defined(_WIN32)
    WriteFile(devDir / "lp0", "");
#endif
    ASSERT_EQ(lib->LBL_ErrorReportUSB(1), -2121) << "a USB printer is selected in this process";
    ASSERT_EQ(lib->OpenPort(0), 0);
    EXPECT_EQ(lib->LBL_ErrorReportUSB(1), -2120);
    EXPECT_EQ(lib->LBL_SetDarkness(8), 0) << "the capture file is still open";
    lib->ClosePort();
    EXPECT_EQ(Captured(), "H8\r\n");
}

#if defined(_WIN32)
TEST_F(UsbAnswers, TagRequestGoesOutButWineHasNoReadPipe) {
    Text16 tag(1024, TX('#'));
    testing::internal::CaptureStdout();
    EXPECT_EQ(lib->LBL_ReadRFTagDataUSB(1, 1, 2, 3, tag.data()), -2160);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("Failed to open (\\\\?\\usb#vid_1234&pid_5678#a1b2c3#", 0), 0u) << printed;
    EXPECT_NE(printed.find("\\PIPE00) = "), std::string::npos) << printed;
    EXPECT_EQ(lib->LBL_GetErrState(), -2160);
    EXPECT_EQ(tag[0], TX('#')) << "nothing written";
    EXPECT_EQ(Received(11), "RR1,1,2,3\r\n");
}
#else
TEST_F(UsbAnswers, TagIsReadBackFromThePrintersNode) {
    PtyPrinter("RR1,1,2,3\r\n", "E2001234");
    Text16 tag(1024, TX('#'));
    testing::internal::CaptureStdout();
    EXPECT_EQ(lib->LBL_ReadRFTagDataUSB(1, 1, 2, 3, tag.data()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Opened successfully.\n");
    printer.join();
    EXPECT_EQ(received, "RR1,1,2,3\r\n");
    EXPECT_EQ(Text16(tag.c_str()), Text16(TX("E2001234")));
}

TEST_F(UsbAnswers, SilentPrinterTimesOutAfterTwoSeconds) {
    PtyPrinter("RR0,1,0,0\r\n", "");
    Text16 tag(1024, TX('#'));
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lib->LBL_ReadRFTagDataUSB(255, 0, 0, 0, tag.data()), -2160);
    const auto took = std::chrono::steady_clock::now() - start;
    testing::internal::GetCapturedStdout();
    // At least the 2 s; that the library asks for exactly those is the
    // fake-clock unit tests' (answers_test.cpp).
    EXPECT_GE(took, std::chrono::milliseconds(1900));
    EXPECT_EQ(tag[0], TX('#')) << "nothing written";
    EXPECT_EQ(lib->LBL_GetErrState(), -2160);
}
#endif

}  // namespace
}  // namespace tavlen::test
