// Fixture for core tests: a fresh connection record and a fresh fake
// platform for every test, and a check that no buffer was left allocated.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fake/fake_platform.h"
#include "tavlen.h"
#include "transport/connection.h"

namespace tavlen::test {

inline void ResetCore() {
    ConnectionState& s = State();
    platform::Release(s.commandBuffer);
    s = ConnectionState{};
    fake::Reset();
}

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override { ResetCore(); }
    void TearDown() override {
        ::ClosePort();
        EXPECT_EQ(fake::Fake().liveAllocations, 0) << "a buffer was not released";
        ResetCore();
    }
    fake::FakePlatform& fake() { return fake::Fake(); }
    // Opens the capture file and forgets the writes made so far.
    void OpenCapture() {
        ASSERT_EQ(::OpenPort(0), 0);
        fake().writes.clear();
    }
    std::string Sent() const { return fake::Fake().Sent(); }
};

}  // namespace tavlen::test
