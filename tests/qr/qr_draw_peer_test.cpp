// zxing-cpp reads the bitmap that LBL_DrawBar2D_QREx sends back to the text.
#include <cstdio>
#include <string>

#include "qr_peer_support.h"
#include "unit/core_fixture.h"

namespace tavlen::test {
namespace {

using QrDrawPeer = CoreTest;

// Draws symbols through LBL_DrawBar2D_QREx on the fake port, rebuilds the bitmap from the captured
// writes and has an independent reader decode it, for each rotation at three module sizes. The
// core is reset and the port reopened for every combination, so the capture holds the writes of
// one call only.
std::basic_string<tavlen_char16> W(const std::u16string& s) { return {s.begin(), s.end()}; }

TEST_F(QrDrawPeer, SentBitmapDecodesInEveryRotationAndSize) {
    const auto name = W(u"PEER");
    const struct {
        std::u16string text;
        std::string bytes;
        int level, version, mask;
    } inputs[] = {
        {u"HELLO WORLD 12345", "HELLO WORLD 12345", 1, 0, 8},
        {u"mixed Text, 0123456789 and MORE", "mixed Text, 0123456789 and MORE", 3, 8, 5},
    };
    for (const auto& in : inputs) {
        const auto data = W(in.text);
        for (unsigned rotation = 0; rotation < 4; ++rotation) {
            for (unsigned k : {1u, 3u, 16u}) {
                SCOPED_TRACE(testing::Message() << "rotation " << rotation << " size " << k);
                ResetCore();
                OpenCapture();
                ASSERT_EQ(
                    LBL_DrawBar2D_QREx(0, 0, rotation, k, in.level, in.version, in.mask, name.c_str(), data.c_str()),
                    0);
                const auto& w = fake().writes;
                // Delete command, download header, at least one bitmap piece and recall; the loop
                // below joins all that lies between header and recall.
                ASSERT_GE(w.size(), 4u);
                std::string bitmap;
                for (std::size_t i = 2; i + 1 < w.size(); ++i) bitmap += w[i].bytes;
                // Header GD"PEER"rowBytes,rows,
                int rowBytes = 0, rows = 0;
                ASSERT_EQ(std::sscanf(w[1].bytes.c_str(), "GD\"PEER\"%d,%d,", &rowBytes, &rows), 2);
                // Also keeps the dot lookup below within the string.
                ASSERT_EQ(bitmap.size(), static_cast<std::size_t>(rowBytes) * rows);
                auto dark = [&](int x, int y) {
                    // The leftmost dot is the top bit: x = 10 reads byte 1 shifted right by 5.
                    return (static_cast<std::uint8_t>(bitmap[y * rowBytes + x / 8]) >> (7 - x % 8) & 1) != 0;
                };
                // The symbol is square, so rows serves as the width too; rowBytes * 8 would count
                // the spare bits at the end of each row.
                const qr::test::Decoded d =
                    qr::test::DecodeDots(rows, rows, dark, 4 * static_cast<int>(k), k == 1 ? 3 : 1);
                ASSERT_TRUE(d.valid);
                EXPECT_EQ(d.bytes, in.bytes);
                ClosePort();
            }
        }
    }
}

}  // namespace
}  // namespace tavlen::test
