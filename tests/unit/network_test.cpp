#include <cstring>
#include <string>

#include "commands/command.h"
#include "core_fixture.h"
#include "fake/fake_site.h"
#include "support/wide.h"
#include "transport/ipv4.h"
#include "transport/network.h"
#include "fake/fake_truetype.h"

namespace tavlen::test {
namespace {

using SendKind = fake::SendOutcome::Kind;
using platform::ConnectStatus;
using platform::WaitStatus;

class Network : public CoreTest {
protected:
    void TearDown() override {
        ::LBL_CloseConnect();
        // Whatever a test did, the socket library is stopped as often as it
        // was started and no socket stays open.
        EXPECT_EQ(fake().socketsStarted, 0);
        EXPECT_EQ(fake().OpenSockets(), 0);
        CoreTest::TearDown();
    }
    int32_t Connect(const tavlen_char16* address = TX("10.0.0.20"), uint32_t port = 9100) {
        return ::LBL_Connect(address, port);
    }
    // After a failed connect nothing is left open, and commands are refused.
    void ExpectNothingOpen() {
        EXPECT_EQ(fake().socketsStarted, 0);
        EXPECT_EQ(fake().OpenSockets(), 0);
        EXPECT_EQ(fake().liveAllocations, 0);
        EXPECT_EQ(LBL_SetDarkness(10), -3002);
    }
};

TEST(Ipv4Address, OnlyFourDecimalNumbersAreAnAddress) {
    struct Case {
        const char* text;
        std::optional<uint32_t> address;
    };
    const Case cases[] = {
        {"10.0.0.20", 0x0A000014u},
        {"127.0.0.1", 0x7F000001u},
        {"1.2.3.4", 0x01020304u},
        {"255.255.255.254", 0xFFFFFFFEu},
        {"0.0.0.1", 1u},
        // Leading zeros are decimal, not octal.
        {"010.001.000.099", 0x0A010063u},
        {"0.0.0.0", std::nullopt},
        {"255.255.255.255", std::nullopt},
        {"256.0.0.1", std::nullopt},
        {"1.2.3.999", std::nullopt},
        {"0001.2.3.4", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"127.1", std::nullopt},
        {"2130706433", std::nullopt},
        {"0x7f.0.0.1", std::nullopt},
        {"1..2.3", std::nullopt},
        {".1.2.3", std::nullopt},
        {"1.2.3.", std::nullopt},
        {"1.2.3.4 ", std::nullopt},
        {" 1.2.3.4", std::nullopt},
        {"1.2.3.4 junk", std::nullopt},
        {"1.2.-3.4", std::nullopt},
        {"+1.2.3.4", std::nullopt},
        {"printer", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseIpv4(c.text), c.address);
    }
    // A NUL inside is not the end of the text.
    EXPECT_EQ(ParseIpv4(std::string_view("1.2.3.4\0"
                                         "5",
                                         9)),
              std::nullopt);
}

TEST_F(Network, ConnectsToTheAddressAndPortWithATimeLimit) {
    ASSERT_EQ(Connect(TX("10.0.0.20"), 9100), 0);
    ASSERT_EQ(fake::Site().attempts.size(), 1u);
    EXPECT_TRUE(fake::SameAddress(fake::Site().attempts[0].address, fake::V4(10, 0, 0, 20)));
    EXPECT_EQ(fake::Site().attempts[0].port, 9100);
    EXPECT_EQ(fake::Site().attempts[0].timeoutMs, kConnectWaitMs);
    EXPECT_EQ(fake::Site().attempts[0].socket, fake().socketsOpened.at(0));
    EXPECT_EQ(fake().socketsStarted, 1);
    EXPECT_EQ(LBL_GetErrState(), 0);

    // Port 65535 is still a port.
    LBL_CloseConnect();
    ASSERT_EQ(Connect(TX("10.0.0.20"), 65535), 0);
    EXPECT_EQ(fake::Site().attempts.back().port, 65535);
}

TEST_F(Network, EveryFailureStoresItsCodeAndLeavesNothingOpen) {
    struct Case {
        const char* what;
        std::function<void(fake::FakePlatform&)> inject;
        const tavlen_char16* address;
        uint32_t port;
        int32_t code;
        bool connectTried;
    };
    const Case cases[] = {
        {"socket library does not start", [](auto& f) { f.faults.FailAlways(fake::Op::kStartSockets, true); },
         TX("10.0.0.20"), 9100, -2143, false},
        {"no socket", [](auto& f) { f.faults.FailAlways(fake::Op::kOpenTcpSocket, true); }, TX("10.0.0.20"), 9100,
         -2143, false},
        {"no socket comes before a bad address", [](auto& f) { f.faults.FailAlways(fake::Op::kOpenTcpSocket, true); },
         TX("printer"), 9100, -2143, false},
        {"no memory for the address text", [](auto& f) { f.faults.FailNth(fake::Op::kAllocate, 1); }, TX("10.0.0.20"),
         9100, -2126, false},
        {"host name", [](auto&) {}, TX("printer"), 9100, -2144, false},
        {"null address", [](auto&) {}, nullptr, 9100, -2144, false},
        {"shortened address", [](auto&) {}, TX("127.1"), 9100, -2144, false},
        {"any address", [](auto&) {}, TX("0.0.0.0"), 9100, -2144, false},
        {"broadcast address", [](auto&) {}, TX("255.255.255.255"), 9100, -2144, false},
        // Full-width digits convert to the default character, not to digits.
        {"full-width digits", [](auto&) {}, TX("\uFF11.2.3.4"), 9100, -2144, false},
        {"bad address comes before a bad port", [](auto&) {}, TX("printer"), 65536, -2144, false},
        {"port 65536", [](auto&) {}, TX("10.0.0.20"), 65536, -2145, false},
        {"largest port number", [](auto&) {}, TX("10.0.0.20"), UINT32_MAX, -2145, false},
        {"refused", [](auto& f) { f.connectOutcome = ConnectStatus::kFailed; }, TX("10.0.0.20"), 9100, -2146, true},
        {"no answer in time", [](auto& f) { f.connectOutcome = ConnectStatus::kTimedOut; }, TX("10.0.0.20"), 9100,
         -2146, true},
        {"no memory for the command buffer", [](auto& f) { f.faults.FailNth(fake::Op::kAllocate, 2); }, TX("10.0.0.20"),
         9100, -2147, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        c.inject(fake());
        EXPECT_EQ(Connect(c.address, c.port), c.code);
        EXPECT_EQ(LBL_GetErrState(), c.code);
        EXPECT_EQ(fake::Site().attempts.size(), c.connectTried ? 1u : 0u);
        ExpectNothingOpen();
        // Closing afterwards is harmless, and a later connect works.
        LBL_CloseConnect();
        for (const fake::Op op : {fake::Op::kStartSockets, fake::Op::kOpenTcpSocket, fake::Op::kAllocate}) {
            fake().faults.FailAlways(op, false);
        }
        fake().connectOutcome = ConnectStatus::kConnected;
        EXPECT_EQ(Connect(), 0);
        LBL_CloseConnect();
        EXPECT_EQ(fake().socketsStarted, 0);
    }
}

TEST_F(Network, CommandsGoOverTheSocket) {
    ASSERT_EQ(Connect(), 0);
    StoreEarlierCode();
    EXPECT_EQ(LBL_SetDarkness(10), 0);
    EXPECT_EQ(LBL_PrintLabel(1, 1), 0);
    EXPECT_EQ(LBL_GetErrState(), kEarlierCode);
    EXPECT_EQ(fake().SocketSent(), "H10\r\nW1,1\r\n");
    EXPECT_TRUE(fake().writes.empty());
    ASSERT_EQ(fake().sends.size(), 2u);
    EXPECT_EQ(fake().sends[0].socket, fake().socketsOpened.at(0));
    EXPECT_EQ(fake().writableWaits, (std::vector<uint32_t>{kWritableWaitMs, kWritableWaitMs}));
    // A command that the socket stops taking part-way waits the stall limit.
    fake().sendOutcomes.push_back({SendKind::kStall, 1});
    EXPECT_EQ(LBL_SetDarkness(11), -2002);
    EXPECT_EQ(fake().writableWaits,
              (std::vector<uint32_t>{kWritableWaitMs, kWritableWaitMs, kWritableWaitMs, kSendStallMs}));
}

TEST_F(Network, BinaryDataGoesOutInBufferSizedPieces) {
    ASSERT_EQ(Connect(), 0);
    std::string data(kCommandBufferSize + 10, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31);
    EXPECT_EQ(SendPieces(&MemorySource, data.data(), data.size(), true), PiecesResult::kSent);
    ASSERT_EQ(fake().sends.size(), 2u);
    EXPECT_EQ(fake().sends[0].bytes.size(), kCommandBufferSize);
    EXPECT_TRUE(fake().SocketSent() == data);
}

TEST_F(Network, EmptyBufferWaitsForTheSocketAndSendsNothing) {
    ASSERT_EQ(Connect(), 0);
    EXPECT_EQ(Transmit(reinterpret_cast<const std::uint8_t*>(""), 0), 0);
    EXPECT_TRUE(fake().sends.empty());
    EXPECT_EQ(fake().writableWaits.size(), 1u);
}

// What the socket does with "H10\r\n" (5 bytes), and what the transmit and
// the command call make of it.
TEST_F(Network, SocketOutcomesMapToCodesAndKeepOrCloseTheConnection) {
    struct Case {
        const char* what;
        WaitStatus wait;
        fake::SendOutcome send;
        int32_t lastError;  // right after SendCommandBuffer
        bool kept;
        std::string taken;
    };
    const Case cases[] = {
        {"all bytes", WaitStatus::kReady, {SendKind::kAll, 0}, kEarlierCode, true, "H10\r\n"},
        {"not writable in time", WaitStatus::kTimedOut, {}, -2149, true, ""},
        {"wait failed", WaitStatus::kFailed, {}, -2149, true, ""},
        {"stalled before the first byte", WaitStatus::kReady, {SendKind::kStall, 0}, -2149, true, ""},
        {"stalled part-way", WaitStatus::kReady, {SendKind::kStall, 2}, -2150, false, "H1"},
        {"send failed at once", WaitStatus::kReady, {SendKind::kFail, 0}, -2150, false, ""},
        {"send failed part-way", WaitStatus::kReady, {SendKind::kFail, 3}, -2150, false, "H10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool throughCall : {false, true}) {
            SCOPED_TRACE(throughCall ? "command call" : "transmit");
            ResetCore();
            ASSERT_EQ(Connect(), 0);
            StoreEarlierCode();
            fake().waitOutcomes.push_back(c.wait);
            fake().sendOutcomes.push_back(c.send);
            const bool ok = c.lastError == kEarlierCode;
            if (throughCall) {
                EXPECT_EQ(LBL_SetDarkness(10), ok ? 0 : -2002);
                EXPECT_EQ(LBL_GetErrState(), ok ? kEarlierCode : -2002);
            } else {
                EXPECT_EQ(Transmit(reinterpret_cast<const std::uint8_t*>("H10\r\n"), 5), ok ? 0 : -2151);
                EXPECT_EQ(LBL_GetErrState(), c.lastError);
            }
            EXPECT_EQ(fake().SocketSent(), c.taken);
            EXPECT_EQ(fake().OpenSockets(), c.kept ? 1 : 0);
            if (c.kept) {
                // The connection still carries the next command.
                EXPECT_EQ(LBL_SetPrintSpeed(4), 0);
                EXPECT_EQ(fake().sends.back().bytes, "S4\r\n");
            } else {
                // Torn down like LBL_CloseConnect: socket, library and buffer.
                EXPECT_EQ(fake().OpenSockets(), 0);
                EXPECT_EQ(fake().socketsStarted, 0);
                EXPECT_EQ(fake().liveAllocations, 0);
                EXPECT_EQ(LBL_SetPrintSpeed(4), -3003);
                EXPECT_EQ(LBL_GetErrState(), -3003);
            }
            LBL_CloseConnect();
        }
    }
}

TEST_F(Network, DataStopsAtTheBrokenPieceAndTheCallFails) {
    ASSERT_EQ(Connect(), 0);
    const std::string data(2500000, 'x');
    fake().sendOutcomes.push_back({SendKind::kAll, 0});
    fake().sendOutcomes.push_back({SendKind::kFail, 100});
    EXPECT_EQ(SendPieces(&MemorySource, data.data(), data.size(), true), PiecesResult::kSendFailed);
    EXPECT_EQ(LBL_GetErrState(), kNetworkSendBroken);
    EXPECT_EQ(fake().sends.size(), 2u);
    EXPECT_EQ(fake().liveAllocations, 0);
}

TEST_F(Network, CloseWorksInAnyStateAndOnlyOnce) {
    LBL_CloseConnect();
    EXPECT_TRUE(fake().socketsClosed.empty());
    ASSERT_EQ(Connect(), 0);
    LBL_CloseConnect();
    LBL_CloseConnect();
    EXPECT_EQ(fake().socketsClosed.size(), 1u);
    EXPECT_EQ(fake().socketStarts, 1);
    EXPECT_EQ(fake().socketsStarted, 0);
    EXPECT_EQ(fake().liveAllocations, 0);
    EXPECT_EQ(LBL_SetDarkness(10), -3002);
    EXPECT_EQ(LBL_GetErrState(), -3002);
}

TEST_F(Network, AfterCloseCommandsGoToAPortOpenedLater) {
    ASSERT_EQ(Connect(), 0);
    LBL_CloseConnect();
    ASSERT_EQ(OpenPort(0), 0);
    EXPECT_EQ(LBL_SetDarkness(10), 0);
    EXPECT_EQ(Sent(), "H10\r\n");
    EXPECT_TRUE(fake().sends.empty());
}

TEST_F(Network, ConnectingAgainReplacesTheConnection) {
    ASSERT_EQ(Connect(TX("10.0.0.20"), 9100), 0);
    ASSERT_EQ(Connect(TX("10.0.0.21"), 9101), 0);
    EXPECT_EQ(fake().socketsClosed, (std::vector<platform::Socket>{fake().socketsOpened.at(0)}));
    EXPECT_EQ(fake().socketsStarted, 1);
    EXPECT_EQ(fake().liveAllocations, 1);
    EXPECT_EQ(LBL_SetDarkness(10), 0);
    EXPECT_EQ(fake().sends.back().socket, fake().socketsOpened.at(1));

    // A failed attempt ends the previous connection too.
    fake().connectOutcome = ConnectStatus::kFailed;
    EXPECT_EQ(Connect(), -2146);
    ExpectNothingOpen();
}

// The caller is meant to use one kind of connection at a time; mixing them
// must neither leak the buffer nor leave one of them without it.
TEST_F(Network, PortAndSocketShareOneBuffer) {
    ASSERT_EQ(OpenPort(0), 0);
    ASSERT_EQ(Connect(), 0);
    EXPECT_EQ(fake().liveAllocations, 1);
    EXPECT_EQ(LBL_SetDarkness(10), 0);
    EXPECT_EQ(fake().SocketSent(), "H10\r\n");
    EXPECT_TRUE(fake().writes.empty());

    // Closing the socket leaves the port working.
    LBL_CloseConnect();
    EXPECT_EQ(LBL_SetDarkness(11), 0);
    EXPECT_EQ(Sent(), "H11\r\n");
    ClosePort();
    EXPECT_EQ(fake().liveAllocations, 0);

    // And the other way round.
    ASSERT_EQ(Connect(), 0);
    ASSERT_EQ(OpenPort(1), 0);
    EXPECT_EQ(fake().liveAllocations, 1);
    ClosePort();
    EXPECT_EQ(LBL_SetDarkness(12), 0);
    EXPECT_EQ(fake().sends.back().bytes, "H12\r\n");
    LBL_CloseConnect();
    EXPECT_EQ(fake().liveAllocations, 0);
}

TEST_F(Network, BrokenSendWhilePortIsOpenKeepsThePort) {
    ASSERT_EQ(OpenPort(0), 0);
    ASSERT_EQ(Connect(), 0);
    fake().sendOutcomes.push_back({SendKind::kFail, 0});
    EXPECT_EQ(LBL_SetDarkness(10), -2002);
    EXPECT_EQ(LBL_SetDarkness(11), 0);
    EXPECT_EQ(Sent(), "H11\r\n");
}

// A socket that fails under a bitmap's header: the call ends with the header
// code and sends nothing more, neither into a released buffer nor to a port
// that happens to be open beside the socket.
TEST_F(Network, BitmapHeaderOnABrokenSocketSendsNothingMore) {
    const std::string bitmap(100, '\x5A');
    const auto* bytes = reinterpret_cast<const uint8_t*>(bitmap.data());
    const auto name = W(u"Q1");
    for (const bool withPort : {false, true}) {
        for (int draw = 0; draw < 2; ++draw) {
            SCOPED_TRACE(testing::Message() << (withPort ? "port open, " : "") << (draw ? "draw" : "download"));
            ResetCore();
            if (withPort) {
                ASSERT_EQ(OpenPort(0), 0);
            }
            ASSERT_EQ(Connect(), 0);
            fake().sendOutcomes.push_back({SendKind::kFail, 0});
            const int32_t r =
                draw ? LBL_DrawBinGraphics(1, 2, 10, 10, bytes) : LBL_BinGraphicsDownload(name.c_str(), 10, 10, bytes);
            EXPECT_EQ(r, draw ? -2069 : -2064);
            EXPECT_EQ(fake().sends.size(), 1u);
            EXPECT_TRUE(fake().writes.empty()) << "the bitmap went to the port";
            EXPECT_EQ(fake().OpenSockets(), 0);
            LBL_CloseConnect();
            ClosePort();
        }
    }
}

// A transfer that stops between pieces leaves the printer reading data: the
// connection ends, and the commands after it are refused instead of being
// taken as graphic data.
TEST_F(Network, TransferCutBetweenPiecesEndsTheConnection) {
    fake().files[u"big.pcx"].content = std::string(2500000, '\x11');
    ASSERT_EQ(Connect(), 0);
    fake().waitOutcomes = {WaitStatus::kReady, WaitStatus::kReady, WaitStatus::kTimedOut};
    EXPECT_EQ(LBL_PcxGraphicsDownload(W(u"BIG").c_str(), W(u"big.pcx").c_str()), -2049);
    EXPECT_EQ(LBL_GetErrState(), -2049);
    ASSERT_EQ(fake().sends.size(), 2u);
    EXPECT_EQ(fake().sends[0].bytes, "GM\"BIG\"2500000\r\n");
    EXPECT_EQ(fake().OpenSockets(), 0);
    EXPECT_EQ(fake().OpenSockets(), 0);
    EXPECT_EQ(fake().liveAllocations, 0);
    EXPECT_EQ(LBL_DrawPcxGraphics(0, 0, W(u"BIG").c_str()), -3024);
    EXPECT_EQ(LBL_PrintLabel(1, 1), -3008);
    EXPECT_EQ(fake().sends.size(), 2u);

    // A header that the socket takes no byte of keeps the connection.
    ASSERT_EQ(Connect(), 0);
    fake().waitOutcomes = {WaitStatus::kTimedOut};
    EXPECT_EQ(LBL_PcxGraphicsDownload(W(u"BIG").c_str(), W(u"big.pcx").c_str()), -2048);
    EXPECT_EQ(fake().OpenSockets(), 1);
    EXPECT_EQ(LBL_PrintLabel(1, 1), 0);
}

// Every command of one call goes where its first went: a socket that breaks
// part-way fails the rest of the call even with a port open, and the port
// gets nothing of it. The next call goes to the port.
TEST_F(Network, ACallThatLosesItsSocketFailsAndSendsNothingToThePort) {
    ASSERT_EQ(OpenPort(0), 0);
    ASSERT_EQ(Connect(), 0);
    fake().writes.clear();
    // The TrueType call: GK, GM with the file, GG. The socket breaks on GK.
    fake().sendOutcomes.push_back({SendKind::kFail, 0});
    const int32_t r =
        LBL_DrawTextTrueTypeW(0, 0, -24, 0, W(u"Face").c_str(), 1, 0, 0, 0, 0, W(u"logo").c_str(), W(u"Hello").c_str());
    EXPECT_LT(r, 0);
    EXPECT_EQ(LBL_GetErrState(), r);
    EXPECT_TRUE(fake().writes.empty()) << Sent();
    EXPECT_EQ(fake().SocketSent(), "");

    // LBL_PrintPCX likewise: its delete breaks the socket.
    ASSERT_EQ(Connect(), 0);
    fake().files[u"f.pcx"].content = "abc";
    fake().sendOutcomes.push_back({SendKind::kFail, 0});
    EXPECT_EQ(LBL_PrintPCX(0, 0, W(u"f.pcx").c_str()), -2053);
    EXPECT_TRUE(fake().writes.empty()) << Sent();

    EXPECT_EQ(LBL_SetDarkness(10), 0);
    EXPECT_EQ(Sent(), "H10\r\n");
}

// The read-back calls are refused while a network connection is open: they
// send nothing and leave the connection as it was.
TEST_F(Network, ReadBackCallsAreRefusedAndLeaveTheConnectionWorking) {
    tavlen_char16 tag[1024] = {};
    const Refused cases[] = {
        {"serial status", [] { return LBL_ErrorReport(4, 0, 9600, 0, 2); }, -4350},
        {"serial tag", [&] { return LBL_ReadRFTagData(4, 0, 9600, 0, 2, 1, 2, 3, tag); }, -4350},
        {"USB status", [] { return LBL_ErrorReportUSB(1); }, -4350},
        {"USB tag", [&] { return LBL_ReadRFTagDataUSB(1, 1, 2, 3, tag); }, -4350},
        {"network tag", [&] { return LBL_ReadRFTagDataNet(TX("10.0.0.21"), 9100, 1, 2, 3, tag); }, -4350},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        ASSERT_EQ(Connect(), 0);
        EXPECT_EQ(c.call(), c.code);
        EXPECT_EQ(LBL_GetErrState(), c.code);
        ExpectStoredCodeHasMeaning();
        EXPECT_TRUE(fake().sends.empty());
        EXPECT_TRUE(fake().writes.empty());
        EXPECT_TRUE(fake().devicePortsOpened.empty());
        EXPECT_EQ(fake().socketsOpened.size(), 1u);
        EXPECT_EQ(LBL_SetDarkness(10), 0);
        EXPECT_EQ(fake().SocketSent(), "H10\r\n");
        LBL_CloseConnect();
    }
}

}  // namespace
}  // namespace tavlen::test
