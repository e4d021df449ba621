// The built library's binary graphics and host-drawn QR calls against the
// capture file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/library.h"
#include "support/wide.h"

namespace tavlen::test {
namespace {

// The tests open the port, make graphics or QR calls, close the port and compare the capture file
// with the exact bytes expected. For QR calls ParseQr takes the capture apart into a QrCapture,
// whose dots are then checked one by one or by row. It leaves the bitmap empty when the framing
// around it is not as expected, so the tests assert the sizes before they look at a dot.
class GraphicsCapture : public LibraryTest {
protected:
};

// The explicit length is needed because the data holds zero bytes. It also holds a quote and CR LF
// pairs, which must pass through unchanged.
const std::string kBitmap16("\xFF\x00\x0D\x0A\x22\x80\x01\x7E\x00\x00\xAA\x55\x0D\x0A\xFE\x7F", 16);
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST_F(GraphicsCapture, BinaryGraphicsCommandsAreWrittenExactly) {
    const auto q1 = W(u"Q1");
    const auto n17 = W(u"ABCDEFGHIJKLMNOPQ");
    std::string big(2500000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
    ASSERT_EQ(lib->OpenPort(0), 0);
    EXPECT_EQ(lib->LBL_BinGraphicsList(), 0);
    EXPECT_EQ(lib->LBL_BinGraphicsDel(q1.c_str()), 0);
    EXPECT_EQ(lib->LBL_BinGraphicsDownload(q1.c_str(), 2, 8, Bytes(kBitmap16)), 0);
    EXPECT_EQ(lib->LBL_RecallBinGraphics(12, 34, q1.c_str()), 0);
    EXPECT_EQ(lib->LBL_DrawBinGraphics(100, 50, 2, 8, Bytes(kBitmap16)), 0);
    // A bitmap of no size may come with a null pointer; only the command's header is written.
    EXPECT_EQ(lib->LBL_DrawBinGraphics(0, 0, 0, 0, nullptr), 0);
    // Seventeen characters are too many for deleting and recalling, yet the download below takes
    // the same name. The refused calls add nothing to the capture.
    EXPECT_EQ(lib->LBL_BinGraphicsDel(n17.c_str()), -2062);
    EXPECT_EQ(lib->LBL_RecallBinGraphics(0, 0, n17.c_str()), -2068);
    EXPECT_EQ(lib->LBL_DrawBinGraphics(0, 0, -1, 8, Bytes(kBitmap16)), -2070);
    EXPECT_EQ(lib->LBL_GetErrState(), -2070);
    EXPECT_EQ(lib->LBL_BinGraphicsDownload(n17.c_str(), 2500, 1000, Bytes(big)), 0);
    lib->ClosePort();
    // EXPECT_TRUE keeps a failure from printing 2.5 million bytes. The binary data has no line end
    // after it: the next command follows at once.
    EXPECT_TRUE(Captured() == "BI\r\nBK\"Q1\"\r\nGD\"Q1\"2,8," + kBitmap16 + "GC12,34,\"Q1\"\r\nGW100,50,2,8" +
                                  kBitmap16 + "GW0,0,0,0" + "GD\"ABCDEFGHIJKLMNOPQ\"2500,1000," + big);
}

// The bitmap part of a capture made by one QREx call under the name "Q".
struct QrCapture {
    int rowBytes = 0;
    int rows = 0;
    std::string bitmap;
    // The leftmost dot is a byte's highest bit: x = 10 is in byte 1, shifted right by 5.
    // Coordinates are not checked against the size.
    bool dot(int x, int y) const {
        return (static_cast<std::uint8_t>(bitmap[static_cast<std::size_t>(y) * rowBytes + x / 8]) >> (7 - x % 8) & 1) !=
               0;
    }
};

QrCapture ParseQr(const std::string& all) {
    QrCapture q;
    const std::string del = "BK\"Q\"\r\n";
    if (all.compare(0, del.size(), del) != 0) return q;
    std::size_t at = del.size();
    if (std::sscanf(all.c_str() + at, "GD\"Q\"%d,%d,", &q.rowBytes, &q.rows) != 2) return q;
    // The bitmap starts after the second comma, the one that ends the row count. Later commas may
    // be picture data.
    at = all.find(',', all.find(',', at) + 1) + 1;
    const std::size_t size = static_cast<std::size_t>(q.rowBytes) * q.rows;
    q.bitmap = all.substr(at, size);
    // Exactly this command must follow; a byte too many or too few empties the bitmap.
    if (all.substr(at + size) != "GC5,6,\"Q\"\r\n") q.bitmap.clear();
    return q;
}

TEST_F(GraphicsCapture, QrSymbolIsStoredAndPlaced) {
    const auto name = W(u"Q");
    const auto data = W(u"HELLO WORLD");
    QrCapture turns[4];
    for (unsigned r = 0; r < 4; ++r) {
        ASSERT_EQ(lib->OpenPort(0), 0);
        ASSERT_EQ(lib->LBL_DrawBar2D_QREx(5, 6, r, 1, 2, 3, 8, name.c_str(), data.c_str()), 0);
        lib->ClosePort();
        turns[r] = ParseQr(Captured());
        ASSERT_EQ(turns[r].rows, 29) << r;  // version 3
        ASSERT_EQ(turns[r].rowBytes, 4);
        ASSERT_EQ(turns[r].bitmap.size(), 116u);
    }
    // Seven dark dots of the finder's top edge, then one light dot.
    EXPECT_EQ(static_cast<std::uint8_t>(turns[0].bitmap[0]), 0xFE);
    const int n = 29;
    for (int x = 0; x < n; ++x) {
        for (int y = 0; y < n; ++y) {
            // Each step is a quarter turn clockwise: the dot at (0,0) moves to (28,0), then
            // (28,28), then (0,28).
            EXPECT_EQ(turns[1].dot(n - 1 - y, x), turns[0].dot(x, y));
            EXPECT_EQ(turns[2].dot(n - 1 - x, n - 1 - y), turns[0].dot(x, y));
            EXPECT_EQ(turns[3].dot(y, n - 1 - x), turns[0].dot(x, y));
        }
    }

    // Version 1 at three dots per module: 63 x 63 dots, 8 bytes per row.
    ASSERT_EQ(lib->OpenPort(0), 0);
    // 21 modules x 3 dots = 63, which leaves one spare bit in 8 bytes.
    ASSERT_EQ(lib->LBL_DrawBar2D_QREx(5, 6, 0, 3, 1, 0, 8, name.c_str(), W(u"01234567").c_str()), 0);
    lib->ClosePort();
    const QrCapture v1 = ParseQr(Captured());
    EXPECT_EQ(v1.rowBytes, 8);
    EXPECT_EQ(v1.rows, 63);
    ASSERT_EQ(v1.bitmap.size(), 504u);
    EXPECT_EQ(static_cast<std::uint8_t>(v1.bitmap[0]), 0xFF);
    for (int y = 0; y < 63; ++y) EXPECT_EQ(v1.bitmap[y * 8 + 7] & 1, 0) << "spare bit of row " << y;
}

TEST_F(GraphicsCapture, QrRefusalsWriteNothing) {
    const auto name = W(u"Q");
    // Made before the port is opened, so this one reports the not-open code.
    EXPECT_EQ(lib->LBL_DrawBar2D_QREx(0, 0, 0, 1, 0, 0, 8, name.c_str(), W(u"1").c_str()), -3017);
    ASSERT_EQ(lib->OpenPort(0), 0);
    EXPECT_EQ(lib->LBL_DrawBar2D_QREx(0, 0, 0, 1, 0, 0, 8, name.c_str(), W(u"").c_str()), -2033);
    EXPECT_EQ(lib->LBL_DrawBar2D_QREx(0, 0, 0, 1, 0, 0, 8, W(u"ABCDEFGHIJKLMNOPQ").c_str(), W(u"1").c_str()), -2062);
    EXPECT_EQ(lib->LBL_GetErrState(), -2062);
    lib->ClosePort();
    EXPECT_EQ(Captured(), "");
}

// 7089 digits are the most a QR symbol can hold, which forces the largest version.
TEST_F(GraphicsCapture, Version40AtNinetyNineDotsPerModule) {
    // 177 modules x 99 dots = 17523 rows of 2191 bytes, about 38 MB.
    const std::u16string digits(7089, u'7');
    ASSERT_EQ(lib->OpenPort(0), 0);
    ASSERT_EQ(lib->LBL_DrawBar2D_QREx(5, 6, 0, 99, 0, 0, 8, W(u"Q").c_str(), W(digits).c_str()), 0);
    lib->ClosePort();
    const QrCapture q = ParseQr(Captured());
    ASSERT_EQ(q.rowBytes, 2191);
    ASSERT_EQ(q.rows, 17523);
    ASSERT_EQ(q.bitmap.size(), 2191u * 17523u);
    // The upper left finder: 7 x 99 dark dots from the corner, then light.
    EXPECT_EQ(q.bitmap.substr(0, 86), std::string(86, '\xFF'));
    // The 86 bytes above cover dots 0 to 687; the finder's edge ends at 692, as 7 x 99 = 693.
    EXPECT_TRUE(q.dot(692, 0));
    EXPECT_FALSE(q.dot(693, 0));
    // Rows 0 and 98 are the first and last of the same module row, so they must be equal.
    EXPECT_TRUE(q.bitmap.compare(0, 2191, q.bitmap, 98 * 2191, 2191) == 0);
    EXPECT_EQ(q.bitmap[2190] & 0x1F, 0);  // 17523 = 2190 x 8 + 3: five spare bits
}

}  // namespace
}  // namespace tavlen::test
