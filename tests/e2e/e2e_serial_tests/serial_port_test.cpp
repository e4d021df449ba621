// The exported serial calls through the built library, on a serial line
// whose other end plays the printer.
#include <gtest/gtest.h>

#include <string>

#include "support/library.h"
#include "support/serial_peer.h"

namespace tavlen::test {
namespace {

// Runs the exported serial calls against a peer that records what arrives on the line. SetUp
// starts the peer after the base fixture, and where it can't start the test is skipped with the
// reason, so no body runs without a line. The tests then pair each refused call with the code
// LBL_GetErrState keeps.
class SerialPort : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        std::string why;
        if (!peer.Start(dir.path(), why)) GTEST_SKIP() << why;
    }
    SerialPeer peer;
};

TEST_F(SerialPort, OpenSendAtNewRatesAndClose) {
    ASSERT_EQ(lib->OpenPort(4), 0);
    EXPECT_EQ(lib->OpenPort(4), -1000);
    ASSERT_EQ(lib->LBL_SetDarkness(8), 0);
    ASSERT_EQ(lib->SetPCComPort(19200, 1), 0);
    ASSERT_EQ(lib->SetPCComPort(256000, 0), 0);
    ASSERT_EQ(lib->LBL_SetPrintSpeed(3), 0);
    // Four bytes per command, eight in all: one sent before both rate changes and one after, so
    // anything SetPCComPort put on the line between them would show here.
    EXPECT_EQ(peer.Receive(8, 5000), "H8\r\nS3\r\n");
    lib->ClosePort();
    ASSERT_EQ(lib->OpenPort(4), 0) << "open, close, open works";
    lib->ClosePort();
}

TEST_F(SerialPort, SetPCComPortCodes) {
    lib->ClosePort();
    EXPECT_EQ(lib->SetPCComPort(9600, 0), -1026);
    EXPECT_EQ(lib->LBL_GetErrState(), -1026);
    ASSERT_EQ(lib->OpenPort(4), 0);
    // The port is open here, so the refusal comes from the rate itself; 57600 and 115200 are
    // refused just like 0 and 9601.
    for (std::uint32_t rate : {0u, 57600u, 115200u, 9601u}) {
        EXPECT_EQ(lib->SetPCComPort(rate, 0), -1027) << rate;
        EXPECT_EQ(lib->LBL_GetErrState(), -1027);
    }
    lib->ClosePort();
    ASSERT_EQ(lib->OpenPort(0), 0);
    EXPECT_EQ(lib->SetPCComPort(9600, 0), -1028) << "the capture file is no serial port";
    EXPECT_EQ(lib->LBL_GetErrState(), -1028);
}

#if !defined(_WIN32)
TEST_F(SerialPort, DeviceThatIsNoSerialPortIsRefusedWithItsSetUpCode) {
    const auto file = dir.path() / "plain-file";
    WriteFile(file, "");
    SetEnv("TAVLEN_COM2", file.string().c_str());
    EXPECT_EQ(lib->OpenPort(5), -1003);
    EXPECT_EQ(lib->LBL_GetErrState(), -1003);
    EXPECT_EQ(lib->LBL_ClearBuffer(), -3001) << "nothing stays open";
    // The checks above are EXPECTs, so this reset is reached even when one fails.
    SetEnv("TAVLEN_COM2", nullptr);
}
#endif

}  // namespace
}  // namespace tavlen::test
