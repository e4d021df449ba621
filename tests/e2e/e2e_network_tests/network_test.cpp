// The network connection against loopback peers made by each test.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/loopback.h"
#include "support/library.h"
#include "support/wide.h"

namespace tavlen::test {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class NetworkPeer : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        StartTestSockets();
    }
    void TearDown() override {
        if (lib != nullptr) {
            lib->LBL_CloseConnect();
            lib->LBL_SetTimeouts(10000, 5000, 30000, 0);  // the limits are the process's: the defaults back
        }
        LibraryTest::TearDown();
    }
    int32_t Connect(std::uint16_t port) { return lib->LBL_Connect(TX("127.0.0.1"), port); }
};

TEST_F(NetworkPeer, CommandsArriveAtThePrinterUntilTheConnectionCloses) {
    Printer printer;
    ASSERT_EQ(Connect(printer.port()), 0);
    EXPECT_EQ(lib->LBL_GetErrState(), 0);
    ASSERT_EQ(lib->LBL_ClearBuffer(), 0);
    ASSERT_EQ(lib->LBL_SetDarkness(10), 0);
    ASSERT_EQ(lib->LBL_PrintLabel(1, 1), 0);
    const std::string expected = "N\r\nH10\r\nW1,1\r\n";
    EXPECT_EQ(printer.Received(expected.size()), expected);

    lib->LBL_CloseConnect();
    EXPECT_TRUE(printer.Ended());
    EXPECT_EQ(lib->LBL_SetDarkness(10), -3002);
    EXPECT_EQ(lib->LBL_GetErrState(), -3002);
    lib->LBL_CloseConnect();

    // A port opened afterwards gets the commands, the closed socket nothing.
    ASSERT_EQ(lib->OpenPort(0), 0);
    ASSERT_EQ(lib->LBL_SetDarkness(11), 0);
    lib->ClosePort();
    EXPECT_EQ(Captured(), "H11\r\n");
    EXPECT_EQ(printer.Received(expected.size() + 1, 200), expected);
}

TEST_F(NetworkPeer, LargeBinaryFileArrivesIntact) {
    std::string data(2500000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) >> 5);
    WriteFile(dir.path() / "label.bin", data);
    Printer printer;
    ASSERT_EQ(Connect(printer.port()), 0);
    const Text16 path = W((dir.path() / "label.bin").u16string());
    ASSERT_EQ(lib->LBL_SendFile(path.c_str()), 0);
    lib->LBL_CloseConnect();
    ASSERT_TRUE(printer.Ended(30000));
    const std::string got = printer.Received(data.size());
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
}

// A printer that closes or resets its end before a file goes out: the
// file's pieces (on Linux handed to the socket by sendfile, which has no
// way to ask for no SIGPIPE) fail the call, the connection ends, and the
// process lives on.
TEST_F(NetworkPeer, PrinterThatGoesAwayDuringAFileEndsTheConnection) {
    WriteFile(dir.path() / "label.bin", std::string(8 << 20, 'x'));
    const Text16 path = W((dir.path() / "label.bin").u16string());
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "closed");
        Printer printer;
        ASSERT_EQ(Connect(printer.port()), 0);
        ASSERT_TRUE(printer.EndConnection(reset));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(lib->LBL_SendFile(path.c_str()), -2102);
        EXPECT_EQ(lib->LBL_SetDarkness(10), -3002);
        lib->LBL_CloseConnect();
    }
}

TEST_F(NetworkPeer, RefusedAddressesPortsAndConnections) {
    Printer printer;
    const std::uint16_t unused = UnusedPort();
    struct Case {
        const char* what;
        Text16 address;
        std::uint32_t port;
        int32_t code;
    };
    const Case cases[] = {
        {"host name", TX("printer"), printer.port(), -2144},
        {"shortened address", TX("127.1"), printer.port(), -2144},
        {"trailing text", TX("127.0.0.1 x"), printer.port(), -2144},
        {"broadcast address", TX("255.255.255.255"), printer.port(), -2144},
        {"port 65536", TX("127.0.0.1"), 65536, -2145},
        {"port 65536 more than a listening port", TX("127.0.0.1"), 65536u + printer.port(), -2145},
        {"nothing listens", TX("127.0.0.1"), unused, -2146},
    };
    // With an hour to connect, a refusal that waited for the limit instead of
    // being reported at once would hold the test until its time-out.
    ASSERT_EQ(lib->LBL_SetTimeouts(3600000, 0, 0, 0), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lib->LBL_Connect(c.address.c_str(), c.port), c.code);
        EXPECT_EQ(lib->LBL_GetErrState(), c.code);
        EXPECT_EQ(lib->LBL_SetDarkness(10), -3002);
        lib->LBL_CloseConnect();
    }
    EXPECT_EQ(lib->LBL_Connect(nullptr, printer.port()), -2144);
    // None of them reached the printer; a good connect still does.
    ASSERT_EQ(Connect(printer.port()), 0);
    ASSERT_EQ(lib->LBL_SetDarkness(12), 0);
    EXPECT_EQ(printer.Received(5), "H12\r\n");
}

TEST_F(NetworkPeer, PrinterThatDoesNotAnswerTimesOut) {
    Listener silent(0);
    ASSERT_TRUE(silent.FillQueue()) << "the accept queue did not fill";
    const auto start = Clock::now();
    EXPECT_EQ(Connect(silent.port()), -2146);
    // At least the 10 s limit (the steady clock only runs late; how long
    // past it a loaded machine takes is not the library's).
    EXPECT_GE(SecondsSince(start), 9.0);
    EXPECT_EQ(lib->LBL_GetErrState(), -2146);
    EXPECT_EQ(lib->LBL_SetDarkness(10), -3002);
}

TEST_F(NetworkPeer, ResetByThePrinterFailsTheNextCallAndEndsTheConnection) {
    Printer printer;
    ASSERT_EQ(Connect(printer.port()), 0);
    ASSERT_EQ(lib->LBL_SetDarkness(10), 0);
    EXPECT_EQ(printer.Received(5), "H10\r\n");
    ASSERT_TRUE(printer.EndConnection(/*reset=*/true));
    // Once the system took in the reset, the connection is gone from its table.
    ASSERT_TRUE(printer.WaitForClient(ClientState::kNone));

    EXPECT_EQ(lib->LBL_SetPrintSpeed(4), -2003);
    EXPECT_EQ(lib->LBL_GetErrState(), -2003);
    EXPECT_EQ(lib->LBL_SetPrintSpeed(4), -3003);
    EXPECT_EQ(lib->LBL_GetErrState(), -3003);
    lib->LBL_CloseConnect();
    // A new connection works.
    Printer next;
    ASSERT_EQ(Connect(next.port()), 0);
    ASSERT_EQ(lib->LBL_SetPrintSpeed(4), 0);
    EXPECT_EQ(next.Received(4), "S4\r\n");
}

// A printer that closes its end: the command sent after it goes nowhere
// (the printer's system answers it with a reset); once the system took that
// in, the next call fails, the connection ends, and the process lives on (no
// SIGPIPE).
TEST_F(NetworkPeer, PrinterThatClosesEndsTheConnection) {
    Printer printer;
    ASSERT_EQ(Connect(printer.port()), 0);
    ASSERT_TRUE(printer.EndConnection(/*reset=*/false));
    ASSERT_TRUE(printer.WaitForClient(ClientState::kCloseWait)) << "the close never arrived";
    int32_t r = lib->LBL_SetDarkness(10);
    if (r == 0) {
        ASSERT_TRUE(printer.WaitForClient(ClientState::kNone)) << "no reset came back";
        r = lib->LBL_SetDarkness(10);
    }
    EXPECT_EQ(r, -2002);
    EXPECT_EQ(lib->LBL_SetDarkness(10), -3002);
}

// Commands of every size, small ones in long runs between big ones, reach
// a printer that reads along whole and in order, however many of them go
// out between two checks for room.
TEST_F(NetworkPeer, CommandsOfMixedSizesArriveWholeAndInOrder) {
    Printer printer(/*paused=*/false, /*receiveBuffer=*/4096);
    ASSERT_EQ(Connect(printer.port()), 0);
    const std::size_t sizes[] = {1, 7, 100, 999, 1500, 1, 2, 3, 1499, 5};
    std::string expected;
    for (int round = 0; round < 40; ++round) {
        for (const std::size_t size : sizes) {
            const Text16 data = Repeat(size, static_cast<tavlen_char16>(TX('a') + round % 26));
            ASSERT_EQ(lib->LBL_DrawBar2D_DATAMATRIX(0, 0, 0, 0, 0, 0, data.c_str()), 0);
            expected += "b0,0,DX,0,0,o0,m1,\"" + std::string(size, static_cast<char>('a' + round % 26)) + "\"\"\r\n";
        }
    }
    const std::string got = printer.Received(expected.size(), 30000);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

// A printer that stops reading: once the connection is full, the next
// command waits 5 seconds and is not sent; the connection stays, and when the
// printer reads again the next command follows the last one sent whole.
TEST_F(NetworkPeer, FullConnectionSendsNothingAndKeepsTheConnection) {
    Printer printer(/*paused=*/true, /*receiveBuffer=*/4096);
    ASSERT_EQ(Connect(printer.port()), 0);
    const Text16 data = Repeat(1000, TX('A'));
    std::size_t sent = 0;
    int32_t failed = 0;
    Clock::time_point failStart;
    for (int i = 0; i < 20000 && failed == 0; ++i) {
        failStart = Clock::now();
        failed = lib->LBL_DrawBar2D_DATAMATRIX(0, 0, 0, 0, 0, 0, data.c_str());
        if (failed == 0) ++sent;
    }
    ASSERT_EQ(failed, -2029) << "the connection never filled";
    EXPECT_GE(SecondsSince(failStart), 4.5) << "the 5 s wait for room";
    EXPECT_EQ(lib->LBL_GetErrState(), -2029);

    printer.Resume();
    ASSERT_EQ(lib->LBL_SetDarkness(10), 0);
    // Every command that succeeded arrived whole, then the darkness.
    const std::string command = "b0,0,DX,0,0,o0,m1,\"" + std::string(1000, 'A') + "\"\"\r\n";
    std::string expected;
    for (std::size_t i = 0; i < sent; ++i) expected += command;
    expected += "H10\r\n";
    const std::string got = printer.Received(expected.size(), 30000);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

}  // namespace
}  // namespace tavlen::test
