// Fixture for core tests: a fresh connection record and a fresh fake
// platform for every test, and a check that no buffer was left allocated.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/codes.h"
#include "fake/fake_platform.h"
#ifdef TAVLEN_READER_CHECK
#  include "vprint/reader.h"
#endif
#include "tavlen.h"
#include "transport/connection.h"
#include "transport/limits.h"
#include "transport/usb_ids.h"

namespace tavlen::test {

// Rows of the call tables that the command tests are made of.
struct Sends {  // a call that succeeds and sends exactly `bytes`
    const char* what;
    std::function<int32_t()> call;
    std::string bytes;
};

struct Refused {  // a call that refuses its arguments with `code`
    const char* what;
    std::function<int32_t()> call;
    int32_t code;
};

// A call's connection and transmit codes: `call` has valid arguments;
// `badCall`, where given, has refused ones.
struct Codes {
    const char* what;
    std::function<int32_t()> call;
    std::function<int32_t()> badCall;
    int32_t notOpen, sendFailed;
};

// A code that an earlier call stored, for the tests that a call keeps it:
// LBL_GetUSBID refuses a null buffer, on any connection or none.
inline constexpr int32_t kEarlierCode = -2103;
inline void StoreEarlierCode() { EXPECT_EQ(LBL_GetUSBID(nullptr), kEarlierCode); }

// The detail line of the last named call on the current context.
inline std::string Detail() {
    char line[2048];
    LBL_GetLastErrorDetail(line, sizeof line);
    return line;
}

inline void ResetCore() {
    ConnectionState& s = State();
    platform::Release(s.commandBuffer);
    s = ConnectionState{};
    Limits() = NetworkLimits{};
    usb::ResetAddedIds();
    fake::Reset();
}

#ifdef TAVLEN_READER_CHECK
// The virtual printer's stream reader takes what a command call sent as
// commands from its first byte to its last: no unknown bytes, no problem.
// Variable data (`dataLines`) is lines of any text, which only the printer
// model, knowing the form's prompts, reads as data.
inline void ExpectReadsAsCommands(const std::string& bytes, bool dataLines) {
    std::uint64_t next = 0;
    vprint::StreamReader reader([&](const vprint::Entry& e) {
        if (dataLines && e.kind == vprint::Entry::Kind::kUnknown) {
            EXPECT_EQ(e.bytes.substr(e.bytes.size() - 2), "\r\n");
        } else {
            EXPECT_EQ(e.kind, vprint::Entry::Kind::kCommand) << "unknown bytes at " << e.offset;
            EXPECT_EQ(e.problem, "");
            // The fields put back together give the command again: the name,
            // then the fields joined by commas, quoted ones in quotes (the
            // payload headers have their own layout; 2D symbols and the mark
            // form of Q carry letters between their fields and are checked
            // in the reader's own tests).
            std::string again(e.name);
            for (std::size_t i = 0; i < e.fields.size(); ++i) {
                const vprint::Field& f = e.fields[i];
                const std::string value(f.text());
                if (e.name == "GD" || e.name == "GM") {
                    again += i == 0 ? "\"" + value + "\"" : (i == 1 ? "" : ",") + value;
                } else {
                    again += (i == 0 ? "" : ",") + (f.quoted ? "\"" + value + "\"" : value);
                }
            }
            if (e.name == "GD") again += ",";
            if (e.name != "b" && !(e.name == "Q" && e.fields.size() == 3)) {
                EXPECT_EQ(again, e.bytes) << "fields of " << e.name;
            }
        }
        EXPECT_EQ(e.offset, next);
        next = e.offset + e.size;
    });
    reader.Feed(bytes);
    reader.Finish();
    EXPECT_EQ(next, bytes.size());
}
#endif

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

    // The stored code has a row in the table of codes under the call that
    // stored it.
    static void ExpectStoredCodeHasMeaning() {
        ASSERT_NE(LastErrorCall(), nullptr);
        EXPECT_NE(codes::Find(LastErrorCall(), LBL_GetErrState()), nullptr)
            << LastErrorCall() << " stored " << LBL_GetErrState() << ", which the table lacks for it";
    }
    // The call succeeds in one write of exactly its bytes, keeps the stored
    // code and leaves nothing allocated but the command buffer.
    void ExpectSends(const Sends& c) {
        SCOPED_TRACE(c.what);
        ResetCore();
        OpenCapture();
        StoreEarlierCode();
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(LBL_GetErrState(), kEarlierCode);
        ASSERT_EQ(fake().writes.size(), 1u);
        EXPECT_EQ(fake().writes[0].bytes, c.bytes);
#ifdef TAVLEN_READER_CHECK
        ExpectReadsAsCommands(c.bytes, std::string_view(c.what).starts_with("DownloadInitVar"));
#endif
        ::ClosePort();
        EXPECT_EQ(fake().liveAllocations, 0);
    }
    // The call refuses with its code, stores it and sends nothing.
    void ExpectRefused(const Refused& c) {
        SCOPED_TRACE(c.what);
        ResetCore();
        OpenCapture();
        EXPECT_EQ(c.call(), c.code);
        EXPECT_EQ(LBL_GetErrState(), c.code);
        ExpectStoredCodeHasMeaning();
        EXPECT_TRUE(fake().writes.empty());
        ::ClosePort();
        EXPECT_EQ(fake().liveAllocations, 0);
    }
    // Without a connection both forms give the not-open code before any
    // argument is looked at; a short write gives the send-failed code; after
    // the close the call is not open again.
    void ExpectCodes(const Codes& c) {
        SCOPED_TRACE(c.what);
        ResetCore();
        if (c.badCall) {
            EXPECT_EQ(c.badCall(), c.notOpen);
            EXPECT_EQ(LBL_GetErrState(), c.notOpen);
        }
        EXPECT_EQ(c.call(), c.notOpen);
        EXPECT_EQ(LBL_GetErrState(), c.notOpen);
        ExpectStoredCodeHasMeaning();
        EXPECT_TRUE(fake().writes.empty());

        OpenCapture();
        fake().outcomes.push_back({fake::WriteOutcome::Kind::kPartial, 1});
        EXPECT_EQ(c.call(), c.sendFailed);
        EXPECT_EQ(LBL_GetErrState(), c.sendFailed);
        ExpectStoredCodeHasMeaning();
        ::ClosePort();
        EXPECT_EQ(c.call(), c.notOpen);
        EXPECT_EQ(fake().liveAllocations, 0);
    }
};

}  // namespace tavlen::test
