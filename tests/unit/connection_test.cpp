/*
 * Opens, uses and closes printer ports through the public calls, while the fake platform records
 * handles, writes and allocations. Port 0 is the capture file, 1 to 6 are device ports, and 7 and
 * 255 look for USB printers. One port can be open at a time, so a second OpenPort fails until
 * ClosePort is called. A stored error code outlives later successes.
 */
#include "core_fixture.h"

namespace tavlen::test {
namespace {

using Connection = CoreTest;

TEST_F(Connection, OpenPortRefusesAndReportsEachFailure) {
    struct Case {
        const char* what;
        int port;
        bool failCapture, failDevice, failAlloc;
        int32_t code;
    };
    // Port 6 is the last device port, so 7 means USB printer 7 - 6 = 1. With no printer there the
    // code is -1009, while 255, the first one found, gives -1007.
    const Case cases[] = {
        {"negative port", -1, false, false, false, -1008},
        {"most negative port", INT32_MIN, false, false, false, -1008},
        {"capture file cannot be created", 0, true, false, false, -1001},
        {"parallel port cannot be opened", 1, false, true, false, -1002},
        {"serial port cannot be opened", 6, false, true, false, -1002},
        {"no memory for the command buffer", 0, false, false, true, -1010},
        {"no memory, device port", 3, false, false, true, -1010},
        {"no USB printer at port 1", 7, false, false, false, -1009},
        {"no first USB printer", 255, false, false, false, -1007},
        {"no USB printer above 255", 256, false, false, false, -1009},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        fake().faults.FailAlways(fake::Op::kOpenCaptureFile, c.failCapture);
        fake().faults.FailAlways(fake::Op::kOpenDevicePort, c.failDevice);
        fake().faults.FailAlways(fake::Op::kAllocate, c.failAlloc);
        EXPECT_EQ(OpenPort(c.port), c.code);
        EXPECT_EQ(LBL_GetErrState(), c.code);
        // Nothing stays open after a failed open: a command is refused and a
        // new open is not "already open".
        EXPECT_EQ(LBL_ClearBuffer(), -3001);
        EXPECT_EQ(fake().liveAllocations, 0);
        // Only the faults are lifted and the core is not reset, so the open below runs on exactly
        // what the failed one left behind.
        for (const fake::Op op : {fake::Op::kOpenCaptureFile, fake::Op::kOpenDevicePort, fake::Op::kAllocate}) {
            fake().faults.FailAlways(op, false);
        }
        EXPECT_EQ(OpenPort(0), 0);
        ClosePort();
    }
}

TEST_F(Connection, FailedBufferAllocationClosesTheHandleAgain) {
    fake().faults.FailAlways(fake::Op::kAllocate, true);
    ASSERT_EQ(OpenPort(2), -1010);
    // The port is opened before the buffer is allocated, so the failure must close the handle or
    // it would leak.
    ASSERT_EQ(fake().closed.size(), 1u);
}

TEST_F(Connection, SecondOpenIsRefusedAndKeepsTheFirstPort) {
    ASSERT_EQ(OpenPort(0), 0);
    EXPECT_EQ(OpenPort(0), -1000);
    EXPECT_EQ(LBL_GetErrState(), -1000);
    // A different port is refused too, and before it is touched: no device port is opened.
    EXPECT_EQ(OpenPort(1), -1000);
    EXPECT_EQ(fake().captureOpens, 1);
    EXPECT_TRUE(fake().devicePortsOpened.empty());
    // The first port still works.
    fake().writes.clear();
    EXPECT_EQ(LBL_ClearBuffer(), 0);
    EXPECT_EQ(Sent(), "N\r\n");
}

TEST_F(Connection, SuccessKeepsTheLastErrorAndCloseKeepsItToo) {
    ASSERT_EQ(OpenPort(-5), -1008);
    ASSERT_EQ(OpenPort(0), 0);
    // A success does not clear the code, so callers must go by the return value to tell whether a
    // call worked.
    EXPECT_EQ(LBL_GetErrState(), -1008);
    EXPECT_EQ(LBL_SetDarkness(3), 0);
    EXPECT_EQ(LBL_GetErrState(), -1008);
    ClosePort();
    EXPECT_EQ(LBL_GetErrState(), -1008);
}

TEST_F(Connection, DevicePortsMapToTheirNumbers) {
    for (int port = 1; port <= 6; ++port) {
        ASSERT_EQ(OpenPort(port), 0);
        ClosePort();
    }
    EXPECT_EQ(fake().devicePortsOpened, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(fake().captureOpens, 0);
}

TEST_F(Connection, CloseWithoutPortDoesNothingAndReopenWorks) {
    ClosePort();
    EXPECT_TRUE(fake().closed.empty());
    ASSERT_EQ(OpenPort(1), 0);
    ClosePort();
    // A second close must not close the same handle twice.
    ClosePort();
    EXPECT_EQ(fake().closed.size(), 1u);
    EXPECT_EQ(OpenPort(1), 0);
    EXPECT_EQ(LBL_SetDarkness(1), 0);
}

TEST_F(Connection, CaptureFileWritesGoToItsEndAndPortWritesDoNot) {
    ASSERT_EQ(OpenPort(0), 0);
    ASSERT_EQ(LBL_ClearBuffer(), 0);
    ClosePort();
    ASSERT_EQ(OpenPort(3), 0);
    ASSERT_EQ(LBL_ClearBuffer(), 0);
    ClosePort();
    ASSERT_EQ(fake().writes.size(), 2u);
    // The capture file is appended to, so earlier output stays; a device port has no end to write
    // at.
    EXPECT_TRUE(fake().writes[0].atEnd);
    EXPECT_FALSE(fake().writes[1].atEnd);
}

}  // namespace
}  // namespace tavlen::test
