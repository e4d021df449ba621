#include <cstring>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "support/wide.h"

namespace tavlen::test {
namespace {

using Kind = fake::WriteOutcome::Kind;
constexpr std::uint64_t kPiece = 1024000;

// The caller's path type from a char16_t literal (wchar_t on Windows).

class SendFile : public CoreTest {
protected:
    // A file of `size` bytes holding every byte value, zero bytes included.
    static std::string Binary(std::size_t size) {
        std::string s(size, '\0');
        for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
        return s;
    }
    fake::FakeFile& AddFile(const std::u16string& path, std::string content) {
        fake::FakeFile& f = fake().files[path];
        f.content = std::move(content);
        return f;
    }
    std::vector<std::size_t> WriteSizes() const {
        std::vector<std::size_t> sizes;
        for (const fake::Write& w : fake::Fake().writes) sizes.push_back(w.bytes.size());
        return sizes;
    }
};

TEST_F(SendFile, SendsTheFileUnchangedInPiecesOfTheBufferSize) {
    const struct {
        std::size_t size;
        std::vector<std::size_t> pieces;
        std::uint32_t longestRead;  // 0: as much as asked
    } cases[] = {
        {1, {1}, 0},
        {1023999, {1023999}, 0},
        {1024000, {1024000}, 0},
        {1024001, {1024000, 1}, 0},
        {2500000, {1024000, 1024000, 452000}, 0},
        // Reads that come back short still fill whole pieces.
        {2500000, {1024000, 1024000, 452000}, 65536},
        {3072000, {1024000, 1024000, 1024000}, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, reads of at most " << c.longestRead);
        ResetCore();
        OpenCapture();
        StoreEarlierCode();
        const std::string content = Binary(c.size);
        AddFile(u"label.prn", content);
        fake().faults.ShortCount(fake::Op::kReadFile, c.longestRead);
        const int allocationsBefore = fake().allocations;
        EXPECT_EQ(LBL_SendFile(W(u"label.prn").c_str()), 0);
        EXPECT_EQ(LBL_GetErrState(), kEarlierCode);
        EXPECT_EQ(WriteSizes(), c.pieces);
        EXPECT_TRUE(Sent() == content) << "the bytes sent differ from the file";
        EXPECT_FALSE(fake().files[u"label.prn"].open);
        // Every byte is read once, in file order, straight into the command
        // buffer at its place in the piece; nothing else is allocated.
        std::uint64_t next = 0;
        ASSERT_EQ(fake().blocks.size(), 1u);
        ASSERT_EQ(fake().blocks[0].second, kCommandBufferSize);
        const auto* buffer = static_cast<const std::uint8_t*>(fake().blocks[0].first);
        for (const fake::FileRead& r : fake().reads) {
            EXPECT_EQ(r.offset, next);
            EXPECT_EQ(r.into, buffer + next % kPiece);
            EXPECT_LE(next % kPiece + r.capacity, kPiece);
            next += r.count;
        }
        EXPECT_EQ(next, c.size);
        EXPECT_EQ(fake().allocations, allocationsBefore);
        ClosePort();
    }
}

TEST_F(SendFile, EmptyFileSendsNothingAndSucceeds) {
    OpenCapture();
    StoreEarlierCode();
    AddFile(u"empty.prn", "");
    EXPECT_EQ(LBL_SendFile(W(u"empty.prn").c_str()), 0);
    EXPECT_EQ(LBL_GetErrState(), kEarlierCode);
    EXPECT_TRUE(fake().writes.empty());
    EXPECT_FALSE(fake().files[u"empty.prn"].open);
}

TEST_F(SendFile, RefusalsSendNothing) {
    const struct {
        const char* what;
        const char16_t* path;
        bool pathMemory;
        bool failSize;
        int32_t code;
    } cases[] = {
        {"missing file", u"missing.prn", false, false, -2101},
        {"null path", nullptr, false, false, -2010},
        {"no memory for the path", u"label.prn", true, false, -2010},
        {"size cannot be had", u"label.prn", false, true, -2061},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        OpenCapture();
        AddFile(u"label.prn", "abc");
        fake().faults.FailAlways(fake::Op::kFileSize, c.failSize);
        fake().faults.FailAlways(fake::Op::kReadPathMemory, c.pathMemory);
        const auto path = W(c.path != nullptr ? c.path : u"");
        EXPECT_EQ(LBL_SendFile(c.path != nullptr ? path.c_str() : nullptr), c.code);
        EXPECT_EQ(LBL_GetErrState(), c.code);
        EXPECT_TRUE(fake().writes.empty());
        EXPECT_FALSE(fake().files[u"label.prn"].open);
        ClosePort();
    }
    ResetCore();
    AddFile(u"label.prn", "abc");
    EXPECT_EQ(LBL_SendFile(W(u"label.prn").c_str()), -3048);
    EXPECT_EQ(LBL_GetErrState(), -3048);
    EXPECT_FALSE(fake().files[u"label.prn"].open);
}

// A read that fails, or a file that ends before the size taken at the start,
// ends the call with the read-error code; the pieces before it stay sent and
// nothing follows. A file that grows is sent at its size at the start.
TEST_F(SendFile, FileThatChangesOrFailsWhileBeingRead) {
    const std::string content = Binary(2500000);
    const struct {
        const char* what;
        std::uint64_t failReadsFrom;
        int shrinkAfterReads;
        std::uint64_t shrinkTo;
        int32_t code;
        std::size_t bytesSent;
    } cases[] = {
        {"read error in the second piece", 1500000, -1, 0, -2061, kPiece},
        {"read error at the second piece", kPiece, -1, 0, -2061, kPiece},
        {"read error at once", 0, -1, 0, -2061, 0},
        {"shrinks inside the second piece", UINT64_MAX, 1, 1100000, -2061, kPiece},
        {"shrinks to the end of the first piece", UINT64_MAX, 1, kPiece, -2061, kPiece},
        {"shrinks to nothing", UINT64_MAX, 1, 0, -2061, kPiece},
        {"grows", UINT64_MAX, 1, 4000000, 0, 2500000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        OpenCapture();
        fake::FakeFile& f = AddFile(u"label.prn", content);
        fake().faults.FailFromByte(fake::Op::kReadFile, c.failReadsFrom);
        if (c.shrinkAfterReads >= 0) {
            fake().faults.AfterNth(fake::Op::kReadFile, c.shrinkAfterReads, [&f, &c] { f.Resize(c.shrinkTo); });
        }
        EXPECT_EQ(LBL_SendFile(W(u"label.prn").c_str()), c.code);
        EXPECT_EQ(LBL_GetErrState(), c.code);
        EXPECT_TRUE(Sent() == content.substr(0, c.bytesSent));
        if (c.code != 0) {
            for (const fake::Write& w : fake().writes) EXPECT_EQ(w.bytes.size(), kPiece);
        }
        EXPECT_FALSE(f.open);
        ClosePort();
    }
}

TEST_F(SendFile, TransmitFailurePartWayStopsReadingAndSending) {
    OpenCapture();
    const std::string content = Binary(2500000);
    AddFile(u"label.prn", content);
    fake().outcomes.push_back({Kind::kAll, 0});
    fake().outcomes.push_back({Kind::kPartial, 1000});
    EXPECT_EQ(LBL_SendFile(W(u"label.prn").c_str()), -2102);
    EXPECT_EQ(LBL_GetErrState(), -2102);
    ASSERT_EQ(fake().writes.size(), 2u);
    EXPECT_TRUE(Sent() == content.substr(0, kPiece + 1000));
    EXPECT_EQ(fake().reads.size(), 2u) << "nothing is read after the failed piece";
    EXPECT_FALSE(fake().files[u"label.prn"].open);

    // The printer holds a cut file: the connection ends, and the next call
    // finds nothing open instead of sending into the cut.
    EXPECT_EQ(fake().OpenPortHandle(), platform::kInvalidHandle);
    EXPECT_EQ(LBL_FeedMedia(), -3057);
    EXPECT_EQ(fake().writes.size(), 2u);
}

// Offsets are 64-bit: files beyond 2 GiB and 4 GiB go out whole, each piece
// read at its own offset. The fake file stamps each read with its offset.
TEST_F(SendFile, FilesBeyondTwoAndFourGibibytesGoOutWhole) {
    for (const std::uint64_t size : {2147483648ull + 1500000, 5000000000ull}) {
        SCOPED_TRACE(size);
        ResetCore();
        OpenCapture();
        fake().files[u"big.prn"].virtualSize = size;
        std::uint64_t sent = 0;
        std::uint64_t pieces = 0;
        std::uint64_t misplaced = 0;
        fake().onWrite = [&](const void* data, std::uint32_t length) {
            std::uint64_t stamp = 0;
            std::memcpy(&stamp, data, 8);
            if (stamp != sent || (length != kPiece && sent + length != size)) ++misplaced;
            sent += length;
            ++pieces;
        };
        EXPECT_EQ(LBL_SendFile(W(u"big.prn").c_str()), 0);
        EXPECT_EQ(sent, size);
        EXPECT_EQ(pieces, (size + kPiece - 1) / kPiece);
        EXPECT_EQ(misplaced, 0u);
        EXPECT_EQ(fake().reads.size(), pieces);
        ClosePort();
    }
}

// Over a network connection the file goes from the file to the socket by the
// system's own path where it has one (sendfile), or is read into the
// command buffer and sent (the reference). Both give the same codes, keep or
// end the connection alike and send the same pieces; where the file fails
// part-way through a piece, the system's path has sent the part of it
// that could be read, and the connection ends either way.
TEST_F(SendFile, OverTheNetworkTheSystemPathSendsWhatTheReadPathSends) {
    const std::string content = Binary(2500000);
    using SendKind = fake::SendOutcome::Kind;
    const struct {
        const char* what;
        std::size_t size;
        std::uint64_t failReadsFrom;
        std::uint64_t shrinkTo;  // after the first read; UINT64_MAX: never
        std::vector<fake::SendOutcome> sends;
        bool stopAtSecondPiece;
        int32_t code;
        bool ends;
        std::size_t sentByReads, sentBySystem;
    } cases[] = {
        {"one byte", 1, UINT64_MAX, UINT64_MAX, {}, false, 0, false, 1, 1},
        {"one whole piece", kPiece, UINT64_MAX, UINT64_MAX, {}, false, 0, false, kPiece, kPiece},
        {"three pieces", 2500000, UINT64_MAX, UINT64_MAX, {}, false, 0, false, 2500000, 2500000},
        {"the socket takes a little at a time",
         2500000,
         UINT64_MAX,
         UINT64_MAX,
         {{SendKind::kStall, 70000, 5}, {SendKind::kStall, 1, 5}, {SendKind::kStall, 999999, 5}},
         false,
         0,
         false,
         2500000,
         2500000},
        {"read error at once", 2500000, 0, UINT64_MAX, {}, false, -2061, false, 0, 0},
        {"read error in the second piece", 2500000, 1500000, UINT64_MAX, {}, false, -2061, true, kPiece, 1500000},
        {"shrinks inside the second piece", 2500000, UINT64_MAX, 1100000, {}, false, -2061, true, kPiece, 1100000},
        {"the connection breaks in the second piece",
         2500000,
         UINT64_MAX,
         UINT64_MAX,
         {{SendKind::kAll, 0, 0}, {SendKind::kFail, 1000, 0}},
         false,
         -2102,
         true,
         kPiece + 1000,
         kPiece + 1000},
        {"the callback stops it after the first piece",
         2500000,
         UINT64_MAX,
         UINT64_MAX,
         {},
         true,
         -4303,
         false,
         kPiece,
         kPiece},
    };
    for (const auto& c : cases) {
        for (const bool system : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (system ? ", system path" : ", read path"));
            ResetCore();
            fake().sendBufferBytes = 1 << 20;
            ASSERT_EQ(LBL_Connect(W(u"10.0.0.20").c_str(), 9100), 0);
            fake().fileSendPath = system;
            fake::FakeFile& f = AddFile(u"label.prn", content.substr(0, c.size));
            fake().faults.FailFromByte(fake::Op::kReadFile, c.failReadsFrom);
            if (c.shrinkTo != UINT64_MAX) {
                fake().faults.AfterNth(fake::Op::kReadFile, 1, [&f, &c] { f.Resize(c.shrinkTo); });
            }
            for (const fake::SendOutcome& o : c.sends) fake().sendOutcomes.push_back(o);
            auto stop = [](std::uint64_t sent, std::uint64_t, void*) -> int32_t { return sent >= kPiece ? 1 : 0; };
            const int32_t r = c.stopAtSecondPiece ? LBL_SendFileProgress(W(u"label.prn").c_str(), stop, nullptr)
                                                  : LBL_SendFile(W(u"label.prn").c_str());
            EXPECT_EQ(r, c.code);
            EXPECT_EQ(LBL_GetErrState(), c.code);
            const std::size_t sent = system ? c.sentBySystem : c.sentByReads;
            EXPECT_TRUE(fake().SocketSent() == content.substr(0, sent))
                << fake().SocketSent().size() << " bytes sent, " << sent << " expected";
            EXPECT_EQ(fake().fileSends > 0, system && c.failReadsFrom != 0);
            EXPECT_FALSE(f.open);
            EXPECT_EQ(LBL_FeedMedia() == -3057, c.ends) << "the connection ends only when a piece was cut";
            LBL_CloseConnect();
        }
    }
}

}  // namespace
}  // namespace tavlen::test
