// The serial read-back channel on the fake platform: opening on the shared
// port or a second handle, every failure code, the reader thread filling the
// ring, the caller's bounded wait, and the close.
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "fake/fake_clock.h"
#include "fake/fake_serial.h"
#include "transport/read_back.h"

namespace tavlen::test {
namespace {

fake::FakeSerial& serial() { return fake::Serial(); }

class ReadBack : public CoreTest {
protected:
    void TearDown() override {
        CloseReadBackChannel();
        EXPECT_EQ(serial().liveThreads, 0);
        EXPECT_EQ(serial().liveSignals, 0);
        CoreTest::TearDown();
    }
    // Waits until the reader has put `n` bytes into the ring (it raises its
    // data signal after each commit); false after 30 s without.
    static bool RingHolds(std::uint32_t n) {
        std::unique_lock<std::mutex> lock(serial().mutex);
        return serial().changed.wait_for(lock, std::chrono::seconds(30), [&] { return Ring().FillLevel() >= n; });
    }
    // Waits until the reader waits for the caller to take bytes out of a
    // full ring; false after 30 s without.
    static bool ReaderWaitsForRoom() {
        std::unique_lock<std::mutex> lock(serial().mutex);
        return serial().changed.wait_for(lock, std::chrono::seconds(30), [] { return serial().signalWaiters > 0; });
    }
    std::string Take(std::uint32_t n) {
        std::string out(n, '\xFF');
        ReadBackBytes(reinterpret_cast<std::uint8_t*>(out.data()), n, waits);
        return out;
    }
    // The waits the reads may spend.
    AnswerWaits waits;
};

TEST_F(ReadBack, ArgumentsOfASecondHandleAreTestedBeforeAnythingOpens) {
    struct Case {
        std::int32_t comPort;
        std::uint32_t baud;
        std::int32_t code;
    };
    const Case cases[] = {{4, 9600, -1013}, {0, 9600, -1013},   {-1, 9600, -1013},
                          {1, 9601, -1014}, {3, 115200, -1014}, {2, 0, -1014}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comPort);
        SCOPED_TRACE(c.baud);
        ResetCore();
        EXPECT_EQ(OpenReadBackChannel(c.comPort, c.baud, 0), c.code);
        EXPECT_EQ(LBL_GetErrState(), c.code);
        EXPECT_TRUE(fake().devicePortsOpened.empty());
    }
}

TEST_F(ReadBack, SecondHandleIsSetUpAtTheClampedRate) {
    ASSERT_EQ(OpenPort(1), 0);  // the request goes out on LPT1
    const platform::PortHandle lpt1 = fake().OpenPortHandle();
    ASSERT_EQ(OpenReadBackChannel(3, 110, 1), 0);
    EXPECT_EQ(fake().devicePortsOpened, (std::vector<int>{1, 6}));
    const platform::PortHandle h = fake().OpenPortHandle();
    EXPECT_NE(h, lpt1);
    ASSERT_EQ(serial().applied.size(), 1u);
    EXPECT_EQ(serial().applied[0].first, h);
    EXPECT_EQ(serial().applied[0].second.baudRate, 9600u);
    EXPECT_NE(serial().applied[0].second.flags & (1u << 2), 0u) << "CTS output flow with handshake";
    ASSERT_EQ(serial().timeoutsSet.size(), 1u);
    EXPECT_EQ(serial().timeoutsSet[0].second.readTotalConstant, 1000u);
    EXPECT_EQ(serial().purges, (std::vector<std::pair<platform::PortHandle, std::uint32_t>>{{h, 10u}}));
    EXPECT_EQ(serial().masks.back(), std::make_pair(h, true));
    EXPECT_EQ(serial().liveThreads, 1);

    // ClosePort closes LPT1; the close of the channel closes the second
    // handle after it has stopped the reader.
    ClosePort();
    EXPECT_EQ(fake().closed, std::vector<platform::PortHandle>{lpt1});
    CloseReadBackChannel();
    EXPECT_EQ(fake().closed.size(), 2u);
    EXPECT_EQ(fake().closed.back(), h);
    EXPECT_EQ(serial().liveThreads, 0);
}

TEST_F(ReadBack, SharedPortIsPurgedAndItsArgumentsAreNotUsed) {
    ASSERT_EQ(OpenPort(5), 0);
    const platform::PortHandle port = fake().OpenPortHandle();
    serial().purges.clear();
    serial().applied.clear();
    ASSERT_EQ(OpenReadBackChannel(9, 1, 0), 0) << "comPort and rate of a shared port are ignored";
    EXPECT_EQ(fake().devicePortsOpened, std::vector<int>{5});
    EXPECT_EQ(serial().purges, (std::vector<std::pair<platform::PortHandle, std::uint32_t>>{{port, 10u}}));
    EXPECT_TRUE(serial().applied.empty());

    // While the channel runs on the port, ClosePort leaves it open.
    ClosePort();
    EXPECT_TRUE(fake().closed.empty());
    EXPECT_TRUE(ConnectionIsOpen());
    CloseReadBackChannel();
    EXPECT_EQ(fake().closed, std::vector<platform::PortHandle>{port});
    EXPECT_FALSE(ConnectionIsOpen());
    EXPECT_EQ(fake().liveAllocations, 0) << "the command buffer is released";
    EXPECT_EQ(serial().masks.back(), std::make_pair(port, false));

    CloseReadBackChannel();  // a second close closes nothing twice
    EXPECT_EQ(fake().closed.size(), 1u);
    EXPECT_EQ(OpenPort(4), 0);
}

TEST_F(ReadBack, EachOpenFailureHasItsCodeAndLeavesNothingBehind) {
    struct Case {
        const char* what;
        bool shared;
        std::function<void()> fault;
        std::int32_t code;
        bool mainClosed;  // the main connection is closed too
    };
    const Case cases[] = {
        {"shared purge", true, [] { fake::Fake().faults.FailAlways(fake::Op::kPurgeSerial, true); }, -1012, false},
        {"second handle cannot open", false, [] { fake::Fake().faults.FailAlways(fake::Op::kOpenDevicePort, true); },
         -1015, false},
        {"second handle purge", false, [] { fake::Fake().faults.FailAlways(fake::Op::kPurgeSerial, true); }, -1016,
         false},
        {"second handle settings read", false,
         [] { fake::Fake().faults.FailAlways(fake::Op::kGetSerialSettings, true); }, -1017, false},
        {"second handle settings applied", false,
         [] { fake::Fake().faults.FailAlways(fake::Op::kSetSerialSettings, true); }, -1018, false},
        {"second handle time-outs read", false,
         [] { fake::Fake().faults.FailAlways(fake::Op::kGetSerialTimeouts, true); }, -1019, false},
        {"second handle time-outs applied", false,
         [] { fake::Fake().faults.FailAlways(fake::Op::kSetSerialTimeouts, true); }, -1020, false},
        {"read event", true, [] { fake::Fake().faults.FailNth(fake::Op::kCreateSignal, 1); }, -1021, true},
        {"read event, second handle", false, [] { fake::Fake().faults.FailNth(fake::Op::kCreateSignal, 1); }, -1021,
         true},
        {"receive mask", true, [] { fake::Fake().faults.FailAlways(fake::Op::kSetReceiveMask, true); }, -1022, true},
        {"ring memory", true, [] { fake::Fake().faults.FailNth(fake::Op::kAllocate, 2); }, -1023, true},
        {"data event", true, [] { fake::Fake().faults.FailNth(fake::Op::kCreateSignal, 2); }, -1024, true},
        {"data event, second handle", false, [] { fake::Fake().faults.FailNth(fake::Op::kCreateSignal, 2); }, -1024,
         true},
        {"space event", true, [] { fake::Fake().faults.FailNth(fake::Op::kCreateSignal, 3); }, -1024, true},
        {"thread", true, [] { fake::Fake().faults.FailAlways(fake::Op::kStartThread, true); }, -1025, true},
        {"thread, second handle", false, [] { fake::Fake().faults.FailAlways(fake::Op::kStartThread, true); }, -1025,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        // The shared case opens COM1; the other sends on the capture file
        // and reads on COM2.
        ASSERT_EQ(OpenPort(c.shared ? 4 : 0), 0);
        const std::size_t opened = fake().devicePortsOpened.size();
        c.fault();
        EXPECT_EQ(OpenReadBackChannel(2, 9600, 0), c.code);
        EXPECT_EQ(LBL_GetErrState(), c.code);
        EXPECT_EQ(serial().liveThreads, 0);
        EXPECT_EQ(serial().liveSignals, 0);
        EXPECT_EQ(Ring().start, nullptr);
        if (!c.shared) {
            // A second handle that was opened is closed again.
            const std::size_t seconds = fake().devicePortsOpened.size() - opened;
            const std::size_t mainClose = c.mainClosed ? 1 : 0;
            EXPECT_EQ(fake().closed.size(), mainClose + (c.code == -1015 ? 0 : seconds));
        }
        EXPECT_EQ(ConnectionIsOpen(), !c.mainClosed);
        ClosePort();
        EXPECT_EQ(fake().liveAllocations, 0);
        fake().faults.FailAlways(fake::Op::kOpenDevicePort, false);
        fake().faults.FailNth(fake::Op::kAllocate, 0);
    }
}

TEST_F(ReadBack, AnswerBytesArriveInOrder) {
    ASSERT_EQ(OpenPort(4), 0);
    ASSERT_EQ(OpenReadBackChannel(0, 0, 0), 0);
    waits = {50, false};
    serial().Feed("07AB");
    EXPECT_EQ(Take(4), "07AB");
    EXPECT_FALSE(waits.ranOut);
    serial().Feed(std::string("\0\x01\xFF", 3));
    EXPECT_EQ(Take(1), std::string(1, '\0'));
    EXPECT_EQ(Take(2), "\x01\xFF");
}

TEST_F(ReadBack, NoAnswerSpendsTheWaitsAndLeavesTheDestinationCleared) {
    ASSERT_EQ(OpenPort(4), 0);
    ASSERT_EQ(OpenReadBackChannel(0, 0, 0), 0);
    waits = {5, false};
    const std::uint64_t start = fake::Clock().Ms();
    EXPECT_EQ(Take(4), std::string(4, '\0'));
    EXPECT_TRUE(waits.ranOut);
    // Five waits of 100 ms, all spent.
    EXPECT_EQ(fake::Clock().TimedOutWaits(), 5);
    EXPECT_EQ(fake::Clock().Ms() - start, 500u);
    // The count stays spent for the rest of the call.
    EXPECT_EQ(Take(1), std::string(1, '\0'));
    EXPECT_TRUE(waits.ranOut);
}

// A printer that repeats its answer keeps the port busy: the reader still
// stops at the next read once the channel closes, rather than reading on
// until the ring is full.
TEST_F(ReadBack, ReaderStopsWhileThePrinterKeepsSending) {
    ASSERT_EQ(OpenPort(4), 0);
    {
        std::lock_guard<std::mutex> lock(serial().mutex);
        serial().repeat = "00\r\n";
    }
    ASSERT_EQ(OpenReadBackChannel(0, 0, 0), 0);
    ASSERT_TRUE(RingHolds(4));
    CloseReadBackChannel();
    // One answer of 4 bytes per read: a reader that read on would have made
    // 1024 reads to fill the ring.
    EXPECT_LT(serial().readSizes.size(), 64u);
}

TEST_F(ReadBack, ShortAnswerTimesOutAndItsBytesStayForTheNextRead) {
    ASSERT_EQ(OpenPort(4), 0);
    ASSERT_EQ(OpenReadBackChannel(0, 0, 0), 0);
    waits = {5, false};
    serial().Feed("12");
    EXPECT_EQ(Take(4), std::string(4, '\0'));
    EXPECT_TRUE(waits.ranOut);
    ASSERT_TRUE(RingHolds(2));
    EXPECT_EQ(Take(2), "12") << "bytes that are there are copied without a wait";
}

TEST_F(ReadBack, BytesAlreadyInTheRingNeedNoWait) {
    ASSERT_EQ(OpenPort(4), 0);
    ASSERT_EQ(OpenReadBackChannel(0, 0, 0), 0);
    serial().Feed("E200");
    ASSERT_TRUE(RingHolds(4));
    waits = {0, false};
    EXPECT_EQ(Take(4), "E200");
    EXPECT_FALSE(waits.ranOut);
    EXPECT_EQ(Take(1), std::string(1, '\0'));
    EXPECT_TRUE(waits.ranOut);
}

TEST_F(ReadBack, AnswerLongerThanTheRingIsTakenOutInTurn) {
    ASSERT_EQ(OpenPort(4), 0);
    ASSERT_EQ(OpenReadBackChannel(0, 0, 0), 0);
    std::string answer;
    for (int i = 0; i < 10000; ++i) answer += static_cast<char>((i * 7 + i / 256) & 0xFF);
    serial().Feed(answer);
    // The reader fills the ring and then waits: it never overwrites bytes
    // the caller has not taken.
    ASSERT_TRUE(RingHolds(kReadBackRingSize));
    ASSERT_TRUE(ReaderWaitsForRoom());
    EXPECT_EQ(Ring().FillLevel(), kReadBackRingSize);
    EXPECT_EQ(serial().Queued(), answer.size() - kReadBackRingSize);

    waits = {500, false};
    std::string got;
    for (std::uint32_t piece : {1000u, 3u, 4096u, 1u, 2900u, 2000u}) got += Take(piece);
    EXPECT_FALSE(waits.ranOut);
    EXPECT_EQ(got, answer);
    std::lock_guard<std::mutex> lock(serial().mutex);
    EXPECT_LE(serial().largestRead, kReadBackRingSize);
}

TEST_F(ReadBack, MoreThanTheRingHoldsCannotBeAskedFor) {
    ASSERT_EQ(OpenPort(4), 0);
    ASSERT_EQ(OpenReadBackChannel(0, 0, 0), 0);
    serial().Feed(std::string(5000, 'x'));
    waits = {3, false};
    std::vector<std::uint8_t> d(kReadBackRingSize + 1, 0xFF);
    ASSERT_TRUE(ReaderWaitsForRoom());
    const std::uint64_t start = fake::Clock().Ms();
    EXPECT_FALSE(ReadBackBytes(d.data(), static_cast<std::uint32_t>(d.size()), waits));
    EXPECT_TRUE(waits.ranOut);
    EXPECT_EQ(d, std::vector<std::uint8_t>(d.size(), 0));
    // Three waits while the reader waits for room: the first ends at once on
    // the signal of the last bytes that filled the ring, the other two spend
    // their 100 ms.
    EXPECT_EQ(fake::Clock().TimedOutWaits(), 2);
    EXPECT_EQ(fake::Clock().Ms() - start, 200u);
}

TEST_F(ReadBack, PortWithoutReceiveEventsIsStillRead) {
    fake::Fake().faults.FailAlways(fake::Op::kWaitForReceive, true);
    ASSERT_EQ(OpenPort(4), 0);
    ASSERT_EQ(OpenReadBackChannel(0, 0, 0), 0);
    waits = {50, false};
    serial().Feed("99");
    EXPECT_EQ(Take(2), "99");
}

TEST_F(ReadBack, FailedReadsDeliverNothing) {
    fake::Fake().faults.FailAlways(fake::Op::kReadPort, true);
    ASSERT_EQ(OpenPort(4), 0);
    ASSERT_EQ(OpenReadBackChannel(0, 0, 0), 0);
    waits = {3, false};
    serial().Feed("07");
    EXPECT_EQ(Take(2), std::string(2, '\0'));
    EXPECT_TRUE(waits.ranOut);
}

TEST_F(ReadBack, PurgeOnOpenDropsStaleBytes) {
    ASSERT_EQ(OpenPort(4), 0);
    serial().Feed("stale");
    ASSERT_EQ(OpenReadBackChannel(0, 0, 0), 0);
    serial().Feed("01");
    waits = {50, false};
    EXPECT_EQ(Take(2), "01");
}

TEST_F(ReadBack, ReadingWithoutAChannelTimesOut) {
    waits = {2, false};
    EXPECT_EQ(Take(3), std::string(3, '\0'));
    EXPECT_TRUE(waits.ranOut);
}

// The ring on its own, with the reader's and the caller's steps made by
// hand: positions wrap round, and the room offered is always contiguous.
TEST(ReadBackRingSteps, WrapsRoundAndOffersContiguousRoom) {
    std::uint8_t buffer[8] = {};
    ReadBackRing ring;
    ring.capacity = 8;
    ring.start = buffer;
    auto put = [&](const std::string& bytes) {
        ASSERT_LE(bytes.size(), ring.ContiguousRoom());
        std::memcpy(buffer + ring.written.load() % 8, bytes.data(), bytes.size());
        ring.Commit(static_cast<std::uint32_t>(bytes.size()));
    };
    auto take = [&](std::uint32_t n) {
        std::string out(n, '\0');
        ring.Take(reinterpret_cast<std::uint8_t*>(out.data()), n);
        return out;
    };
    EXPECT_EQ(ring.ContiguousRoom(), 8u);
    put("abcdef");
    EXPECT_EQ(ring.ContiguousRoom(), 2u);
    EXPECT_EQ(take(5), "abcde");
    put("gh");  // up to the end
    EXPECT_EQ(ring.FillLevel(), 3u);
    EXPECT_EQ(ring.ContiguousRoom(), 5u) << "from the start up to the unread byte";
    put("ijklm");
    EXPECT_EQ(ring.FillLevel(), 8u);
    EXPECT_EQ(ring.ContiguousRoom(), 0u) << "full";
    EXPECT_EQ(take(8), "fghijklm");
    EXPECT_EQ(ring.FillLevel(), 0u);
    EXPECT_EQ(ring.ContiguousRoom(), 3u);
}

}  // namespace
}  // namespace tavlen::test
