// LBL_ConnectEx and LBL_SetTimeouts on the fake platform: which addresses
// are tried in which order with how much of the deadline, the codes, and the
// limits that the network calls then use.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "fake/fake_answers.h"
#include "fake/fake_site.h"
#include "fake/fake_trace.h"
#include "transport/trace.h"
#include "support/wide.h"

namespace tavlen::test {
namespace {

using fake::V4;
using fake::V6;
using platform::ConnectStatus;
using platform::NetAddress;
using platform::ResolveStatus;

// Shared state of the fake network: names, interfaces, scripted connects and recorded attempts.
// Lookups run on a thread of their own, so code that may overlap with one takes the mutex.
fake::FakeSite& site() { return fake::Site(); }

// Fixture that scripts name lookups and connect outcomes, and checks after each test that every
// socket and every start of the socket library was given back.
class ConnectEx : public CoreTest {
protected:
    // Closes the connection first, so a test may end with it open. The counts are checked before
    // the base class runs, because its ResetCore resets the fake that holds them.
    void TearDown() override {
        ::LBL_CloseConnect();
        EXPECT_EQ(fake().socketsStarted, 0);
        EXPECT_EQ(fake().OpenSockets(), 0);
        CoreTest::TearDown();
    }
    void Name(const std::string& name, std::vector<NetAddress> addresses,
              ResolveStatus status = ResolveStatus::kResolved) {
        Lookup(name, {status, std::move(addresses)});
    }
    // Sets or replaces the answer for a name. The lock is needed because a lookup left behind by
    // an earlier call may still be running.
    void Lookup(const std::string& name, fake::FakeLookup lookup) {
        const std::lock_guard<std::mutex> lock(site().mutex);
        site().names[name] = std::move(lookup);
    }
    static int LookupsFinished() {
        const std::lock_guard<std::mutex> lock(site().mutex);
        return site().lookupsFinished;
    }
    // Replaces the queue of connect outcomes, which are used up one for each attempt in order. An
    // attempt that finds no step left connects.
    void Script(std::initializer_list<fake::ConnectScript> steps) { site().connectScripts = steps; }
    // The time limit each attempt was given, in milliseconds and in the order of the attempts.
    std::vector<std::uint32_t> Shares() const {
        std::vector<std::uint32_t> out;
        for (const fake::ConnectAttempt& a : site().attempts) out.push_back(a.timeoutMs);
        return out;
    }
    // SetDarkness gives its not-open code -3002 when no connection is left. That call stores its
    // own code, so a test must read the code of the failed connect before calling this.
    void ExpectNothingOpen() {
        EXPECT_EQ(fake().socketsStarted, 0);
        EXPECT_EQ(fake().OpenSockets(), 0);
        EXPECT_EQ(fake().liveAllocations, 0);
        EXPECT_EQ(LBL_SetDarkness(10), -3002);
    }
};

TEST_F(ConnectEx, LiteralAddressesAreConnectedWithoutALookup) {
    struct Case {
        const tavlen_char16* host;
        uint32_t port, timeoutMs;
        NetAddress address;
        uint16_t portUsed;
        uint32_t limit;
    };
    // A timeout of 0 takes the default of 10000 ms. A zone can be a name, looked up in the
    // interface table (eth0 gives 7), or a number. In the last row %25 is the escaped percent
    // sign, so the zone is 3 and not 253.
    const Case cases[] = {
        {TX("127.0.0.1"), 9100, 0, V4(127, 0, 0, 1), 9100, 10000},
        {TX("10.0.0.20"), 0, 2500, V4(10, 0, 0, 20), 9100, 2500},  // port 0 is 9100
        {TX("::1"), 65535, 0, V6({0, 0, 0, 0, 0, 0, 0, 1}), 65535, 10000},
        {TX("[::1]"), 515, 0, V6({0, 0, 0, 0, 0, 0, 0, 1}), 515, 10000},
        {TX("fe80::2%eth0"), 9100, 0, V6({0xfe80, 0, 0, 0, 0, 0, 0, 2}, 7), 9100, 10000},
        {TX("[fe80::2%253]"), 9100, 0, V6({0xfe80, 0, 0, 0, 0, 0, 0, 2}, 3), 9100, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        ResetCore();
        // Set again for each row because ResetCore clears the site. The eth1 entry makes 3 the
        // number of an existing interface; a zone number that belongs to none is refused.
        site().interfaces["eth0"] = 7;
        site().interfaces["eth1"] = 3;
        ASSERT_EQ(LBL_ConnectEx(c.host, c.port, c.timeoutMs), 0);
        ASSERT_EQ(site().attempts.size(), 1u);
        EXPECT_TRUE(fake::SameAddress(site().attempts[0].address, c.address));
        EXPECT_EQ(site().attempts[0].port, c.portUsed);
        EXPECT_EQ(site().attempts[0].timeoutMs, c.limit);
        EXPECT_TRUE(site().asked.empty()) << "a literal address is never looked up";
        EXPECT_EQ(fake().OpenSockets(), 1);
        LBL_CloseConnect();
    }
}

TEST_F(ConnectEx, EveryAddressOfTheNameIsTriedInTheResolversOrderUntilOneAnswers) {
    const NetAddress v6 = V6({0, 0, 0, 0, 0, 0, 0, 1});
    const NetAddress first4 = V4(127, 0, 0, 1);
    const NetAddress second4 = V4(10, 0, 0, 20);
    Name("printer.example", {v6, first4, second4});
    Script({{ConnectStatus::kFailed, 0}, {ConnectStatus::kFailed, 0}, {ConnectStatus::kConnected, 0}});
    StoreEarlierCode();
    ASSERT_EQ(LBL_ConnectEx(TX("printer.example"), 0, 0), 0);
    // A call that succeeds in the end keeps the code stored earlier, even though two of its
    // attempts failed.
    EXPECT_EQ(LBL_GetErrState(), kEarlierCode);
    EXPECT_EQ(site().asked, std::vector<std::string>{"printer.example"});
    ASSERT_EQ(site().attempts.size(), 3u);
    EXPECT_TRUE(fake::SameAddress(site().attempts[0].address, v6));
    EXPECT_TRUE(fake::SameAddress(site().attempts[1].address, first4));
    EXPECT_TRUE(fake::SameAddress(site().attempts[2].address, second4));
    for (const auto& a : site().attempts) EXPECT_EQ(a.port, 9100);
    // Each attempt had its own socket; the failed ones are closed.
    ASSERT_EQ(fake().socketsOpened.size(), 3u);
    EXPECT_EQ(fake().socketsClosed, (std::vector<platform::Socket>{fake().socketsOpened[0], fake().socketsOpened[1]}));

    // Afterwards it is the connection LBL_Connect makes.
    ASSERT_EQ(LBL_SetDarkness(10), 0);
    ASSERT_EQ(fake().sends.size(), 1u);
    // The command goes out on the third socket, the one whose connect succeeded.
    EXPECT_EQ(fake().sends[0].socket, fake().socketsOpened[2]);
    EXPECT_EQ(fake().SocketSent(), "H10\r\n");
    LBL_CloseConnect();
    EXPECT_EQ(fake().OpenSockets(), 0);
    EXPECT_EQ(LBL_SetDarkness(10), -3002);
}

// A resolver that returns more addresses than are tried: the first sixteen,
// in its order.
TEST_F(ConnectEx, OnlyTheFirstSixteenAddressesOfANameAreTried) {
    std::vector<NetAddress> many;
    for (std::uint8_t i = 1; i <= 20; ++i) many.push_back(V4(10, 0, 1, i));
    Name("many", many);
    // A refusal is scripted for all twenty addresses. With only sixteen steps, a wrong seventeenth
    // attempt would find the queue empty and connect.
    site().connectScripts.assign(20, {ConnectStatus::kFailed, 0});
    EXPECT_EQ(LBL_ConnectEx(TX("many"), 9100, 0), -4102);
    ASSERT_EQ(site().attempts.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_TRUE(fake::SameAddress(site().attempts[i].address, many[i])) << i;
}

// Each attempt gets the time left divided by the number of addresses still to try. With 9000 ms
// and three addresses the first gets 3000. If it refuses at once, 9000 / 2 = 4500 go to the
// second, and if that one uses them up, 4500 remain for the third. If the first takes 1000 ms to
// refuse, the second gets 8000 / 2 = 4000. The default 10000 / 3 is rounded down to 3333. A single
// time-out among refusals makes the result -4101; -4102 means that every attempt was refused.
TEST_F(ConnectEx, TheDeadlineIsSharedSoThatAnAddressThatNeverAnswersLeavesTimeForTheNext) {
    Name("three", {V4(10, 0, 0, 1), V4(10, 0, 0, 2), V4(10, 0, 0, 3)});
    struct Case {
        const char* what;
        std::vector<fake::ConnectScript> script;
        uint32_t timeoutMs;
        int32_t result;
        std::vector<uint32_t> shares;
    };
    // Deadlines of seconds: the fake's clock moves only with the scripted
    // connects, but the name lookup before them runs on a real thread, which
    // a loaded machine may take well over a second to start.
    const Case cases[] = {
        {"each times out on its share",
         {{ConnectStatus::kTimedOut}, {ConnectStatus::kTimedOut}, {ConnectStatus::kTimedOut}},
         9000,
         -4101,
         {3000, 3000, 3000}},
        {"a quick refusal leaves its share to the others",
         {{ConnectStatus::kFailed, 0}, {ConnectStatus::kTimedOut}, {ConnectStatus::kConnected}},
         9000,
         0,
         {3000, 4500, 4500}},
        {"a slow refusal uses up part of it",
         {{ConnectStatus::kFailed, 1000}, {ConnectStatus::kFailed, 4000}, {ConnectStatus::kConnected}},
         9000,
         0,
         {3000, 4000, 4000}},
        {"the default deadline",
         {{ConnectStatus::kFailed, 0}, {ConnectStatus::kFailed, 0}, {ConnectStatus::kConnected}},
         0,
         0,
         {3333, 5000, 10000}},
        {"all refused",
         {{ConnectStatus::kFailed}, {ConnectStatus::kFailed}, {ConnectStatus::kFailed}},
         9000,
         -4102,
         {3000, 4500, 9000}},
        {"refused and timed out",
         {{ConnectStatus::kFailed}, {ConnectStatus::kTimedOut}, {ConnectStatus::kFailed}},
         9000,
         -4101,
         {3000, 4500, 4500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        // ResetCore has just cleared the names, so the name has to be set again for each row.
        Name("three", {V4(10, 0, 0, 1), V4(10, 0, 0, 2), V4(10, 0, 0, 3)});
        site().connectScripts.assign(c.script.begin(), c.script.end());
        EXPECT_EQ(LBL_ConnectEx(TX("three"), 9100, c.timeoutMs), c.result);
        EXPECT_EQ(Shares(), c.shares);
        if (c.result != 0) ExpectNothingOpen();
        LBL_CloseConnect();
    }
}

TEST_F(ConnectEx, TimeTheLookupTookIsNotGivenAgainToTheAttempts) {
    // A resolver that takes 1.5 s of the 5 s: the two addresses share the
    // 3.5 s left.
    Lookup("slow", {ResolveStatus::kResolved, {V4(10, 0, 0, 1), V4(10, 0, 0, 2)}, 1500});
    Script({{ConnectStatus::kFailed, 0}, {ConnectStatus::kConnected}});
    ASSERT_EQ(LBL_ConnectEx(TX("slow"), 9100, 5000), 0);
    // 5000 - 1500 leaves 3500 ms, of which the first of two addresses gets 1750. It refuses at
    // once, so the second gets all 3500.
    EXPECT_EQ(Shares(), (std::vector<std::uint32_t>{1750, 3500}));
    EXPECT_TRUE(fake::WaitForLookups(1));
}

// The lookup is held until the call has returned: a call that waited for it
// would never return.
TEST_F(ConnectEx, ALookupThatOutlastsTheDeadlineIsLeftBehind) {
    Lookup("stuck", {ResolveStatus::kResolved, {V4(10, 0, 0, 1)}, 0, /*held=*/true});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(LBL_ConnectEx(TX("stuck"), 9100, 60), -4101);
    // The call waited for its deadline (the core's wait for the lookup is
    // on the steady clock, which only ever runs late).
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(55));
    EXPECT_EQ(LookupsFinished(), 0) << "the lookup is still held";
    EXPECT_TRUE(site().attempts.empty());
    ExpectNothingOpen();
    // Once it answers, its answer is dropped.
    fake::ReleaseLookups();
    // The checks below mean something only once the lookup has finished: before that, a late
    // answer could not have opened a socket yet.
    EXPECT_TRUE(fake::WaitForLookups(1));
    EXPECT_EQ(fake().OpenSockets(), 0);
    EXPECT_TRUE(site().attempts.empty());
}

// A resolver that hangs (a name server that never answers) keeps a lookup's
// thread until it gives up. Calls that stop waiting at their deadline must
// not pile those threads up: a name being looked up is waited for, not looked
// up again, and at most eight names are looked up at once (300 calls of 20 ms
// once left 201 threads behind).
TEST_F(ConnectEx, LookupsLeftBehindStayBounded) {
    // Held: they answer only once the test lets them, as a silent name
    // server never does.
    for (int i = 0; i < 20; ++i)
        Lookup("hanging" + std::to_string(i), {ResolveStatus::kResolved, {V4(10, 0, 0, 1)}, 0, true});
    // Reads the count under the lock, since the held lookups are still running on their threads
    // while the test looks.
    const auto asked = [] {
        const std::lock_guard<std::mutex> lock(site().mutex);
        return site().asked.size();
    };
    // The first call starts the lookup. The other 29 wait for that same one until their own 10 ms
    // are over, so each of them times out too.
    for (int i = 0; i < 30; ++i) EXPECT_EQ(LBL_ConnectEx(TX("hanging0"), 9100, 10), -4101);
    EXPECT_EQ(asked(), 1u) << "one name, one lookup";
    // hanging0 already holds one of the eight places, so hanging1 to hanging7 take the other
    // seven. The remaining twelve names are never passed to the resolver, yet their calls give the
    // same time-out code.
    for (int i = 1; i < 20; ++i) {
        const std::string name = "hanging" + std::to_string(i);
        EXPECT_EQ(LBL_ConnectEx(Text16(name.begin(), name.end()).c_str(), 9100, 10), -4101);
    }
    EXPECT_EQ(asked(), 8u) << "at most eight at once";
    char detail[512];
    // The detail belongs to the last call, for hanging19, which found all eight places taken. It
    // is what tells this case from an ordinary time-out with the same code.
    LBL_GetLastErrorDetail(detail, sizeof detail);
    EXPECT_NE(std::string(detail).find("8 other name lookups were still running"), std::string::npos) << detail;
    EXPECT_TRUE(site().attempts.empty());
    ExpectNothingOpen();
    fake::ReleaseLookups();
    // Exactly the eight lookups that were started have to finish; the names that found no place
    // have none to wait for.
    EXPECT_TRUE(fake::WaitForLookups(8));
}

// The deadline has the limit of LBL_SetTimeouts: an hour at most.
TEST_F(ConnectEx, ADeadlineAboveAnHourIsRefused) {
    // The first value is one above the limit and the second is the largest the parameter can hold.
    // Neither gets as far as an attempt.
    for (const uint32_t ms : {3600001u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(ms);
        EXPECT_EQ(LBL_ConnectEx(TX("127.0.0.1"), 9100, ms), -4110);
        EXPECT_EQ(LBL_GetErrState(), -4110);
        EXPECT_TRUE(site().attempts.empty());
        ExpectNothingOpen();
    }
    ASSERT_EQ(LBL_ConnectEx(TX("127.0.0.1"), 9100, 3600000), 0);
    ASSERT_EQ(site().attempts.size(), 1u);
    // The limit itself is accepted, and the only address gets the whole of it.
    EXPECT_EQ(site().attempts[0].timeoutMs, 3600000u);
    LBL_CloseConnect();
}

TEST_F(ConnectEx, EveryFailureStoresItsCodeAndLeavesNothingOpen) {
    struct Case {
        const char* what;
        // Runs after ResetCore, which would otherwise wipe the names, faults and scripts it sets.
        std::function<void()> inject;
        const tavlen_char16* host;
        uint32_t port;
        int32_t code;
        // Counts connects only. An address for which no socket could be opened adds nothing, so
        // such rows expect 0.
        size_t attempts;
    };
    // Port 65536 has to be refused before it is narrowed: in 16 bits it would become 0, which
    // stands for 9100. An address whose socket cannot be opened is passed over, so -2143 is the
    // result only if no address could be tried; in the dual row the IPv4 refusal decides. The
    // command buffer is allocated after the connect, so its row counts one attempt, and the
    // connected socket has to be closed again.
    const Case cases[] = {
        {"null host", [] {}, nullptr, 9100, -4103, 0},
        {"empty host", [] {}, TX(""), 9100, -4103, 0},
        {"space in the host", [] {}, TX("print er"), 9100, -4103, 0},
        {"non-ASCII host", [] {}, TX("dr\u00FCcker"), 9100, -4103, 0},
        {"unclosed bracket", [] {}, TX("[::1"), 9100, -4103, 0},
        {"shortened IPv4 address", [] {}, TX("127.1"), 9100, -4103, 0},
        {"unknown zone", [] {}, TX("fe80::1%nosuch"), 9100, -4103, 0},
        {"zone number of no interface", [] { site().interfaces["eth0"] = 7; }, TX("::1%4294967295"), 9100, -4103, 0},
        {"the zone escape with no zone", [] {}, TX("[::1%25]"), 9100, -4103, 0},
        // Forms the resolver would read as 127.0.0.1: refused, never looked up.
        {"hexadecimal dotted", [this] { Name("0x7f.0.0.1", {V4(127, 0, 0, 1)}); }, TX("0x7f.0.0.1"), 9100, -4103, 0},
        {"hexadecimal number", [this] { Name("0x7f000001", {V4(127, 0, 0, 1)}); }, TX("0x7f000001"), 9100, -4103, 0},
        {"hexadecimal, two parts", [this] { Name("0x7f.1", {V4(127, 0, 0, 1)}); }, TX("0x7f.1"), 9100, -4103, 0},
        {"port 65536", [] {}, TX("127.0.0.1"), 65536, -2145, 0},
        {"name without address", [] {}, TX("nowhere.example"), 9100, -4100, 0},
        {"resolver reports nothing", [this] { Name("empty", {}); }, TX("empty"), 9100, -4100, 0},
        {"resolver fails", [this] { Name("broken", {V4(1, 2, 3, 4)}, ResolveStatus::kFailed); }, TX("broken"), 9100,
         -4100, 0},
        {"socket library does not start", [this] { fake().faults.FailAlways(fake::Op::kStartSockets, true); },
         TX("127.0.0.1"), 9100, -2143, 0},
        {"no socket at all", [this] { fake().faults.FailAlways(fake::Op::kOpenTcpSocket, true); }, TX("127.0.0.1"),
         9100, -2143, 0},
        {"no IPv6 socket for the only address", [] { site().noIpv6Sockets = true; }, TX("::1"), 9100, -2143, 0},
        {"no IPv6 socket, IPv4 refused",
         [this] {
             // The IPv6 address gets no socket, so the one scripted refusal is used by the IPv4
             // address.
             site().noIpv6Sockets = true;
             Name("dual", {V6({0, 0, 0, 0, 0, 0, 0, 1}), V4(127, 0, 0, 1)});
             Script({{ConnectStatus::kFailed, 0}});
         },
         TX("dual"), 9100, -4102, 1},
        {"refused",
         [this] {
             Script({{ConnectStatus::kFailed, 0}});
         },
         TX("::1"), 9100, -4102, 1},
        {"no answer in time",
         [this] {
             Script({{ConnectStatus::kTimedOut, 0}});
         },
         TX("::1"), 9100, -4101, 1},
        {"no memory for the command buffer", [this] { fake().faults.FailNth(fake::Op::kAllocate, 1); }, TX("::1"), 9100,
         -2147, 1},
    };
    // The core waits for its lookup thread on the real clock: ten minutes keep
    // a loaded machine from turning the fake's lookups, which answer at once,
    // into time-outs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        c.inject();
        EXPECT_EQ(LBL_ConnectEx(c.host, c.port, 600000), c.code);
        // Read before ExpectNothingOpen, whose SetDarkness call stores a code of its own.
        EXPECT_EQ(LBL_GetErrState(), c.code);
        EXPECT_EQ(site().attempts.size(), c.attempts);
        // -4103 refuses the text of the host itself, so the resolver must not have been asked at
        // all.
        if (c.code == -4103) {
            EXPECT_TRUE(site().asked.empty()) << "looked up";
        }
        ExpectNothingOpen();
    }
}

TEST_F(ConnectEx, ReplacesTheConnectionOfAnEarlierConnectAndSharesAnOpenPortsBuffer) {
    ASSERT_EQ(LBL_Connect(TX("10.0.0.20"), 9100), 0);
    const platform::Socket first = fake().socketsOpened.at(0);
    ASSERT_EQ(LBL_ConnectEx(TX("::1"), 9100, 0), 0);
    EXPECT_EQ(fake().socketsClosed, std::vector<platform::Socket>{first});
    // Two connects have succeeded, but a single start of the socket library is outstanding. An
    // extra one would stay behind after the close.
    EXPECT_EQ(fake().socketsStarted, 1);

    LBL_CloseConnect();
    ASSERT_EQ(::OpenPort(0), 0);
    // Counted after OpenPort has made its buffer, so any allocation by the connect below would
    // show as a difference.
    const int allocations = fake().allocations;
    ASSERT_EQ(LBL_ConnectEx(TX("::1"), 9100, 0), 0);
    EXPECT_EQ(fake().allocations, allocations) << "the port's buffer is shared";
    EXPECT_EQ(fake().liveAllocations, 1);
    EXPECT_EQ(LBL_SetDarkness(3), 0);
    EXPECT_EQ(fake().SocketSent(), "H3\r\n") << "with a socket open the commands go to it";
    LBL_CloseConnect();
    ::ClosePort();
}

// Adds a byte trace to the fixture, switched on by the TAVLEN_TRACE variable of the fake
// environment and written to a file of the fake platform.
class ConnectExTraced : public ConnectEx {
protected:
    // The trace and the environment are cleared before the variable is set, so that nothing
    // carries over from an earlier test.
    void SetUp() override {
        ConnectEx::SetUp();
        trace::ResetForTests();
        fake::Environment() = fake::FakeEnvironment{};
        fake::Environment().variables["TAVLEN_TRACE"] = u"trace.log";
    }
    // The base class goes first because it still closes the connection. Then the trace and its
    // variable are removed, so that later tests run untraced.
    void TearDown() override {
        ConnectEx::TearDown();
        trace::ResetForTests();
        fake::Environment() = fake::FakeEnvironment{};
    }
};

// The byte trace names the address that answered, in its usual short form.
TEST_F(ConnectExTraced, TheTraceNamesTheAddressThatAnswered) {
    site().interfaces["eth0"] = 7;
    Name("printer.example", {V6({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}), V4(10, 0, 0, 1)});
    struct Case {
        const tavlen_char16* host;
        std::vector<fake::ConnectScript> script;
        std::string label;
    };
    // The longest run of zero groups becomes ::, so 1:0:0:2:0:0:0:3 shortens its run of three and
    // keeps the run of two. With two runs of equal length, as in 2001:db8:0:0:1:0:0:1, the first
    // is shortened. A zone is written as its number, here 7 for eth0. In the last row the IPv6
    // address refuses, so the label names the IPv4 address, without brackets.
    const Case cases[] = {
        {TX("[fe80::2%eth0]"), {}, "tcp:[fe80::2%7]:9100"},
        {TX("::1"), {}, "tcp:[::1]:9100"},
        {TX("1:0:0:2:0:0:0:3"), {}, "tcp:[1:0:0:2::3]:9100"},
        {TX("printer.example"), {}, "tcp:[2001:db8::1:0:0:1]:9100"},
        {TX("printer.example"), {{ConnectStatus::kFailed, 0}}, "tcp:10.0.0.1:9100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // There is no ResetCore between these rows: the name and the interface set above have to
        // stay, and only the script is replaced.
        site().connectScripts.assign(c.script.begin(), c.script.end());
        ASSERT_EQ(LBL_ConnectEx(c.host, 0, 0), 0);
        ASSERT_EQ(LBL_SetDarkness(1), 0);
        const std::string& text = fake().files[u"trace.log"].content;
        // The log keeps growing from row to row, so the last " out " is the command this row has
        // just sent.
        const std::size_t last = text.rfind(" out ");
        ASSERT_NE(last, std::string::npos);
        // The 6 extra characters are the five of " out " and the space after the label. Comparing
        // that space catches a label that goes on, such as a longer port.
        EXPECT_EQ(text.substr(last, c.label.size() + 6), " out " + c.label + " ") << text;
        LBL_CloseConnect();
    }
}

// ---- LBL_SetTimeouts -----------------------------------------------------------

class Timeouts : public ConnectEx {};

TEST_F(Timeouts, DefaultsAreTheLimitsTheNetworkCallsHaveAlwaysHad) {
    ASSERT_EQ(LBL_Connect(TX("10.0.0.20"), 9100), 0);
    ASSERT_EQ(LBL_SetDarkness(1), 0);
    EXPECT_EQ(site().attempts.at(0).timeoutMs, 10000u);
    // Before a command's first byte, the socket is given up to 5000 ms to become writable.
    EXPECT_EQ(fake().writableWaits, std::vector<uint32_t>{5000});
    // A command that the socket stops taking part-way waits the stall limit.
    fake().sendOutcomes.push_back({fake::SendOutcome::Kind::kStall, 1});
    EXPECT_EQ(LBL_SetDarkness(2), -2002);
    // The first 5000 is from SetDarkness(1). SetDarkness(2) waits 5000 before it starts, gets one
    // byte out and then waits the stall limit of 30000 for the rest.
    EXPECT_EQ(fake().writableWaits, (std::vector<uint32_t>{5000, 5000, 30000}));
}

TEST_F(Timeouts, SetLimitsApplyToTheOpenConnectionAndToLaterOnes) {
    ASSERT_EQ(LBL_Connect(TX("10.0.0.20"), 9100), 0);
    StoreEarlierCode();
    // In order: the connect limit, the wait before a command starts, the wait when it stalls
    // part-way, and the wait for each piece of an answer. The connection is already open, so the
    // next commands show that the limits are read at each use and not fixed at connect time.
    ASSERT_EQ(LBL_SetTimeouts(2000, 700, 1500, 300), 0);
    EXPECT_EQ(LBL_GetErrState(), kEarlierCode);
    ASSERT_EQ(LBL_SetDarkness(1), 0);
    EXPECT_EQ(fake().writableWaits, std::vector<uint32_t>{700});
    fake().sendOutcomes.push_back({fake::SendOutcome::Kind::kStall, 1});
    EXPECT_EQ(LBL_SetDarkness(2), -2002);
    EXPECT_EQ(fake().writableWaits, (std::vector<uint32_t>{700, 700, 1500}));

    LBL_CloseConnect();
    ASSERT_EQ(LBL_Connect(TX("10.0.0.20"), 9100), 0);
    // Attempts add up over the whole test: 0 was the connect before the limits changed, 1 is this
    // one and 2 is the LBL_ConnectEx below.
    EXPECT_EQ(site().attempts.at(1).timeoutMs, 2000u);
    LBL_CloseConnect();
    ASSERT_EQ(LBL_ConnectEx(TX("10.0.0.20"), 9100, 0), 0);
    EXPECT_EQ(site().attempts.at(2).timeoutMs, 2000u) << "0 takes the connect limit";
    ASSERT_EQ(LBL_SetDarkness(1), 0);
    EXPECT_EQ(fake().writableWaits.back(), 700u);
    LBL_CloseConnect();

    // The network answer read waits 300 ms for each piece.
    fake::Answers().socketSteps = {{fake::SocketStep::Kind::kData, "E2"}, {fake::SocketStep::Kind::kQuiet, ""}};
    std::vector<tavlen_char16> tag(1100, u'#');
    EXPECT_EQ(LBL_ReadRFTagDataNet(TX("10.0.0.20"), 9100, 1, 2, 3, tag.data()), 0);
    // The waits are recorded in microseconds, so 300 ms appears as 300000. There is one wait for
    // the data and one for the quiet that ends the read.
    EXPECT_EQ(fake::Answers().readableWaits, (std::vector<std::uint32_t>{300000, 300000}));
}

TEST_F(Timeouts, ZeroKeepsALimitAndTooLongChangesNothing) {
    ASSERT_EQ(LBL_SetTimeouts(2000, 700, 1500, 300), 0);
    // Changes only the second limit, from 700 to 800; the zeros leave the other three as the first
    // call set them.
    ASSERT_EQ(LBL_SetTimeouts(0, 800, 0, 0), 0);
    // The 4000 would be valid alone, but the last value is one above an hour and the call is
    // refused as a whole. The connect limit of 2000 checked below shows that nothing was taken
    // over.
    EXPECT_EQ(LBL_SetTimeouts(4000, 0, 0, 3600001), -4110);
    EXPECT_EQ(LBL_GetErrState(), -4110);
    EXPECT_EQ(LBL_SetTimeouts(UINT32_MAX, 0, 0, 0), -4110);
    ASSERT_EQ(LBL_SetTimeouts(0, 0, 0, 3600000), 0) << "one hour is still taken";
    ASSERT_EQ(LBL_Connect(TX("10.0.0.20"), 9100), 0);
    ASSERT_EQ(LBL_SetDarkness(1), 0);
    EXPECT_EQ(site().attempts.at(0).timeoutMs, 2000u);
    EXPECT_EQ(fake().writableWaits, std::vector<uint32_t>{800});
    fake().sendOutcomes.push_back({fake::SendOutcome::Kind::kStall, 1});
    EXPECT_EQ(LBL_SetDarkness(2), -2002);
    // 800 is from the second call, while the stall limit of 1500 from the first has outlasted the
    // later zeros and both refused calls.
    EXPECT_EQ(fake().writableWaits, (std::vector<uint32_t>{800, 800, 1500}));
}

}  // namespace
}  // namespace tavlen::test
