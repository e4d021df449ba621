// Tables of calls for the label content tests: what a call sends, or the
// code with which it refuses its arguments.
#pragma once

#include <functional>
#include <string>

#include "core_fixture.h"
#include "wide.h"

namespace tavlen::test {

struct Sends {
    const char* what;
    std::function<int32_t()> call;
    std::string bytes;
};

struct Refused {
    const char* what;
    std::function<int32_t()> call;
    int32_t code;
};

// A call's codes: `call` is valid, `badCall` has refused arguments.
struct Codes {
    const char* what;
    std::function<int32_t()> call;
    std::function<int32_t()> badCall;
    int32_t notOpen, sendFailed;
};

class ContentTest : public CoreTest {
protected:
    void ExpectSends(const Sends& c) {
        SCOPED_TRACE(c.what);
        ResetCore();
        OpenCapture();
        State().lastError = -55;
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(LBL_GetErrState(), -55);
        ASSERT_EQ(fake().writes.size(), 1u);
        EXPECT_EQ(fake().writes[0].bytes, c.bytes);
        ClosePort();
        EXPECT_EQ(fake().liveAllocations, 0);
    }
    void ExpectRefused(const Refused& c) {
        SCOPED_TRACE(c.what);
        ResetCore();
        OpenCapture();
        EXPECT_EQ(c.call(), c.code);
        EXPECT_EQ(LBL_GetErrState(), c.code);
        EXPECT_TRUE(fake().writes.empty());
        ClosePort();
        EXPECT_EQ(fake().liveAllocations, 0);
    }
    // Without a connection both forms give the not-open code before any
    // argument is looked at; a short write gives the send-failed code.
    void ExpectCodes(const Codes& c) {
        SCOPED_TRACE(c.what);
        ResetCore();
        EXPECT_EQ(c.badCall(), c.notOpen);
        EXPECT_EQ(LBL_GetErrState(), c.notOpen);
        EXPECT_EQ(c.call(), c.notOpen);
        EXPECT_TRUE(fake().writes.empty());

        OpenCapture();
        State().lastError = 0;
        fake().outcomes.push_back({fake::WriteOutcome::Kind::kPartial, 1});
        EXPECT_EQ(c.call(), c.sendFailed);
        EXPECT_EQ(LBL_GetErrState(), c.sendFailed);
        ClosePort();
        EXPECT_EQ(c.call(), c.notOpen);
        EXPECT_EQ(fake().liveAllocations, 0);
    }
};

}  // namespace tavlen::test
