// Binary graphics calls: exact bytes, pieces, name rules, header and data
// failures, refused sizes.
#include <functional>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "support/wide.h"

namespace tavlen::test {
namespace {

using BinGraphics = CoreTest;

// 16 bytes that hold a NUL, CR LF and a quote, which must go out untouched.
const std::string kBitmap16("\xFF\x00\x0D\x0A\x22\x80\x01\x7E\x00\x00\xAA\x55\x0D\x0A\xFE\x7F", 16);
// Gives the type the calls take without copying. The pointer belongs to the string, so the string
// must outlive the call and stay unchanged meanwhile.
const auto* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Copies the recorded bytes with one element for each write, in order. Comparing whole lists
// therefore also checks where one write ends and the next begins, which joined bytes would hide.
std::vector<std::string> WriteList() {
    std::vector<std::string> out;
    for (const fake::Write& w : fake::Fake().writes) out.push_back(w.bytes);
    return out;
}

TEST_F(BinGraphics, EachCallSendsItsCommand) {
    const auto q1 = W(u"Q1");
    const auto logo = W(u"LOGO");
    // The lambdas capture the names by reference and pass pointers into them, so the names are
    // declared before the table and outlive it. In the bitmap rows the two sizes multiply to the
    // byte count: 2 x 8 and 16 x 1 both give the 16 bytes of the sample. A product of 0 makes a
    // null bitmap acceptable.
    const struct {
        const char* what;
        std::function<int32_t()> call;
        std::vector<std::string> writes;
    } cases[] = {
        {"list", [] { return LBL_BinGraphicsList(); }, {"BI\r\n"}},
        {"delete", [&] { return LBL_BinGraphicsDel(q1.c_str()); }, {"BK\"Q1\"\r\n"}},
        {"recall", [&] { return LBL_RecallBinGraphics(10, -20, logo.c_str()); }, {"GC10,-20,\"LOGO\"\r\n"}},
        // Header with no CR LF, then the bitmap as one more write.
        {"download",
         [&] { return LBL_BinGraphicsDownload(q1.c_str(), 2, 8, Bytes(kBitmap16)); },
         {"GD\"Q1\"2,8,", kBitmap16}},
        {"draw", [] { return LBL_DrawBinGraphics(100, 50, 2, 8, Bytes(kBitmap16)); }, {"GW100,50,2,8", kBitmap16}},
        {"draw at negative position",
         [] { return LBL_DrawBinGraphics(-1, -2, 16, 1, Bytes(kBitmap16)); },
         {"GW-1,-2,16,1", kBitmap16}},
        // An empty bitmap: the header and one empty piece.
        {"empty download", [&] { return LBL_BinGraphicsDownload(q1.c_str(), 0, 8, nullptr); }, {"GD\"Q1\"0,8,", ""}},
        {"empty draw", [] { return LBL_DrawBinGraphics(1, 2, 5, 0, nullptr); }, {"GW1,2,5,0", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        OpenCapture();
        // A code is stored beforehand to show that a successful call returns 0 but leaves the
        // stored code alone, neither clearing nor replacing it.
        StoreEarlierCode();
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(LBL_GetErrState(), kEarlierCode);
        EXPECT_EQ(WriteList(), c.writes);
        ClosePort();
    }
}

TEST_F(BinGraphics, LargeBitmapGoesOutInPiecesOfTheBufferSize) {
    std::string bitmap(2500000, '\0');
    // The second term keeps the pieces distinguishable. The product alone repeats every 256 bytes,
    // and 1024000 is a multiple of 256, so the first two pieces would be identical and a swap
    // would go unnoticed. With i / 7 added, the first piece starts with byte 0 and the second with
    // 109.
    for (std::size_t i = 0; i < bitmap.size(); ++i) bitmap[i] = static_cast<char>(i * 131 + i / 7);
    const auto name = W(u"BIG");
    for (int draw = 0; draw < 2; ++draw) {
        SCOPED_TRACE(draw ? "draw" : "download");
        ResetCore();
        OpenCapture();
        const int32_t r = draw ? LBL_DrawBinGraphics(0, 0, 2500, 1000, Bytes(bitmap))
                               : LBL_BinGraphicsDownload(name.c_str(), 2500, 1000, Bytes(bitmap));
        EXPECT_EQ(r, 0);
        const auto writes = WriteList();
        // One header and three pieces: 2500 x 1000 is 2500000 bytes, and two full pieces of
        // 1024000 leave 452000.
        ASSERT_EQ(writes.size(), 4u);
        EXPECT_EQ(writes[0], draw ? "GW0,0,2500,1000" : "GD\"BIG\"2500,1000,");
        EXPECT_EQ(writes[1].size(), 1024000u);
        EXPECT_EQ(writes[2].size(), 1024000u);
        EXPECT_EQ(writes[3].size(), 452000u);
        // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of binary data.
        EXPECT_TRUE(writes[1] + writes[2] + writes[3] == bitmap);
        ClosePort();
    }
}

TEST_F(BinGraphics, NameRules) {
    const auto n16 = W(u"ABCDEFGHIJKLMNOP");
    const auto n17 = W(u"ABCDEFGHIJKLMNOPQ");
    const auto empty = W(u"");
    OpenCapture();
    // 16 bytes are taken by all three calls, 17 only by the download.
    EXPECT_EQ(LBL_BinGraphicsDel(n16.c_str()), 0);
    EXPECT_EQ(LBL_RecallBinGraphics(1, 2, n16.c_str()), 0);
    EXPECT_EQ(LBL_BinGraphicsDel(n17.c_str()), -2062);
    EXPECT_EQ(LBL_GetErrState(), -2062);
    EXPECT_EQ(LBL_RecallBinGraphics(1, 2, n17.c_str()), -2068);
    EXPECT_EQ(LBL_GetErrState(), -2068);
    // An empty name gets the same code as one that is too long, so these two calls accept 1 to 16
    // bytes.
    EXPECT_EQ(LBL_BinGraphicsDel(empty.c_str()), -2062);
    EXPECT_EQ(LBL_RecallBinGraphics(1, 2, empty.c_str()), -2068);
    EXPECT_EQ(WriteList(), (std::vector<std::string>{"BK\"ABCDEFGHIJKLMNOP\"\r\n", "GC1,2,\"ABCDEFGHIJKLMNOP\"\r\n"}));
    // Emptied so that the next comparison sees the download alone, without the two commands
    // already checked.
    fake().writes.clear();
    EXPECT_EQ(LBL_BinGraphicsDownload(n17.c_str(), 2, 8, Bytes(kBitmap16)), 0);
    EXPECT_EQ(WriteList(), (std::vector<std::string>{"GD\"ABCDEFGHIJKLMNOPQ\"2,8,", kBitmap16}));
}

TEST_F(BinGraphics, NameLengthCountsConvertedBytes) {
    OpenCapture();
    (fake::Fake().oemCodePage = 932);
    // Nine characters of two bytes each: 18 bytes, too long.
    const auto nine = W(u"\u3042\u3044\u3046\u3048\u304a\u304b\u304d\u304f\u3051");
    // Eight characters of two bytes are exactly the 16 allowed. Nine characters would pass if
    // characters were counted, so the pair shows that the length is taken after conversion.
    const auto eight = W(u"\u3042\u3044\u3046\u3048\u304a\u304b\u304d\u304f");
    EXPECT_EQ(LBL_BinGraphicsDel(nine.c_str()), -2062);
    EXPECT_EQ(LBL_BinGraphicsDel(eight.c_str()), 0);
    ASSERT_EQ(fake().writes.size(), 1u);
    EXPECT_EQ(fake().writes[0].bytes, "BK\"\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x82\xa9\x82\xab\x82\xad\"\r\n");
    (fake::Fake().oemCodePage = 0);
}

TEST_F(BinGraphics, NullNamesAndMissingMemoryAreRefused) {
    const auto q1 = W(u"Q1");
    OpenCapture();
    EXPECT_EQ(LBL_BinGraphicsDel(nullptr), -2062);
    EXPECT_EQ(LBL_RecallBinGraphics(0, 0, nullptr), -2068);
    EXPECT_EQ(LBL_BinGraphicsDownload(nullptr, 2, 8, Bytes(kBitmap16)), -2142);
    // With allocations failing, delete and recall return a code different from the one for a null
    // name, but download answers -2142 in both cases.
    fake().faults.FailAlways(fake::Op::kAllocate, true);
    EXPECT_EQ(LBL_BinGraphicsDel(q1.c_str()), -2061);
    EXPECT_EQ(LBL_RecallBinGraphics(0, 0, q1.c_str()), -2066);
    EXPECT_EQ(LBL_BinGraphicsDownload(q1.c_str(), 2, 8, Bytes(kBitmap16)), -2142);
    EXPECT_EQ(LBL_GetErrState(), -2142);
    fake().faults.FailAlways(fake::Op::kAllocate, false);
    EXPECT_TRUE(fake().writes.empty());
}

TEST_F(BinGraphics, SizesThatCannotBeSentAreRefused) {
    const auto q1 = W(u"Q1");
    // Each size must be checked by itself, as the product can look harmless: -2 x -8 is 16, the
    // true length of the sample, and -1 x 0 is 0. The product also needs more than 32 bits: 65536
    // x 65536 would wrap to 0 and pass for an empty bitmap, and 46341 x 46341 is 2147488281, which
    // is 4634 past the signed limit.
    const struct {
        int32_t rowBytes, rows;
        const uint8_t* bitmap;
    } cases[] = {
        {-1, 8, Bytes(kBitmap16)},
        {2, -8, Bytes(kBitmap16)},
        {-2, -8, Bytes(kBitmap16)},
        {-1, 0, Bytes(kBitmap16)},
        {65536, 65536, Bytes(kBitmap16)},  // 2^32: beyond the 32-bit range
        {46341, 46341, Bytes(kBitmap16)},  // just past 2^31 - 1
        {2, 8, nullptr},                   // bytes announced, none given
    };
    OpenCapture();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rowBytes << " x " << c.rows);
        // The codes are those used when sending the bitmap fails, not those of the header, even
        // though no header has gone out.
        EXPECT_EQ(LBL_BinGraphicsDownload(q1.c_str(), c.rowBytes, c.rows, c.bitmap), -2065);
        EXPECT_EQ(LBL_DrawBinGraphics(0, 0, c.rowBytes, c.rows, c.bitmap), -2070);
        EXPECT_EQ(LBL_GetErrState(), -2070);
    }
    EXPECT_TRUE(fake().writes.empty());
}

TEST_F(BinGraphics, HeaderTooLongForTheBufferSendsNothing) {
    OpenCapture();
    const std::basic_string<tavlen_char16> name(1024000, static_cast<tavlen_char16>('N'));
    EXPECT_EQ(LBL_BinGraphicsDownload(name.c_str(), 2, 8, Bytes(kBitmap16)), -2064);
    EXPECT_TRUE(fake().writes.empty());
    // The longest name that still fits: the header and its NUL fill the buffer.
    const std::basic_string<tavlen_char16> longest(1024000 - 1 - 8, static_cast<tavlen_char16>('N'));
    // The fixed part of this header, GD with two quotes and then 2,8, with its comma, is 8 bytes.
    // A name of 1023991 therefore gives 1023999 bytes, and the NUL fills the last place.
    EXPECT_EQ(LBL_BinGraphicsDownload(longest.c_str(), 2, 8, Bytes(kBitmap16)), 0);
    ASSERT_EQ(fake().writes.size(), 2u);
    EXPECT_EQ(fake().writes[0].bytes.size(), 1024000u - 1);
}

// A header that does not go out ends the call before the bitmap: the bitmap
// alone would be read as commands. Once any byte of the header went out, the
// printer is reading a bitmap, so a failure from there on ends the
// connection too; a header that sent nothing keeps it.
TEST_F(BinGraphics, FailuresSendNothingMoreAndEndTheConnectionOnceBytesWentOut) {
    const auto q1 = W(u"Q1");
    using Kind = fake::WriteOutcome::Kind;
    // Large enough for three pieces, so a failure can be placed on the header, on the first piece
    // or on a later one.
    const std::string big(2500000, 'x');
    // The outcomes are used up by successive writes, the header's first. The write that fails is
    // counted too, so a failure on the first piece makes two writes.
    struct Case {
        const char* what;
        std::vector<fake::WriteOutcome> outcomes;
        bool header;         // the header's code, else the data code
        std::size_t writes;  // writes made
        bool kept;           // the connection stays open
    };
    // Two rows have a write that takes 0 bytes and end differently: on the header nothing has
    // reached the printer and the connection is kept, but on the first piece the header is already
    // out and the connection ends.
    const Case cases[] = {
        {"header cut short", {{Kind::kPartial, 3}}, true, 1, false},
        {"header not sent at all", {{Kind::kPartial, 0}}, true, 1, true},
        {"header without a write event", {{Kind::kNoEvent, 0}}, true, 0, true},
        {"first piece fails", {{Kind::kAll, 0}, {Kind::kPartial, 0}}, false, 2, false},
        {"piece fails after the first", {{Kind::kAll, 0}, {Kind::kAll, 0}, {Kind::kPartial, 10}}, false, 3, false},
    };
    for (int draw = 0; draw < 2; ++draw) {
        const int32_t header = draw ? -2069 : -2064;
        const int32_t data = draw ? -2070 : -2065;
        const int32_t notOpen = draw ? -3031 : -3029;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (draw ? "draw: " : "download: ") << c.what);
            ResetCore();
            OpenCapture();
            for (const auto& o : c.outcomes) fake().outcomes.push_back(o);
            const int32_t r = draw ? LBL_DrawBinGraphics(100, 50, 2500, 1000, Bytes(big))
                                   : LBL_BinGraphicsDownload(q1.c_str(), 2500, 1000, Bytes(big));
            EXPECT_EQ(r, c.header ? header : data);
            EXPECT_EQ(LBL_GetErrState(), r);
            ExpectStoredCodeHasMeaning();
            EXPECT_EQ(fake().writes.size(), c.writes);
            // Only the row that fails on the second piece gets this far; there the first piece
            // must have gone out at full size.
            if (c.writes > 2) {
                EXPECT_EQ(fake().writes[1].bytes.size(), 1024000u);
            }
            EXPECT_EQ(ConnectionIsOpen(), c.kept);
            if (!c.kept) {
                // Ending the connection inside the failed call must also release its memory,
                // before ClosePort is called here.
                EXPECT_EQ(fake().liveAllocations, 0);
                // A valid small bitmap is tried on the ended connection. It must get the not-open
                // code and add no write, or its bytes could be taken for the rest of the broken
                // bitmap.
                const int32_t again = draw ? LBL_DrawBinGraphics(0, 0, 2, 8, Bytes(kBitmap16))
                                           : LBL_BinGraphicsDownload(q1.c_str(), 2, 8, Bytes(kBitmap16));
                EXPECT_EQ(again, notOpen);
                EXPECT_EQ(fake().writes.size(), c.writes);
            }
            ClosePort();
        }
    }
}

TEST_F(BinGraphics, NotOpenAndSendFailedCodes) {
    const auto q1 = W(u"Q1");
    // Not open is tested before the arguments.
    const Codes cases[] = {
        {"list", [] { return LBL_BinGraphicsList(); }, nullptr, -3027, -2060},
        {"delete", [&] { return LBL_BinGraphicsDel(q1.c_str()); }, [] { return LBL_BinGraphicsDel(nullptr); }, -3028,
         -2063},
        {"download", [&] { return LBL_BinGraphicsDownload(q1.c_str(), 2, 8, Bytes(kBitmap16)); },
         [] { return LBL_BinGraphicsDownload(nullptr, -1, -1, nullptr); }, -3029, -2064},
        {"recall", [&] { return LBL_RecallBinGraphics(0, 0, q1.c_str()); },
         [] { return LBL_RecallBinGraphics(0, 0, nullptr); }, -3030, -2067},
        {"draw", [] { return LBL_DrawBinGraphics(0, 0, 2, 8, Bytes(kBitmap16)); },
         [] { return LBL_DrawBinGraphics(0, 0, -1, -1, nullptr); }, -3031, -2069},
    };
    // For download and draw the send-failed code is the header's, as the header is the first write
    // to fail. The list call takes no arguments, so it has no second lambda.
    for (const Codes& c : cases) ExpectCodes(c);
}

}  // namespace
}  // namespace tavlen::test
