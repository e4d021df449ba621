// How a command goes out over the socket, on the fake platform and its
// clock: the wait for room before a command starts, the stall limit while it
// is part-way out, and the commands that go without a wait first.
#include <string>
#include <vector>

#include "core_fixture.h"
#include "support/wide.h"
#include "fake/fake_clock.h"
#include "transport/socket_send.h"

namespace tavlen::test {
namespace {

using Outcome = SocketSendResult::Outcome;
using SendKind = fake::SendOutcome::Kind;
using platform::WaitStatus;

constexpr platform::Socket kSocket{500};
constexpr std::uint32_t kWaitMs = 5000;
constexpr std::uint32_t kStallMs = 30000;

class SocketSend : public CoreTest {
protected:
    SocketSendResult Send(const std::string& bytes) {
        return SendOnConnection(kSocket, bytes.data(), static_cast<std::uint32_t>(bytes.size()), pace, kWaitMs,
                                kStallMs);
    }
    // Fake milliseconds since the test began.
    std::uint64_t Elapsed() const { return fake::Clock().Ms() - start; }
    // The socket has no room for `ms` from now on.
    static void FullFor(std::uint64_t ms) { fake::Fake().fullUntil = fake::Clock().Ms() + ms; }

    void SetUp() override {
        CoreTest::SetUp();
        start = fake::Clock().Ms();
    }

    SocketPace pace;
    std::uint64_t start = 0;
};

// One 10-byte command on a socket that behaves as each row says.
TEST_F(SocketSend, WaitAndStallLimitsDecideTheOutcome) {
    struct Case {
        const char* what;
        std::function<void()> setUp;
        Outcome outcome;
        std::string taken;
        std::vector<std::uint32_t> waits;
        std::uint64_t elapsed;
    };
    const auto stall = [](std::uint32_t count, std::uint32_t forMs) {
        return [=] { fake::Fake().sendOutcomes.push_back({SendKind::kStall, count, forMs}); };
    };
    const Case cases[] = {
        {"takes every byte", [] {}, Outcome::kSent, "0123456789", {5000}, 0},
        {"full for just under the writable wait", [] { FullFor(4999); }, Outcome::kSent, "0123456789", {5000}, 4999},
        {"full for just over the writable wait", [] { FullFor(5001); }, Outcome::kNotWritable, "", {5000}, 5000},
        {"the wait for room fails",
         [] { fake::Fake().waitOutcomes.push_back(WaitStatus::kFailed); },
         Outcome::kNotWritable,
         "",
         {5000},
         0},
        {"takes part, then stalls just under the limit",
         stall(3, 29999),
         Outcome::kSent,
         "0123456789",
         {5000, 30000},
         29999},
        {"takes part, then stalls just over the limit",
         stall(3, 30001),
         Outcome::kStalled,
         "012",
         {5000, 30000},
         30000},
        {"room reported, then nothing taken for the limit", stall(0, 0), Outcome::kStalled, "", {5000, 30000}, 30000},
        {"reset before the first byte",
         [] {
             fake::Fake().sendOutcomes.push_back({SendKind::kFail, 0});
         },
         Outcome::kFailed,
         "",
         {5000},
         0},
        {"reset part-way",
         [] {
             fake::Fake().sendOutcomes.push_back({SendKind::kFail, 4});
         },
         Outcome::kFailed,
         "0123",
         {5000},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        pace = SocketPace{};
        const std::uint64_t begin = fake::Clock().Ms();
        c.setUp();
        const SocketSendResult r = Send("0123456789");
        EXPECT_EQ(r.outcome, c.outcome);
        // A broken connection may have taken any part of the command.
        if (c.outcome != Outcome::kFailed) {
            EXPECT_EQ(r.count, c.taken.size());
        }
        EXPECT_EQ(fake::Fake().SocketSent(), c.taken);
        EXPECT_EQ(fake::Fake().writableWaits, c.waits);
        EXPECT_EQ(fake::Clock().Ms() - begin, c.elapsed);
    }
}

TEST_F(SocketSend, AWaitThatFailsWhilePartWayOutBreaksTheCommand) {
    fake::Fake().sendOutcomes.push_back({SendKind::kStall, 4, 100});
    fake::Fake().waitOutcomes = {WaitStatus::kReady, WaitStatus::kFailed};
    const SocketSendResult r = Send("0123456789");
    EXPECT_EQ(r.outcome, Outcome::kFailed);
    EXPECT_EQ(r.count, 4u);
}

// The stall limit runs from the last byte taken: a slow printer that takes a
// piece every 20 s keeps the command going far past 30 s in all.
TEST_F(SocketSend, StallLimitRunsFromTheLastByteTaken) {
    for (int i = 0; i < 3; ++i) fake::Fake().sendOutcomes.push_back({SendKind::kStall, 2, 20000});
    const SocketSendResult r = Send("0123456789");
    EXPECT_EQ(r.outcome, Outcome::kSent);
    EXPECT_EQ(fake::Fake().SocketSent(), "0123456789");
    EXPECT_EQ(Elapsed(), 60000u);
    EXPECT_EQ(fake::Fake().writableWaits, (std::vector<std::uint32_t>{5000, 30000, 30000, 30000}));
}

TEST_F(SocketSend, EmptyCommandWaitsForRoomAndSendsNothing) {
    EXPECT_EQ(Send("").outcome, Outcome::kSent);
    EXPECT_TRUE(fake::Fake().sends.empty());
    FullFor(6000);
    EXPECT_EQ(Send("").outcome, Outcome::kNotWritable);
    EXPECT_EQ(fake::Fake().writableWaits, (std::vector<std::uint32_t>{5000, 5000}));
}

// After a wait has found room, commands go without another wait while
// together they stay within an eighth of the send buffer.
TEST_F(SocketSend, CommandsWithinAnEighthOfTheSendBufferGoWithoutAWait) {
    fake::Fake().sendBufferBytes = 8000;
    const std::string command(100, 'c');
    std::vector<std::size_t> waited;  // commands that waited first
    for (std::size_t i = 0; i < 12; ++i) {
        const std::size_t before = fake::Fake().writableWaits.size();
        ASSERT_EQ(Send(command).outcome, Outcome::kSent);
        if (fake::Fake().writableWaits.size() != before) waited.push_back(i);
    }
    // 1000 bytes after each wait: the first command and nine more.
    EXPECT_EQ(waited, (std::vector<std::size_t>{0, 10}));
    EXPECT_EQ(fake::Fake().SocketSent(), std::string(1200, 'c'));
}

TEST_F(SocketSend, WhenACommandMustWaitFirst) {
    struct Case {
        const char* what;
        std::uint32_t bufferBytes;
        std::string first, second;
        bool secondWaits;
    };
    const Case cases[] = {
        {"fits what is left", 8000, std::string(100, 'a'), std::string(900, 'b'), false},
        {"one byte more than is left", 8000, std::string(100, 'a'), std::string(901, 'b'), true},
        {"no buffer size known", 0, "a", "b", true},
        {"a buffer too small for a share", 7, "a", "b", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        pace = SocketPace{};
        fake::Fake().sendBufferBytes = c.bufferBytes;
        ASSERT_EQ(Send(c.first).outcome, Outcome::kSent);
        ASSERT_EQ(Send(c.second).outcome, Outcome::kSent);
        EXPECT_EQ(fake::Fake().writableWaits.size(), c.secondWaits ? 2u : 1u);
    }
}

// A command sent without a wait that finds the socket full gets the wait it
// would have had: refused whole after the writable wait, or sent once room
// comes within it. The next command waits first either way.
TEST_F(SocketSend, FullSocketMetWithoutAWaitGetsTheWritableWait) {
    for (const std::uint64_t fullMs : {4000u, 6000u}) {
        SCOPED_TRACE(fullMs);
        ResetCore();
        pace = SocketPace{};
        fake::Fake().sendBufferBytes = 8000;
        ASSERT_EQ(Send("first").outcome, Outcome::kSent);
        FullFor(fullMs);
        const std::uint64_t begin = fake::Clock().Ms();
        const SocketSendResult r = Send("second");
        EXPECT_EQ(fake::Fake().writableWaits, (std::vector<std::uint32_t>{5000, 5000}));
        if (fullMs < kWaitMs) {
            EXPECT_EQ(r.outcome, Outcome::kSent);
            EXPECT_EQ(fake::Fake().SocketSent(), "firstsecond");
            EXPECT_EQ(fake::Clock().Ms() - begin, fullMs);
        } else {
            EXPECT_EQ(r.outcome, Outcome::kNotWritable);
            EXPECT_EQ(r.count, 0u);
            EXPECT_EQ(fake::Fake().SocketSent(), "first");
            EXPECT_EQ(fake::Clock().Ms() - begin, kWaitMs);
            EXPECT_EQ(pace.budget, 0u);
        }
    }
}

TEST_F(SocketSend, ASocketThatFillsOrFailsEndsTheCommandsWithoutAWait) {
    struct Case {
        const char* what;
        fake::SendOutcome second;
    };
    const Case cases[] = {
        {"takes part of a command", {SendKind::kStall, 50, 10}},
        {"resets", {SendKind::kFail, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        pace = SocketPace{};
        fake::Fake().sendBufferBytes = 8000;
        ASSERT_EQ(Send(std::string(100, 'a')).outcome, Outcome::kSent);
        fake::Fake().sendOutcomes.push_back(c.second);
        Send(std::string(100, 'b'));
        const std::size_t waits = fake::Fake().writableWaits.size();
        Send("c");
        EXPECT_EQ(fake::Fake().writableWaits.size(), waits + 1) << "the command after it waits first";
    }
}

// Through the transmit routine: a command that meets a full socket without a
// wait keeps the connection and is refused with the not-writable code.
TEST_F(SocketSend, CommandCallsKeepTheConnectionWhenRefusedWhole) {
    ASSERT_EQ(LBL_Connect(TX("10.0.0.20"), 9100), 0);
    fake::Fake().sendBufferBytes = 8000;
    ASSERT_EQ(LBL_SetDarkness(10), 0);
    FullFor(6000);
    EXPECT_EQ(LBL_SetDarkness(11), -2002);
    EXPECT_EQ(fake().OpenSockets(), 1);
    EXPECT_EQ(LBL_SetDarkness(12), 0);
    EXPECT_EQ(fake::Fake().SocketSent(), "H10\r\nH12\r\n");
    LBL_CloseConnect();
}

}  // namespace
}  // namespace tavlen::test
