// The port write limit (LBL_SetPortWriteTimeout) on the fake platform: a port
// that takes no byte for the limit fails the call, one that keeps taking
// bytes is never cut, and what the connection is left as afterwards.
#include <cstdint>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "fake/fake_clock.h"
#include "support/wide.h"

namespace tavlen::test {
namespace {

using Step = fake::PortStep;
constexpr std::uint64_t kForGood = fake::kStalledForGood;

Step Take(std::uint32_t bytes, std::uint64_t afterMs = 0) { return {Step::Kind::kTake, afterMs, bytes}; }
Step Stall() { return {Step::Kind::kTake, kForGood, 0}; }

class PortWriteLimit : public CoreTest {
protected:
    // Opens LPT1 and forgets the writes made so far.
    void OpenParallel() {
        ASSERT_EQ(::OpenPort(1), 0);
        fake().writes.clear();
    }
    static std::uint64_t Now() { return fake::Clock().Ms(); }
    static std::string Detail() {
        char line[512];
        LBL_GetLastErrorDetail(line, sizeof line);
        return line;
    }
    // A file of `size` bytes for LBL_SendFile.
    void AddFile(const std::u16string& path, std::size_t size) {
        std::string content(size, '\0');
        for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i % 26);
        fake().files[path].content = content;
    }
};

// What a port does with "H8\r\n" under a limit of 500 ms, and what the call
// makes of it. The clock is the fake's: "elapsed" is the time the call took.
TEST_F(PortWriteLimit, APortThatTakesNothingForTheLimitFailsTheCall) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int32_t result;
        std::string sent;
        std::uint64_t elapsedMs;
        bool stallReason;  // the detail line says the port took nothing for 500 ms
    };
    const Case cases[] = {
        {"stalled before the first byte", {Stall()}, -2002, "", 500, true},
        {"stalled part-way through the command", {Take(2), Stall()}, -2002, "H8", 500, true},
        {"stalled after a slow start", {Take(1, 450), Stall()}, -2002, "H", 950, true},
        {"a gap just over the limit", {Take(1), Take(3, 501)}, -2002, "H", 500, true},
        {"slow but moving: a byte every 450 ms",
         {Take(1, 450), Take(1, 450), Take(1, 450), Take(1, 450)},
         0,
         "H8\r\n",
         1800,
         false},
        {"a gap just under the limit", {Take(1), Take(3, 499)}, 0, "H8\r\n", 499, false},
        {"the port fails: a failed write, not a stall", {Take(2), {Step::Kind::kFail, 0, 0}}, -2002, "H8", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        ASSERT_EQ(LBL_SetPortWriteTimeout(500), 0);
        OpenParallel();
        fake().portSteps.assign(c.steps.begin(), c.steps.end());
        const std::uint64_t start = Now();
        EXPECT_EQ(LBL_SetDarkness(8), c.result);
        EXPECT_EQ(Now() - start, c.elapsedMs);
        EXPECT_EQ(Sent(), c.sent);
        if (c.result != 0) {
            EXPECT_EQ(LBL_GetErrState(), c.result);
            const std::string detail = Detail();
            EXPECT_EQ(detail.rfind("LBL_SetDarkness: -2002 ", 0), 0u) << detail;
            EXPECT_EQ(detail.find("the port took no byte for 500 ms") != std::string::npos, c.stallReason) << detail;
        }
        // A single command that failed leaves the port open, as any failed
        // write does; the next command goes out once the port takes bytes.
        fake().portSteps.clear();
        fake().writes.clear();
        EXPECT_EQ(LBL_SetPrintSpeed(3), 0);
        EXPECT_EQ(Sent(), "S3\r\n");
        ::ClosePort();
    }
}

TEST_F(PortWriteLimit, NoLimitWaitsAsLongAsThePortTakes) {
    const std::uint64_t twoHours = 2 * 3600 * 1000;
    for (const bool setBack : {false, true}) {
        SCOPED_TRACE(setBack ? "limit set, then 0 again" : "the default");
        ResetCore();
        if (setBack) {
            ASSERT_EQ(LBL_SetPortWriteTimeout(500), 0);
            ASSERT_EQ(LBL_SetPortWriteTimeout(0), 0);
        }
        OpenParallel();
        fake().portSteps = {Take(2, twoHours), Take(2, twoHours)};
        const std::uint64_t start = Now();
        EXPECT_EQ(LBL_SetDarkness(8), 0);
        EXPECT_EQ(Sent(), "H8\r\n");
        EXPECT_EQ(Now() - start, 2 * twoHours);
        EXPECT_TRUE(fake().portWaits.empty()) << "no limited write without a limit";
        ::ClosePort();
    }
}

TEST_F(PortWriteLimit, TheLimitAppliesAtOnceAndTooLongChangesNothing) {
    OpenParallel();
    ASSERT_EQ(LBL_SetPortWriteTimeout(500), 0);
    fake().portSteps = {Stall()};
    std::uint64_t start = Now();
    EXPECT_EQ(LBL_SetDarkness(8), -2002);
    EXPECT_EQ(Now() - start, 500u);

    // A new limit applies to the port that is open.
    StoreEarlierCode();
    ASSERT_EQ(LBL_SetPortWriteTimeout(2000), 0);
    EXPECT_EQ(LBL_GetErrState(), kEarlierCode) << "success leaves the stored code";
    start = Now();
    EXPECT_EQ(LBL_SetDarkness(8), -2002);
    EXPECT_EQ(Now() - start, 2000u);
    EXPECT_NE(Detail().find("the port took no byte for 2000 ms"), std::string::npos) << Detail();

    // Above one hour is refused and the limit stays; one hour is taken.
    for (const std::uint32_t tooLong : {3600001u, UINT32_MAX}) {
        EXPECT_EQ(LBL_SetPortWriteTimeout(tooLong), -4110);
        EXPECT_EQ(LBL_GetErrState(), -4110);
        ExpectStoredCodeHasMeaning();
    }
    start = Now();
    EXPECT_EQ(LBL_SetDarkness(8), -2002);
    EXPECT_EQ(Now() - start, 2000u);
    ASSERT_EQ(LBL_SetPortWriteTimeout(3600000), 0);
    start = Now();
    EXPECT_EQ(LBL_SetDarkness(8), -2002);
    EXPECT_EQ(Now() - start, 3600000u);
    EXPECT_EQ(Sent(), "");
}

TEST_F(PortWriteLimit, OnlyParallelAndUsbPortsAreLimited) {
    struct Case {
        const char* what;
        int32_t port;
        bool limited;
    };
    const Case cases[] = {
        {"the capture file", 0, false},
        {"LPT1", 1, true},
        {"LPT3", 3, true},
        {"COM1: a serial line ends its writes by its own time-outs", 4, false},
        {"a USB printer", 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        fake().usbPrinters = {{u"\\\\?\\USB#VID_1234&PID_5678#A1#{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}", 1}};
        ASSERT_EQ(LBL_SetPortWriteTimeout(500), 0);
        ASSERT_EQ(::OpenPort(c.port), 0);
        fake().writes.clear();
        // The port takes the command after ten seconds.
        fake().portSteps = {Take(4, 10000)};
        EXPECT_EQ(LBL_SetDarkness(8), c.limited ? -2002 : 0);
        EXPECT_EQ(Sent(), c.limited ? "" : "H8\r\n");
        ::ClosePort();
    }
}

// A payload cut part-way leaves the printer's reader inside it: the
// connection ends as after any payload that broke off, and later calls get
// their not-open code. One that stalled before its first byte keeps it.
TEST_F(PortWriteLimit, APayloadCutPartWayEndsTheConnection) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::size_t sent;
        bool stillOpen;
    };
    const Case cases[] = {
        {"stalled before the first byte", {Stall()}, 0, true},
        {"stalled after 5000 of 10000 bytes", {Take(5000), Stall()}, 5000, false},
        {"stalled before the last byte", {Take(9999), Stall()}, 9999, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        AddFile(u"label.prn", 10000);
        ASSERT_EQ(LBL_SetPortWriteTimeout(300), 0);
        OpenParallel();
        fake().portSteps.assign(c.steps.begin(), c.steps.end());
        EXPECT_EQ(LBL_SendFile(W(u"label.prn").c_str()), -2102);
        EXPECT_EQ(LBL_GetErrState(), -2102);
        EXPECT_EQ(Sent(), fake().files[u"label.prn"].content.substr(0, c.sent));
        const std::string detail = Detail();
        EXPECT_NE(detail.find("the port took no byte for 300 ms"), std::string::npos) << detail;
        EXPECT_EQ(detail.find("the connection was closed") == std::string::npos, c.stillOpen) << detail;
        EXPECT_EQ(ConnectionIsOpen(), c.stillOpen);
        fake().portSteps.clear();
        EXPECT_EQ(LBL_SetDarkness(8), c.stillOpen ? 0 : -3002);
        ::ClosePort();
    }
}

// Pieces that each take longer than the limit in all, while the port keeps
// taking bytes, go out whole: progress starts the limit again.
TEST_F(PortWriteLimit, ALongPayloadToASlowPortGoesOutWhole) {
    AddFile(u"label.prn", 20000);
    ASSERT_EQ(LBL_SetPortWriteTimeout(300), 0);
    OpenParallel();
    for (int i = 0; i < 100; ++i) fake().portSteps.push_back(Take(200, 250));
    const std::uint64_t start = Now();
    EXPECT_EQ(LBL_SendFile(W(u"label.prn").c_str()), 0);
    EXPECT_EQ(Now() - start, 100u * 250u);
    EXPECT_EQ(Sent(), fake().files[u"label.prn"].content);
    for (const std::uint32_t wait : fake().portWaits) EXPECT_LE(wait, 300u);
    for (const fake::Write& w : fake().writes) EXPECT_LE(w.bytes.size(), 4096u);
}

}  // namespace
}  // namespace tavlen::test
