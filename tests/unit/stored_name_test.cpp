// Stored names (forms, PCX and binary graphics, host-drawn symbols, pictures)
// go between quotes, and in GD"name" the bitmap follows the closing quote at
// once: a quote inside a name would end the field early and make the bytes
// after it commands of their own. Every call that takes a stored name refuses
// one with a quote (as one with a CR or LF) with the code it gives a bad name,
// and sends nothing.
#include <string>

#include "core_fixture.h"
#include "support/bmp_files.h"
#include "support/wide.h"

namespace tavlen::test {
namespace {

using StoredNames = CoreTest;

// A 2 x 1 BMP, so that the conversion succeeds and only the name is left
// to refuse.
std::string SmallBmp() {
    BmpLayout layout;
    layout.width = 2;
    layout.height = 1;
    layout.colourCount = 0;
    return MakeBmp(layout, [](int, int) { return Rgb{0, 0, 0}; });
}

const std::uint8_t kBits[2] = {0xFF, 0x00};

// The injection that made the report: our own reader took GD"a"1,1," as a
// 1 x 1 graphic and the rest as commands.
const Text16 kInjected = W(u"a\"1,1,\"b");
const Text16 kQuote = W(u"\"");
const Text16 kEndsInQuote = W(u"logo\"");

TEST_F(StoredNames, EveryCallRefusesAQuote) {
    for (const Text16* bad : {&kInjected, &kQuote, &kEndsInQuote}) {
        const tavlen_char16* n = bad->c_str();
        const Refused cases[] = {
            {"FormDel", [&] { return LBL_FormDel(n); }, -2081},
            {"FormDownload", [&] { return LBL_FormDownload(n); }, -2084},
            {"ExecForm", [&] { return LBL_ExecForm(n); }, -2088},
            {"PcxGraphicsDel", [&] { return LBL_PcxGraphicsDel(n); }, -2042},
            {"PcxGraphicsDownload",
             [&] {
                 fake().files[u"f.pcx"].content = "abc";
                 return LBL_PcxGraphicsDownload(n, TX("f.pcx"));
             },
             -2047},
            {"DrawPcxGraphics", [&] { return LBL_DrawPcxGraphics(0, 0, n); }, -2051},
            {"BmpGraphicsDownload",
             [&] {
                 fake().files[u"b.bmp"].content = SmallBmp();
                 return LBL_BmpGraphicsDownload(n, TX("b.bmp"), 0);
             },
             -2057},
            {"BinGraphicsDel", [&] { return LBL_BinGraphicsDel(n); }, -2062},
            {"BinGraphicsDownload", [&] { return LBL_BinGraphicsDownload(n, 1, 2, kBits); }, -2142},
            {"RecallBinGraphics", [&] { return LBL_RecallBinGraphics(0, 0, n); }, -2068},
            {"DrawBar2D_QREx", [&] { return LBL_DrawBar2D_QREx(0, 0, 0, 1, 0, 0, 8, n, TX("data")); }, -2062},
            {"ImageDownload", [&] { return LBL_ImageDownload(n, TX("p.png"), 0, 0, 0, 0); }, -4203},
            {"PixelsDownload", [&] { return LBL_PixelsDownload(n, kBits, 2, 1, 2, 1, 0, 0, 0, 128); }, -4203},
            {"DrawTextTrueTypeW",
             [&] { return LBL_DrawTextTrueTypeW(0, 0, -24, 0, TX("Face"), 1, 0, 0, 0, 0, n, TX("Hello")); }, -2047},
        };
        for (const Refused& c : cases) ExpectRefused(c);
    }
}

// LBL_PrintPCX names the graphic after the path: a path may hold a quote,
// the name made of it may not.
TEST_F(StoredNames, PrintPcxRefusesAPathWhoseNameWouldHoldAQuote) {
    ExpectRefused({"PrintPCX",
                   [&] {
                       fake().files[u"a\"b.pcx"].content = "abc";
                       return LBL_PrintPCX(0, 0, TX("a\"b.pcx"));
                   },
                   -2053});
}

// What stays allowed: every other printable byte, commas and apostrophes
// included, up to 16 bytes.
TEST_F(StoredNames, OtherPunctuationIsSentAsItIs) {
    const Text16 name = W(u"a,b'c;d\\e f!#%&*");
    ASSERT_EQ(name.size(), 16u);
    const Sends cases[] = {
        {"BinGraphicsDel", [&] { return LBL_BinGraphicsDel(name.c_str()); }, "BK\"a,b'c;d\\e f!#%&*\"\r\n"},
        {"FormDownload", [&] { return LBL_FormDownload(name.c_str()); }, "FS\"a,b'c;d\\e f!#%&*\"\r\n"},
    };
    for (const Sends& c : cases) ExpectSends(c);
    OpenCapture();
    ASSERT_EQ(LBL_BinGraphicsDownload(name.c_str(), 1, 2, kBits), 0);
    EXPECT_EQ(Sent(), std::string("GD\"a,b'c;d\\e f!#%&*\"1,2,\xFF\x00", 26));
}

}  // namespace
}  // namespace tavlen::test
