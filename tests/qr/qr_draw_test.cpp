// LBL_DrawBar2D_QREx on the fake platform: the three commands, the bitmap
// dot for dot, rotation and scaling, and every failure path.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qr/qr_symbol.h"
#include "qr/qr_draw.h"
#include "qr_test_support.h"
#include "transport/scoped.h"
#include "unit/core_fixture.h"

namespace tavlen::test {
namespace {

using qr::QrEncoder;
using qr::test::NewEncoder;

std::basic_string<tavlen_char16> W(const std::u16string& s) { return {s.begin(), s.end()}; }

using QrDraw = CoreTest;

// The bitmap that the call must send, computed dot by dot from the plain
// module matrix of QrEncodeText: module (x, y) moves as the rotation says,
// dot (X, Y) has the colour of module (X / k, Y / k).
std::string ExpectedBitmap(const QrEncoder& e, unsigned turns, int k) {
    const int n = e.moduleCount;
    std::vector<std::vector<std::uint8_t>> turned(n, std::vector<std::uint8_t>(n));
    for (int x = 0; x < n; ++x) {
        for (int y = 0; y < n; ++y) {
            int tx = x, ty = y;
            if (turns == 1) tx = n - 1 - y, ty = x;
            if (turns == 2) tx = n - 1 - x, ty = n - 1 - y;
            if (turns == 3) tx = y, ty = n - 1 - x;
            turned[tx][ty] = e.modules[x][y];
        }
    }
    const int width = n * k;
    const int rowBytes = (width + 7) / 8;
    std::string bitmap(static_cast<std::size_t>(rowBytes) * width, '\0');
    for (int y = 0; y < width; ++y)
        for (int x = 0; x < width; ++x)
            if (turned[x / k][y / k]) bitmap[y * rowBytes + x / 8] |= static_cast<char>(0x80 >> (x % 8));
    return bitmap;
}

// The packed bitmap against the dot-by-dot one, for symbols whose widths
// fall at and between byte and word edges and for module sizes on each side
// of the packer's whole-byte and accumulator paths; in a record that was
// zeroed and in one left full of other bytes, as the call's record is.
TEST(QrPackBitmap, MatchesDotByDotForWidthsAndSizes) {
    auto e = NewEncoder();
    for (const int fill : {0x00, 0xA5})
        for (const int version : {1, 2, 7, 10, 15, 27, 28, 40}) {
            std::memset(static_cast<void*>(e.get()), fill, sizeof *e);
            const std::string text(static_cast<std::size_t>(version) * 6, 'A');
            ASSERT_EQ(qr::QrEncodeText(*e, 0, version, 8, text.c_str()), 1);
            ASSERT_EQ(e->version, version);
            for (const int k : {1, 2, 3, 4, 5, 7, 8, 9, 13, 56, 57, 99}) {
                if (version > 2 && k > 13) continue;  // the same paths, only slower to check
                SCOPED_TRACE(testing::Message() << "version " << version << " size " << k << " fill " << fill);
                const auto side = static_cast<std::uint32_t>(e->moduleCount * k);
                Bitmap bitmap;
                ASSERT_TRUE(bitmap.Allocate(kProcessHeap, side, side));
                qr::PackBitmap(*e, k, bitmap);
                EXPECT_TRUE(std::string(reinterpret_cast<const char*>(bitmap.bits()), bitmap.size()) ==
                            ExpectedBitmap(*e, 0, k));
            }
        }
}

struct Commands {
    std::string del, header, bitmap, recall;
};

// Splits the writes of one successful call: delete, download header, the
// bitmap pieces, recall.
Commands Split() {
    const auto& w = fake::Fake().writes;
    Commands s;
    if (w.size() < 4) return s;
    s.del = w.front().bytes;
    s.header = w[1].bytes;
    for (std::size_t i = 2; i + 1 < w.size(); ++i) s.bitmap += w[i].bytes;
    s.recall = w.back().bytes;
    return s;
}

TEST_F(QrDraw, SendsDeleteDownloadRecallWithTheSymbol) {
    const struct {
        unsigned rotation, moduleSize;
        int k;
        const char* header;
        std::size_t bytes;
    } cases[] = {
        {0, 3, 3, "GD\"QR1\"8,63,", 504},        // one spare zero bit per row
        {0, 16, 16, "GD\"QR1\"42,336,", 14112},  // no spare bits
        {0, 0, 1, "GD\"QR1\"3,21,", 63},         // 0 counts as 1
        {0, 100, 1, "GD\"QR1\"3,21,", 63},       // above 99 counts as 1
        {0, 99, 99, "GD\"QR1\"260,2079,", 540540},
        {1, 2, 2, "GD\"QR1\"6,42,", 252},
        {2, 5, 5, "GD\"QR1\"14,105,", 1470},
        {3, 1, 1, "GD\"QR1\"3,21,", 63},
        {4, 1, 1, "GD\"QR1\"3,21,", 63},  // 4 counts as 0
        {0xFFFFFFFFu, 4, 4, "GD\"QR1\"11,84,", 924},
    };
    const auto name = W(u"QR1");
    const auto data = W(u"HELLO WORLD");
    auto reference = NewEncoder();
    ASSERT_EQ(qr::QrEncodeText(*reference, 2, 0, 8, "HELLO WORLD"), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "rotation " << c.rotation << " size " << c.moduleSize);
        ResetCore();
        OpenCapture();
        StoreEarlierCode();
        ASSERT_EQ(LBL_DrawBar2D_QREx(30, -40, c.rotation, c.moduleSize, 2, 0, 8, name.c_str(), data.c_str()), 0);
        EXPECT_EQ(LBL_GetErrState(), kEarlierCode);
        const Commands s = Split();
        EXPECT_EQ(s.del, "BK\"QR1\"\r\n");
        EXPECT_EQ(s.header, c.header);
        EXPECT_EQ(s.recall, "GC30,-40,\"QR1\"\r\n");
        ASSERT_EQ(s.bitmap.size(), c.bytes);
        EXPECT_TRUE(s.bitmap == ExpectedBitmap(*reference, c.rotation > 3 ? 0 : c.rotation, c.k));
        if (c.rotation == 0 || c.rotation > 3) {
            // The top left dot is the corner of the upper left finder pattern.
            EXPECT_EQ(static_cast<std::uint8_t>(s.bitmap[0]), c.k == 1 ? 0xFE : 0xFF);
        }
        ClosePort();
    }
}

// The encoder's record is kept with the open connection and reused: calls
// after others (larger symbols, other levels and turns, a text that did not
// encode) send exactly what each sends as the first call on a fresh port,
// the record is allocated once per connection, and nothing is left once
// the port closes.
TEST_F(QrDraw, KeptRecordGivesTheSameSymbolsAsAFreshOne) {
    struct Call {
        unsigned rotation, moduleSize;
        std::int32_t level, version;
        std::u16string data;
    };
    const std::u16string big(2000, u'7');
    const std::vector<Call> calls = {
        {0, 3, 1, 0, u"HELLO WORLD"},  {1, 2, 0, 40, big}, {0, 3, 1, 0, u"HELLO WORLD"},
        {3, 1, 3, 0, u"hello, world"}, {0, 1, 0, 1, big},  // too long for version 1: not encoded
        {2, 4, 2, 0, u"HELLO WORLD"},  {0, 2, 1, 0, u"x"},
    };
    const auto name = W(u"Q");
    auto draw = [&](const Call& c) {
        const auto data = W(c.data);
        return LBL_DrawBar2D_QREx(1, 2, c.rotation, c.moduleSize, c.level, c.version, 8, name.c_str(), data.c_str());
    };
    std::vector<std::pair<std::int32_t, std::string>> fresh;
    for (const Call& c : calls) {
        ResetCore();
        OpenCapture();
        const std::int32_t r = draw(c);
        std::string bytes;
        for (const auto& w : fake().writes) bytes += w.bytes;
        fresh.emplace_back(r, bytes);
        ClosePort();
    }
    ResetCore();
    OpenCapture();
    int firstAllocations = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "call " << i);
        fake().writes.clear();
        const int before = fake().allocations;
        EXPECT_EQ(draw(calls[i]), fresh[i].first);
        std::string bytes;
        for (const auto& w : fake().writes) bytes += w.bytes;
        EXPECT_TRUE(bytes == fresh[i].second);
        if (i == 0) firstAllocations = fake().allocations - before;
        if (i == 2) {
            EXPECT_EQ(fake().allocations - before, firstAllocations - 1);  // the same call, record kept
        }
    }
    ClosePort();
    EXPECT_EQ(fake().liveAllocations, 0);
}

TEST_F(QrDraw, HalfTurnMovesTheDarkModule) {
    // Version 2 (n = 25) at one dot per module: the dark module (8, n - 8)
    // ends at (n - 9, 7), and the finder corner at the bottom right.
    const auto name = W(u"R");
    const auto data = W(u"the quick brown fox");
    OpenCapture();
    ASSERT_EQ(LBL_DrawBar2D_QREx(0, 0, 2, 1, 1, 2, 3, name.c_str(), data.c_str()), 0);
    const Commands s = Split();
    const int n = 25, rowBytes = 4;
    ASSERT_EQ(s.bitmap.size(), static_cast<std::size_t>(rowBytes * n));
    auto dot = [&](int x, int y) {
        return (static_cast<std::uint8_t>(s.bitmap[y * rowBytes + x / 8]) >> (7 - x % 8)) & 1;
    };
    EXPECT_EQ(dot(n - 9, 7), 1);
    // The upper left finder is now the lower right one, its separator on
    // its left and above it.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(dot(n - 1 - i, n - 1), 1);
        EXPECT_EQ(dot(n - 1, n - 1 - i), 1);
        EXPECT_EQ(dot(n - 8, n - 1 - i), 0);
        EXPECT_EQ(dot(n - 1 - i, n - 8), 0);
    }
    // Spare bits of each row's last byte stay 0.
    for (int y = 0; y < n; ++y) EXPECT_EQ(static_cast<std::uint8_t>(s.bitmap[y * rowBytes + 3]) & 0x7F, 0);
}

TEST_F(QrDraw, KanjiBytesFromTheCodePageAreOneCharacter) {
    (fake::Fake().oemCodePage = 932);
    const auto name = W(u"K");
    const auto data = W(u"\u65e5\u672c");  // 93 FA 96 7B in code page 932
    OpenCapture();
    ASSERT_EQ(LBL_DrawBar2D_QREx(0, 0, 0, 1, 1, 0, 8, name.c_str(), data.c_str()), 0);
    (fake::Fake().oemCodePage = 0);
    auto reference = NewEncoder();
    ASSERT_EQ(qr::QrEncodeText(*reference, 1, 0, 8, "\x93\xFA\x96\x7B"), 1);
    ASSERT_EQ(reference->segmentCount, 1);
    EXPECT_EQ(reference->segmentModes[0], qr::ModeKanji);
    EXPECT_TRUE(Split().bitmap == ExpectedBitmap(*reference, 0, 1));
}

TEST_F(QrDraw, RefusalsSendNothing) {
    const auto name = W(u"Q");
    const auto data = W(u"123");
    const auto empty = W(u"");
    const auto longName = W(u"ABCDEFGHIJKLMNOPQ");
    std::u16string tooMuch(7090, u'9');
    const auto tooLong = W(tooMuch);
    const Refused cases[] = {
        {"empty data", [&] { return LBL_DrawBar2D_QREx(0, 0, 0, 1, 0, 0, 8, name.c_str(), empty.c_str()); }, -2033},
        {"null data", [&] { return LBL_DrawBar2D_QREx(0, 0, 0, 1, 0, 0, 8, name.c_str(), nullptr); }, -2033},
        {"too long for any version",
         [&] { return LBL_DrawBar2D_QREx(0, 0, 0, 1, 0, 0, 8, name.c_str(), tooLong.c_str()); }, -2033},
        {"too long for the version",
         [&] { return LBL_DrawBar2D_QREx(0, 0, 0, 1, 3, 1, 8, name.c_str(), W(std::u16string(40, u'a')).c_str()); },
         -2033},
        {"level 4", [&] { return LBL_DrawBar2D_QREx(0, 0, 0, 1, 4, 0, 8, name.c_str(), data.c_str()); }, -2033},
        {"level -1", [&] { return LBL_DrawBar2D_QREx(0, 0, 0, 1, -1, 0, 8, name.c_str(), data.c_str()); }, -2033},
        {"version 41", [&] { return LBL_DrawBar2D_QREx(0, 0, 0, 1, 0, 41, 8, name.c_str(), data.c_str()); }, -2033},
        {"version -1", [&] { return LBL_DrawBar2D_QREx(0, 0, 0, 1, 0, -1, 8, name.c_str(), data.c_str()); }, -2033},
        {"mask 9", [&] { return LBL_DrawBar2D_QREx(0, 0, 0, 1, 0, 0, 9, name.c_str(), data.c_str()); }, -2033},
        {"mask -1", [&] { return LBL_DrawBar2D_QREx(0, 0, 0, 1, 0, 0, -1, name.c_str(), data.c_str()); }, -2033},
        // The delete call refuses the name; nothing is downloaded.
        {"name too long", [&] { return LBL_DrawBar2D_QREx(0, 0, 0, 1, 0, 0, 8, longName.c_str(), data.c_str()); },
         -2062},
        {"empty name", [&] { return LBL_DrawBar2D_QREx(0, 0, 0, 1, 0, 0, 8, empty.c_str(), data.c_str()); }, -2062},
        {"null name", [&] { return LBL_DrawBar2D_QREx(0, 0, 0, 1, 0, 0, 8, nullptr, data.c_str()); }, -2062},
    };
    for (const Refused& c : cases) ExpectRefused(c);
    ResetCore();
    EXPECT_EQ(LBL_DrawBar2D_QREx(0, 0, 0, 1, 0, 0, 8, name.c_str(), data.c_str()), -3017);
    EXPECT_EQ(LBL_GetErrState(), -3017);
}

TEST_F(QrDraw, FailedGraphicsCallsGiveTheirCodes) {
    const auto name = W(u"Q");
    const auto data = W(u"123");
    using Kind = fake::WriteOutcome::Kind;
    const struct {
        const char* what;
        std::vector<fake::WriteOutcome> outcomes;
        int32_t code;
        std::size_t writes;
    } cases[] = {
        {"delete", {{Kind::kPartial, 1}}, -2063, 1},
        // A header cut short sends no bitmap after it.
        {"download header", {{Kind::kAll, 0}, {Kind::kPartial, 1}}, -2064, 2},
        {"download data", {{Kind::kAll, 0}, {Kind::kAll, 0}, {Kind::kPartial, 1}}, -2065, 3},
        {"recall", {{Kind::kAll, 0}, {Kind::kAll, 0}, {Kind::kAll, 0}, {Kind::kPartial, 1}}, -2067, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        OpenCapture();
        for (const auto& o : c.outcomes) fake().outcomes.push_back(o);
        EXPECT_EQ(LBL_DrawBar2D_QREx(0, 0, 0, 3, 0, 0, 8, name.c_str(), data.c_str()), c.code);
        EXPECT_EQ(LBL_GetErrState(), c.code);
        // No recall after a failed delete or download.
        EXPECT_EQ(fake().writes.size(), c.writes);
        ClosePort();
    }
}

TEST_F(QrDraw, EveryAllocationFailureIsReportedAndReleased) {
    const auto name = W(u"Q");
    const auto data = W(u"HELLO 123");
    // Count the allocations of one call, then fail each in turn.
    OpenCapture();
    const int before = fake().allocations;
    ASSERT_EQ(LBL_DrawBar2D_QREx(0, 0, 1, 2, 1, 0, 8, name.c_str(), data.c_str()), 0);
    const int used = fake().allocations - before;
    ASSERT_GE(used, 7);  // record, text, rotation copy, bitmap, three names
    ClosePort();
    for (int i = 1; i <= used; ++i) {
        SCOPED_TRACE(testing::Message() << "allocation " << i);
        ResetCore();
        OpenCapture();
        fake().faults.FailNth(fake::Op::kAllocate, fake().allocations + i);
        const int32_t r = LBL_DrawBar2D_QREx(0, 0, 1, 2, 1, 0, 8, name.c_str(), data.c_str());
        // The call's own buffers come first; then the names of the delete,
        // download and recall calls.
        const int32_t expected[] = {-2136, -2136, -2136, -2136, -2061, -2142, -2066};
        EXPECT_EQ(r, i <= 7 ? expected[i - 1] : r);
        EXPECT_EQ(LBL_GetErrState(), r);
        if (i <= 5) {
            EXPECT_TRUE(fake().writes.empty());
        }
        ClosePort();
        EXPECT_EQ(fake().liveAllocations, 0);
    }
}

}  // namespace
}  // namespace tavlen::test
