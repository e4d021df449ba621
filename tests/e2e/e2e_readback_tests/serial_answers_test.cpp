// The serial read-back calls through the built library, on a serial line
// whose other end answers like a printer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/library.h"
#include "support/serial_peer.h"
#include "support/wide.h"

namespace tavlen::test {
namespace {

class SerialAnswers : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        std::string why;
        if (!peer.Start(dir.path(), why)) GTEST_SKIP() << why;
        peer.Discard();
    }
    void TearDown() override {
        if (printer.joinable()) printer.join();
    }
    // The printer waits for `request` and answers it with `answer`; what it
    // received ends up in `received`.
    void Answer(const std::string& request, const std::string& answer) {
        printer = std::thread([this, request, answer] {
            received = peer.Receive(request.size(), 10000);
            if (received == request && !answer.empty()) peer.Send(answer);
        });
    }
    SerialPeer peer;
    std::thread printer;
    std::string received;
};

TEST_F(SerialAnswers, StatusAnswerOnThePortItself) {
    Answer("^ee\r\n", "07\r\n");
    EXPECT_EQ(lib->LBL_ErrorReport(4, 1, 9600, 0, 50), 7);
    printer.join();
    EXPECT_EQ(received, "^ee\r\n");
    EXPECT_EQ(lib->LBL_GetErrState(), 7);
    EXPECT_EQ(lib->LBL_ClearBuffer(), -3001) << "nothing stays open";
    ASSERT_EQ(lib->OpenPort(4), 0) << "the port was released";
    lib->ClosePort();
}

TEST_F(SerialAnswers, TagAnswerUpToItsZeroByte) {
    Answer("RR1,0,2,3\r\n", std::string("E2000000\0", 9));
    Text16 tag(1024, TX('#'));
    EXPECT_EQ(lib->LBL_ReadRFTagData(4, 1, 9600, 0, 50, 1, 2, 3, tag.data()), 0);
    printer.join();
    EXPECT_EQ(Text16(tag.c_str()), Text16(TX("E2000000")));
}

// The waits are spent on the real clock here, so the call takes at least
// their 5 x 100 ms; that it takes exactly those waits is the fake-clock
// unit tests' (read_back_test.cpp).
TEST_F(SerialAnswers, SilentPrinterEndsWhenTheWaitsAreUsedUp) {
    Answer("^ee\r\n", "");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lib->LBL_ErrorReport(4, 1, 9600, 0, 5), -2119);
    const auto took = std::chrono::steady_clock::now() - start;
    printer.join();
    EXPECT_EQ(lib->LBL_GetErrState(), -2119);
    EXPECT_GE(took, std::chrono::milliseconds(450));

    Answer("RR0,0,0,0\r\n", "E2");  // no 0 byte: the answer never ends
    Text16 tag(1024, TX('#'));
    EXPECT_EQ(lib->LBL_ReadRFTagData(4, 1, 9600, 0, 10, 0, 0, 0, tag.data()), -2156);
    printer.join();
    EXPECT_EQ(Text16(tag.c_str()), Text16(TX("E2")));
    EXPECT_EQ(lib->OpenPort(4), 0);
    lib->ClosePort();
}

// A printer that repeats its answer every 0.15 s until the call has
// returned: the call returns once the answer is in. One that waited for the
// printer to stop sending would never return.
TEST_F(SerialAnswers, PrinterThatKeepsAnsweringDoesNotHoldTheCall) {
    std::atomic<bool> stop{false};
    printer = std::thread([&] {
        received = peer.Receive(5, 10000);
        while (!stop.load()) {
            peer.Send("07\r\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
    });
    EXPECT_EQ(lib->LBL_ErrorReport(4, 1, 9600, 0, 50), 7);
    stop.store(true);
    printer.join();
    EXPECT_EQ(received, "^ee\r\n");
    peer.Discard();
}

}  // namespace
}  // namespace tavlen::test
