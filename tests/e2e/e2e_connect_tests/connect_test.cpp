// LBL_ConnectEx and LBL_SetTimeouts through the built library, against
// loopback peers that each test makes. The SiteNamespace tests run only
// inside the namespaces of in_namespace.sh: a hosts file and resolver of the
// test's own, and every loopback port free.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(_WIN32)
#  include <winsock2.h>
#  include <ws2tcpip.h>
#else
#  include <netdb.h>
#  include <sys/socket.h>
#endif

#include "support/library.h"
#include "support/loopback.h"
#include "support/wide.h"

namespace tavlen::test {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class Site : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        StartTestSockets();
    }
    void TearDown() override {
        if (lib != nullptr) {
            lib->LBL_CloseConnect();
            // The limits are the process's: put the defaults back.
            lib->LBL_SetTimeouts(10000, 5000, 30000, 0);
        }
        LibraryTest::TearDown();
    }
    // Connects to `host`, sends one command and checks that `peer` (a
    // listening socket) gets exactly its bytes.
    void ExpectReaches(const tavlen_char16* host, std::uint16_t port, TestSocket listener) {
        ASSERT_EQ(lib->LBL_ConnectEx(host, port, 5000), 0);
        const TestSocket peer = AcceptWithin(listener, 5000);
        ASSERT_NE(peer, kNoSocket);
        ASSERT_EQ(lib->LBL_SetDarkness(12), 0);
        EXPECT_EQ(ReceiveSome(peer, 5, 5000), "H12\r\n");
        lib->LBL_CloseConnect();
        EXPECT_EQ(lib->LBL_SetDarkness(12), -3002);
        CloseTestSocket(peer);
    }
};

TEST_F(Site, ReachesAPrinterByIpv4AddressAndByName) {
    for (const tavlen_char16* host : {TX("127.0.0.1"), TX("localhost")}) {
        std::uint16_t port = 0;
        const TestSocket listener = ListenLoopback(4, 0, &port);
        ASSERT_NE(listener, kNoSocket);
        // If "localhost" names ::1 first, nothing listens there on this port:
        // the attempt is refused and 127.0.0.1 answers.
        ExpectReaches(host, port, listener);
        CloseTestSocket(listener);
    }
}

TEST_F(Site, ReachesAPrinterByIpv6Address) {
    std::uint16_t port = 0;
    const TestSocket listener = ListenLoopback(6, 0, &port);
    if (listener == kNoSocket) GTEST_SKIP() << "no IPv6 loopback address here";
    ExpectReaches(TX("::1"), port, listener);
    ExpectReaches(TX("[::1]"), port, listener);
    CloseTestSocket(listener);
}

// With a deadline of ten minutes, a refusal that was not reported at once
// would hold the test until its time-out.
TEST_F(Site, AClosedPortIsRefusedOnEveryAddress) {
    const std::uint16_t port = UnusedPort();
    for (const tavlen_char16* host : {TX("127.0.0.1"), TX("localhost")}) {
        EXPECT_EQ(lib->LBL_ConnectEx(host, port, 600000), -4102);
        EXPECT_EQ(lib->LBL_GetErrState(), -4102);
        // The detail names the host and port as given.
        char detail[512] = {};
        ASSERT_GT(lib->LBL_GetLastErrorDetail(detail, sizeof detail), 0);
        const std::string line = detail;
        EXPECT_EQ(line.rfind("LBL_ConnectEx: -4102 ", 0), 0u) << line;
        std::string hostPort;
        for (const tavlen_char16* p = host; *p != 0; ++p) hostPort += static_cast<char>(*p);
        hostPort += ':';
        hostPort += std::to_string(port);
        EXPECT_NE(line.find(hostPort), std::string::npos) << line;
        EXPECT_EQ(lib->LBL_SetDarkness(1), -3002);
    }
}

TEST_F(Site, MalformedHostsAreRefusedBeforeAnyLookup) {
    for (const tavlen_char16* host : {TX("[::1"), TX("127.1"), TX("print er"), TX("fe80::1%nosuchzone0")}) {
        EXPECT_EQ(lib->LBL_ConnectEx(host, 9100, 1000), -4103);
    }
    EXPECT_EQ(lib->LBL_ConnectEx(nullptr, 9100, 1000), -4103);
    EXPECT_EQ(lib->LBL_ConnectEx(TX("127.0.0.1"), 65536, 1000), -2145);
}

// Texts that the system's resolver reads as 127.0.0.1 (hexadecimal, fewer
// parts) once reached a printer listening there; a zone that names no
// interface, and the URL escape with no zone after it, were taken.
TEST_F(Site, ResolverNumberFormsAndEmptyOrUnknownZonesAreRefused) {
    std::uint16_t port = 0;
    const TestSocket listener = ListenLoopback(4, 0, &port);
    ASSERT_NE(listener, kNoSocket);
    for (const tavlen_char16* host :
         {TX("0x7f.0.0.1"), TX("0x7f000001"), TX("0x7f.1"), TX("0177.0.0.1."), TX("::1%4294967295"), TX("[::1%25]")}) {
        EXPECT_EQ(lib->LBL_ConnectEx(host, port, 1000), -4103);
    }
    EXPECT_EQ(AcceptWithin(listener, 200), kNoSocket) << "a refused host reached the printer";
    EXPECT_EQ(lib->LBL_ConnectEx(TX("127.0.0.1"), port, 3600001), -4110);
    CloseTestSocket(listener);
}

// The call's own deadline ends it: with the connect limit at an hour, a
// call that waited for the limit, or for the system's own connect time-out,
// would hold the test until its time-out.
TEST_F(Site, AnAddressThatNeverAnswersEndsAtTheDeadline) {
    Listener full(/*backlog=*/0);
    if (!full.FillQueue()) GTEST_SKIP() << "the accept queue does not fill here";
    ASSERT_EQ(lib->LBL_SetTimeouts(3600000, 0, 0, 0), 0);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(lib->LBL_ConnectEx(TX("127.0.0.1"), full.port(), 1000), -4101);
    EXPECT_GE(SecondsSince(start), 0.9);
    EXPECT_EQ(lib->LBL_SetDarkness(1), -3002);
}

// A printer that stops reading: once the connection is full, a command fails
// after the limits set, not the defaults of 5 and 30 seconds; a reconnect
// keeps the limits.
TEST_F(Site, StallLimitsAreTheOnesSetAndSurviveAReconnect) {
    ASSERT_EQ(lib->LBL_SetTimeouts(0, 400, 400, 0), 0);
    const Text16 data = Repeat(1000, TX('A'));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Printer printer(/*paused=*/true, /*receiveBuffer=*/4096);
        ASSERT_EQ(lib->LBL_ConnectEx(TX("127.0.0.1"), printer.port(), 0), 0);
        int32_t failed = 0;
        Clock::time_point failStart;
        for (int i = 0; i < 20000 && failed == 0; ++i) {
            failStart = Clock::now();
            failed = lib->LBL_DrawBar2D_DATAMATRIX(0, 0, 0, 0, 0, 0, data.c_str());
        }
        ASSERT_EQ(failed, -2029) << "the connection never filled";
        const double waited = SecondsSince(failStart);
        EXPECT_GE(waited, 0.35);
        EXPECT_LT(waited, 3.0) << "the default limit, not the one set";
        lib->LBL_CloseConnect();
        printer.Resume();
    }
}

// ---- In namespaces of the test's own ----------------------------------------

class SiteNamespace : public Site {
protected:
    void SetUp() override {
        if (std::getenv("TAVLEN_TEST_NAMESPACE") == nullptr) GTEST_SKIP() << "runs inside in_namespace.sh only";
        Site::SetUp();
    }
};

// The families of the addresses the system's resolver gives for `name`, in
// its order.
std::vector<int> Families(const char* name) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::vector<int> out;
    if (getaddrinfo(name, "9100", &hints, &list) != 0) return out;
    for (addrinfo* a = list; a != nullptr; a = a->ai_next) out.push_back(a->ai_family == AF_INET6 ? 6 : 4);
    freeaddrinfo(list);
    return out;
}

TEST_F(SiteNamespace, ANameOfAnUnusedIpv6PortAndAListeningIpv4PortReachesTheSecond) {
    ASSERT_EQ(Families("tavlen-dual.test"), (std::vector<int>{6, 4})) << "the hosts file of the namespace";
    std::uint16_t port = 0;
    const TestSocket listener = ListenLoopback(4, 0, &port);
    ASSERT_NE(listener, kNoSocket);
    // Nothing listens on ::1 at that port: the first address refuses.
    const TestSocket probe = ListenLoopback(6, port);
    ASSERT_NE(probe, kNoSocket) << "::1 port " << port << " is free";
    CloseTestSocket(probe);
    ExpectReaches(TX("tavlen-dual.test"), port, listener);
    CloseTestSocket(listener);

    EXPECT_EQ(lib->LBL_ConnectEx(TX("tavlen-dual.test"), UnusedPort(), 2000), -4102);
}

TEST_F(SiteNamespace, PortZeroIsThePrintersPort9100) {
    const TestSocket listener = ListenLoopback(4, 9100);
    ASSERT_NE(listener, kNoSocket) << "port 9100 is free in the namespace";
    ExpectReaches(TX("tavlen-v4.test"), 0, listener);
    CloseTestSocket(listener);
}

// A name no one knows is reported as soon as the resolver says so: with a
// deadline of ten minutes, a call that waited for it would hold the test
// until its time-out.
TEST_F(SiteNamespace, ANameThatDoesNotResolve) {
    if (std::getenv("TAVLEN_TEST_SILENT_DNS") != nullptr) GTEST_SKIP() << "the name server never answers here";
    EXPECT_EQ(lib->LBL_ConnectEx(TX("tavlen-nowhere.invalid"), 9100, 600000), -4100);
    EXPECT_EQ(lib->LBL_GetErrState(), -4100);
}

// A name server that takes the question and never answers (in_namespace.sh
// starts it on 127.0.0.1 port 53): the lookup alone would last the
// resolver's 2 x 5 seconds and then report the name as unknown (-4100); the
// call ends at its deadline with -4101 instead.
TEST_F(SiteNamespace, TheDeadlineBoundsTheLookup) {
    if (std::getenv("TAVLEN_TEST_SILENT_DNS") == nullptr) GTEST_SKIP() << "needs the silent name server";
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(lib->LBL_ConnectEx(TX("tavlen-silent.invalid"), 9100, 700), -4101) << "the call waited for the resolver";
    EXPECT_GE(SecondsSince(start), 0.6);
}

#if !defined(_WIN32)
// The threads of this process (its entries in /proc/self/task).
std::size_t Threads() {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++n;
    }
    return n;
}
#endif

// Against the silent name server every lookup hangs until the resolver gives
// up (2 x 5 s). 300 calls of 20 ms for names of their own must not leave a
// thread behind for each (they once left 201): at most eight lookups run.
TEST_F(SiteNamespace, LookupsLeftBehindAreBounded) {
#if defined(_WIN32)
    GTEST_SKIP() << "namespaces are Linux's";
#else
    if (std::getenv("TAVLEN_TEST_SILENT_DNS") == nullptr) GTEST_SKIP() << "needs the silent name server";
    const std::size_t before = Threads();
    for (int i = 0; i < 300; ++i) {
        const std::string name = "tavlen-silent-" + std::to_string(i) + ".invalid";
        EXPECT_EQ(lib->LBL_ConnectEx(Text16(name.begin(), name.end()).c_str(), 9100, 20), -4101);
    }
    EXPECT_LE(Threads(), before + 8);
#endif
}

}  // namespace
}  // namespace tavlen::test
