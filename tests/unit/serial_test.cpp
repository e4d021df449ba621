// Serial ports on the fake platform: the line settings, the time-outs, the
// set-up that OpenPort runs on COM1 to COM3, and SetPCComPort.
#include <cstring>

#include "core_fixture.h"
#include "transport/read_back.h"
#include "reported_record.h"
#include "fake/fake_serial.h"
#include "support/wide.h"
#include "transport/serial.h"

namespace tavlen::test {
namespace {

using platform::SerialSettings;

// Serves both as the read interval the time-outs must carry and as the largest rate a caller can
// ask for.
constexpr std::uint32_t kMaxDword = 0xFFFFFFFFu;
// DCB flag fields.
constexpr std::uint32_t Bit(int n) { return 1u << n; }
constexpr std::uint32_t kBinary = Bit(0), kParity = Bit(1), kCts = Bit(2), kDsr = Bit(3);
// DTR and RTS control are two-bit fields starting at bits 4 and 12, and the value 2 in them
// selects handshake. Together with the four single bits above, handshake on gives 0x202F, and
// handshake off gives 0x3.
constexpr std::uint32_t kDtrHandshake = 2u << 4, kRtsHandshake = 2u << 12;
// Works out to 0xFFFF8000, bits 15 to 31. The flag checks below expect these bits set in the
// result, so the reported record has to have them set.
constexpr std::uint32_t kPortBits = ~((1u << 15) - 1);  // above fAbortOnError

SerialSettings Reported() { return ReportedRecord(); }

fake::FakeSerial& serial() { return fake::Serial(); }

// The flags are compared whole, so the lower 15 bits must match exactly: a bit left over from the
// port's report fails the test just as a missing one does. The XON and XOFF limits and characters
// are filled in even though the software flow control bits stay clear.
TEST(SerialSettingsRecord, HandshakeChoiceSetsOnlyTheLineFieldsAndKeepsThePortsBits) {
    struct Case {
        std::int32_t handshake;
        std::uint32_t flags;  // the bits the settings decide
    };
    // The row with -7 shows that a nonzero handshake other than 1 also means on.
    const Case cases[] = {
        {0, kBinary | kParity},
        {1, kBinary | kParity | kCts | kDsr | kDtrHandshake | kRtsHandshake},
        {-7, kBinary | kParity | kCts | kDsr | kDtrHandshake | kRtsHandshake},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handshake);
        SerialSettings s = Reported();
        ApplySerialSettings(s, 19200, c.handshake);
        EXPECT_EQ(s.length, 28u);
        EXPECT_EQ(s.baudRate, 19200u);
        EXPECT_EQ(s.flags, kPortBits | c.flags);
        EXPECT_EQ(s.xonLimit, 2048);
        EXPECT_EQ(s.xoffLimit, 3072);
        EXPECT_EQ(s.byteSize, 8);
        EXPECT_EQ(s.parity, 0);
        EXPECT_EQ(s.stopBits, 0);
        EXPECT_EQ(s.xonChar, 17);
        EXPECT_EQ(s.xoffChar, 19);
        // Fields the settings do not name keep what the port reported.
        ExpectUnnamedFieldsKept(s);
    }
}

// Both calls work on the same record, as happens between calls on an open port. The second has to
// clear the CTS, DSR, DTR and RTS bits; code that merely added bits would leave 0x202F in the low
// part instead of 0x3.
TEST(SerialSettingsRecord, HandshakeOffClearsWhatHandshakeOnSet) {
    SerialSettings s = Reported();
    ApplySerialSettings(s, 9600, 1);
    ApplySerialSettings(s, 9600, 0);
    EXPECT_EQ(s.flags, kPortBits | kBinary | kParity);
}

TEST(SerialTimeoutsRecord, WriteAllowanceFollowsTheRate) {
    const std::pair<std::uint32_t, std::uint32_t> perByte[] = {{9600, 2},  {110, 174}, {19200, 1},
                                                               {38400, 0}, {56000, 0}, {256000, 0}};
    for (const auto& [rate, ms] : perByte) {
        SCOPED_TRACE(rate);
        const platform::SerialTimeouts t = SerialTimeoutsFor(rate);
        EXPECT_EQ(t.readInterval, kMaxDword);
        EXPECT_EQ(t.readTotalMultiplier, 0u);
        EXPECT_EQ(t.readTotalConstant, 1000u);
        EXPECT_EQ(t.writeTotalMultiplier, ms);
        EXPECT_EQ(t.writeTotalConstant, 2000u);
    }
}

TEST(BaudTableRates, OnlyTheThirteenRatesPassAndClampTo9600To56000) {
    for (std::uint32_t r :
         {110u, 300u, 600u, 1200u, 2400u, 4800u, 9600u, 14400u, 19200u, 38400u, 56000u, 128000u, 256000u}) {
        EXPECT_TRUE(IsTableRate(r)) << r;
    }
    EXPECT_EQ(kBaudTable.size(), 13u);
    for (std::uint32_t r : {0u, 1u, 9601u, 57600u, 115200u, 4294967295u}) EXPECT_FALSE(IsTableRate(r)) << r;
    EXPECT_EQ(ClampTableRate(110), 9600u);
    EXPECT_EQ(ClampTableRate(14400), 14400u);
    EXPECT_EQ(ClampTableRate(256000), 56000u);
}

class Serial : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        serial().reported = Reported();
    }
    // No serial port is left for a read-back channel to share: one opened
    // beside the capture file asks for a line of its own, whose number
    // (none here) it tests before it opens anything.
    void ExpectNoSharedAnswerLine() {
        const std::size_t opened = fake().devicePortsOpened.size();
        ASSERT_EQ(OpenPort(0), 0);
        EXPECT_EQ(OpenReadBackChannel(0, 9600, 0), -1013);
        EXPECT_EQ(fake().devicePortsOpened.size(), opened);
        ClosePort();
    }
};

TEST_F(Serial, OpenPortSetsTheComPortUpAt9600WithoutFlowControl) {
    for (int port : {4, 5, 6}) {
        SCOPED_TRACE(port);
        ResetCore();
        serial().reported = Reported();
        ASSERT_EQ(OpenPort(port), 0);
        const platform::PortHandle h = fake().OpenPortHandle();
        ASSERT_EQ(fake().devicePortsOpened, std::vector<int>{port});
        EXPECT_EQ(serial().queueSetUps, 1);
        ASSERT_EQ(serial().purges.size(), 1u);
        EXPECT_EQ(serial().purges[0], std::make_pair(h, 10u));
        ASSERT_EQ(serial().applied.size(), 1u);
        const SerialSettings& s = serial().applied[0].second;
        EXPECT_EQ(serial().applied[0].first, h);
        EXPECT_EQ(s.baudRate, 9600u);
        EXPECT_EQ(s.byteSize, 8);
        EXPECT_EQ(s.parity, 0);
        EXPECT_EQ(s.stopBits, 0);
        EXPECT_EQ(s.flags, kPortBits | kBinary | kParity);
        ASSERT_EQ(serial().timeoutsSet.size(), 1u);
        const platform::SerialTimeouts& t = serial().timeoutsSet[0].second;
        EXPECT_EQ(t.readInterval, kMaxDword);
        EXPECT_EQ(t.readTotalConstant, 1000u);
        EXPECT_EQ(t.writeTotalMultiplier, 2u);
        EXPECT_EQ(t.writeTotalConstant, 2000u);
        ClosePort();
        ExpectNoSharedAnswerLine();
    }
}

TEST_F(Serial, ParallelPortsGetNoSerialSetUp) {
    ASSERT_EQ(OpenPort(2), 0);
    EXPECT_EQ(serial().queueSetUps, 0);
    EXPECT_TRUE(serial().applied.empty());
    ClosePort();
    ExpectNoSharedAnswerLine();
}

TEST_F(Serial, OpenPortReportsEachSetUpFailureAndClosesThePort) {
    struct Case {
        const char* what;
        fake::Op fault;
        std::int32_t code;
    };
    const Case cases[] = {
        {"settings cannot be read", fake::Op::kGetSerialSettings, -1003},
        {"settings cannot be applied", fake::Op::kSetSerialSettings, -1004},
        {"time-outs cannot be read", fake::Op::kGetSerialTimeouts, -1005},
        {"time-outs cannot be applied", fake::Op::kSetSerialTimeouts, -1006},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        fake().faults.FailAlways(c.fault, true);
        EXPECT_EQ(OpenPort(4), c.code);
        EXPECT_EQ(LBL_GetErrState(), c.code);
        ASSERT_EQ(fake().closed.size(), 1u);
        EXPECT_EQ(LBL_ClearBuffer(), -3001);
        ExpectNoSharedAnswerLine();
        EXPECT_EQ(fake().liveAllocations, 0);
        fake().faults.FailAlways(c.fault, false);
        EXPECT_EQ(OpenPort(4), 0) << "a failed set-up leaves nothing open";
        ClosePort();
    }
}

TEST_F(Serial, OpenPortDoesNotDependOnThePurge) {
    fake::Fake().faults.FailAlways(fake::Op::kPurgeSerial, true);
    EXPECT_EQ(OpenPort(5), 0);
}

TEST_F(Serial, NoMemoryAfterTheSetUpClosesThePortAndTheSharedChannel) {
    fake().faults.FailAlways(fake::Op::kAllocate, true);
    EXPECT_EQ(OpenPort(4), -1010);
    EXPECT_EQ(fake().closed.size(), 1u);
    fake().faults.FailAlways(fake::Op::kAllocate, false);
    ExpectNoSharedAnswerLine();
}

TEST_F(Serial, SetPCComPortClampsTableRatesAndRefusesOthers) {
    struct Case {
        std::uint32_t asked;
        std::int32_t code;
        std::uint32_t applied;  // rate that reaches the port; 0: nothing applied
    };
    const Case cases[] = {
        {110, 0, 9600},    {300, 0, 9600},    {4800, 0, 9600},   {9600, 0, 9600},    {14400, 0, 14400},
        {19200, 0, 19200}, {38400, 0, 38400}, {56000, 0, 56000}, {128000, 0, 56000}, {256000, 0, 56000},
        {0, -1027, 0},     {9601, -1027, 0},  {57600, -1027, 0}, {115200, -1027, 0}, {kMaxDword, -1027, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        ResetCore();
        serial().reported = Reported();
        ASSERT_EQ(OpenPort(4), 0);
        serial().applied.clear();
        StoreEarlierCode();
        EXPECT_EQ(SetPCComPort(c.asked, 0), c.code);
        EXPECT_EQ(LBL_GetErrState(), c.code == 0 ? kEarlierCode : c.code);
        if (c.applied == 0) {
            EXPECT_TRUE(serial().applied.empty());
        } else {
            ASSERT_EQ(serial().applied.size(), 1u);
            EXPECT_EQ(serial().applied[0].first, fake().OpenPortHandle());
            EXPECT_EQ(serial().applied[0].second.baudRate, c.applied);
        }
        EXPECT_EQ(serial().timeoutsSet.size(), 1u) << "the time-outs stay those of the open";
        EXPECT_TRUE(fake().writes.empty());
        ClosePort();
    }
}

TEST_F(Serial, SetPCComPortTurnsTheHandshakeOnAndOff) {
    ASSERT_EQ(OpenPort(4), 0);
    ASSERT_EQ(SetPCComPort(19200, 1), 0);
    ASSERT_EQ(SetPCComPort(19200, 0), 0);
    ASSERT_EQ(serial().applied.size(), 3u);
    EXPECT_EQ(serial().applied[1].second.flags,
              kPortBits | kBinary | kParity | kCts | kDsr | kDtrHandshake | kRtsHandshake);
    EXPECT_EQ(serial().applied[2].second.flags, kPortBits | kBinary | kParity);
    // The record kept between calls is the one applied last, and keeps the
    // fields that the port reported when it opened: the same call applies
    // it again unchanged.
    ASSERT_EQ(SetPCComPort(19200, 0), 0);
    ASSERT_EQ(serial().applied.size(), 4u);
    EXPECT_EQ(std::memcmp(&serial().applied[3].second, &serial().applied[2].second, sizeof(SerialSettings)), 0);
    EXPECT_EQ(serial().applied[3].second.eofChar, 'f');
}

TEST_F(Serial, SetPCComPortCodes) {
    EXPECT_EQ(SetPCComPort(9600, 0), -1026);
    EXPECT_EQ(LBL_GetErrState(), -1026);
    // 115200 is not a table rate and would give -1027 on an open port.
    EXPECT_EQ(SetPCComPort(115200, 0), -1026) << "the connection test comes first";

    ASSERT_EQ(OpenPort(0), 0);
    // 9600 passes the rate test, so the call gets as far as applying the settings and fails there.
    EXPECT_EQ(SetPCComPort(9600, 0), -1028) << "the capture file is no serial port";
    EXPECT_EQ(LBL_GetErrState(), -1028);
    ClosePort();

    ASSERT_EQ(OpenPort(1), 0);
    EXPECT_EQ(SetPCComPort(9600, 1), -1028);
    ClosePort();

    ASSERT_EQ(OpenPort(6), 0);
    // Set after the open, which applies settings too and would otherwise stop with -1004. A serial
    // port that refuses its settings gives the same -1028 as a port that is not serial.
    fake::Fake().faults.FailAlways(fake::Op::kSetSerialSettings, true);
    EXPECT_EQ(SetPCComPort(38400, 0), -1028);
    EXPECT_EQ(LBL_GetErrState(), -1028);
}

TEST_F(Serial, SetPCComPortOnANetworkConnectionFailsToApply) {
    ASSERT_EQ(LBL_Connect(TX("10.0.0.20"), 9100), 0);
    EXPECT_EQ(SetPCComPort(9600, 0), -1028);
    EXPECT_TRUE(serial().applied.empty());
    LBL_CloseConnect();
}

TEST_F(Serial, CommandsGoOutOnTheSerialPort) {
    ASSERT_EQ(OpenPort(4), 0);
    ASSERT_EQ(LBL_SetDarkness(8), 0);
    ASSERT_EQ(fake().writes.size(), 1u);
    EXPECT_EQ(fake().writes[0].handle, fake().OpenPortHandle());
    EXPECT_EQ(fake().writes[0].bytes, "H8\r\n");
    EXPECT_FALSE(fake().writes[0].atEnd);
}

}  // namespace
}  // namespace tavlen::test
