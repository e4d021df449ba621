/*
 * Drives the transmit routine, the commands above it and the piecewise sender against a fake port
 * whose write results the tests script. Each write takes the next entry of fake().outcomes and
 * goes out in full when none is left, so outcomes are queued before the call that is to meet them.
 * What a call did is read from three places: its return value, the stored code, which a success
 * leaves as it was, and fake().writes, which records the bytes that really went out.
 */
#include <string>

#include "commands/command.h"
#include "core_fixture.h"

namespace tavlen::test {
namespace {

using Transmit = CoreTest;
using Kind = fake::WriteOutcome::Kind;

const std::uint8_t* Bytes(const char* text) { return reinterpret_cast<const std::uint8_t*>(text); }

// What the port reports for a write of "H8\r\n" (4 bytes), and what
// the transmit routine and the command call make of it.
TEST_F(Transmit, PortReportsMapToResultAndCodes) {
    struct Case {
        const char* what;
        fake::WriteOutcome outcome;
        int32_t transmit;  // Transmit's result, also stored as the transmit's own code
    };
    const Case cases[] = {
        {"all bytes", {Kind::kAll, 0}, 0},
        {"three of four", {Kind::kPartial, 3}, -1031},
        {"one of four", {Kind::kPartial, 1}, -1031},
        {"no byte at all", {Kind::kPartial, 0}, -1011},
        {"more than handed over", {Kind::kOverReport, 1}, -1029},
        {"no completion event", {Kind::kNoEvent, 0}, -1030},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        OpenCapture();
        // With a known code in place, a success that leaves the stored code alone differs from one
        // that sets it to 0.
        StoreEarlierCode();
        fake().outcomes.push_back(c.outcome);
        EXPECT_EQ(tavlen::Transmit(Bytes("H8\r\n"), 4), c.transmit);
        EXPECT_EQ(LBL_GetErrState(), c.transmit == 0 ? kEarlierCode : c.transmit);
        if (c.transmit != 0) ExpectStoredCodeHasMeaning();

        // Through a command call every failure becomes its send-failed code.
        StoreEarlierCode();
        // The first write used up its outcome, so the command gets the same one again;
        // SetDarkness(8) sends the same four bytes.
        fake().outcomes.push_back(c.outcome);
        EXPECT_EQ(LBL_SetDarkness(8), c.transmit == 0 ? 0 : -2002);
        EXPECT_EQ(LBL_GetErrState(), c.transmit == 0 ? kEarlierCode : -2002);
        ClosePort();
    }
}

TEST_F(Transmit, NextCompleteWriteSucceedsAfterAFailure) {
    OpenCapture();
    fake().outcomes.push_back({Kind::kPartial, 2});
    EXPECT_EQ(LBL_SetPrintSpeed(4), -2003);
    EXPECT_EQ(fake().writes.back().bytes, "S4");
    EXPECT_EQ(LBL_SetPrintSpeed(4), 0);
    EXPECT_EQ(LBL_GetErrState(), -2003);
    EXPECT_EQ(fake().writes.back().bytes, "S4\r\n");
}

TEST_F(Transmit, SendsExactlyTheGivenBytesZeroBytesIncluded) {
    OpenCapture();
    const std::string binary("\x00\x01\xFF\x00\r\n\x00", 7);
    EXPECT_EQ(tavlen::Transmit(reinterpret_cast<const std::uint8_t*>(binary.data()), 7), 0);
    // An empty transmit still makes one write and succeeds, unlike a write that moves none of its
    // four bytes.
    EXPECT_EQ(tavlen::Transmit(Bytes(""), 0), 0);
    ASSERT_EQ(fake().writes.size(), 2u);
    EXPECT_EQ(fake().writes[0].bytes, binary);
    EXPECT_EQ(fake().writes[1].bytes, "");
}

TEST_F(Transmit, WithoutConnectionNothingIsWrittenOrStored) {
    StoreEarlierCode();
    // The same value as for a write that moves no byte, but here nothing is stored.
    EXPECT_EQ(tavlen::Transmit(Bytes("H8\r\n"), 4), -1011);
    EXPECT_EQ(LBL_GetErrState(), kEarlierCode);
    EXPECT_TRUE(fake().writes.empty());
}

TEST_F(Transmit, DataGoesOutInBufferSizedPieces) {
    struct Case {
        uint64_t size;
        std::vector<size_t> pieces;
    };
    const Case cases[] = {
        {0, {0}},
        {1, {1}},
        {kCommandBufferSize, {kCommandBufferSize}},
        {kCommandBufferSize + 1, {kCommandBufferSize, 1}},
        {2500000, {1024000, 1024000, 452000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        ResetCore();
        OpenCapture();
        std::string data(c.size, '\0');
        // A varying pattern rather than one fill value, so that bytes shifted by a few places
        // show.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) >> 3);
        EXPECT_EQ(SendPieces(&MemorySource, data.data(), data.size(), true), PiecesResult::kSent);
        std::vector<size_t> sizes;
        for (const auto& w : fake().writes) sizes.push_back(w.bytes.size());
        EXPECT_EQ(sizes, c.pieces);
        EXPECT_TRUE(Sent() == data);
        ClosePort();
    }
}

TEST_F(Transmit, DataStopsAtTheFirstFailedPiece) {
    OpenCapture();
    const std::string data(2500000, 'x');
    fake().outcomes.push_back({Kind::kAll, 0});
    // Meets the second piece, of which 10 of 1024000 bytes go out. The third piece, 452000 bytes,
    // is never offered, hence two writes.
    fake().outcomes.push_back({Kind::kPartial, 10});
    EXPECT_EQ(SendPieces(&MemorySource, data.data(), data.size(), true), PiecesResult::kSendFailed);
    EXPECT_EQ(LBL_GetErrState(), -1031) << "the short write";
    ASSERT_EQ(fake().writes.size(), 2u);
    EXPECT_EQ(fake().writes[1].bytes.size(), 10u);
}

}  // namespace
}  // namespace tavlen::test
