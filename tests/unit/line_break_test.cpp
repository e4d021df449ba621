// Text that would end its command line: a CR or LF in any text argument that
// goes into a quoted field or onto a command line is refused with the call's
// argument code, and nothing is sent. The calls made to send raw bytes keep
// them.
#include <string>

#include "core_fixture.h"
#include "support/wide.h"

namespace tavlen::test {
namespace {

using LineBreaks = CoreTest;

// The injection the refusal is about, and the bare forms of it.
const Text16 kInjected = W(u"A\"\r\nW1,999");
const Text16 kCr = W(u"A\rB");
const Text16 kLf = W(u"A\nB");
const Text16 kOk = W(u"OK");

TEST_F(LineBreaks, EveryTextFieldRefusesThem) {
    for (const Text16* bad : {&kInjected, &kCr, &kLf}) {
        const tavlen_char16* b = bad->c_str();
        const tavlen_char16* ok = kOk.c_str();
        const Refused cases[] = {
            {"DrawText", [&] { return LBL_DrawText(0, 0, 0, u'1', 1, 1, u'N', b); }, -2015},
            {"DrawTextEx quoted", [&] { return LBL_DrawTextEx(0, 0, 0, u'1', 1, 1, u'N', b, 0); }, -2017},
            {"DrawTextEx plain", [&] { return LBL_DrawTextEx(0, 0, 0, u'1', 1, 1, u'N', b, 1); }, -2017},
            {"DrawBarcode data", [&] { return LBL_DrawBarcode(0, 0, 0, ok, 2, 2, 50, u'B', b); }, -2026},
            {"DrawBarcode type", [&] { return LBL_DrawBarcode(0, 0, 0, b, 2, 2, 50, u'B', ok); }, -2026},
            {"DrawBarcodeEx plain", [&] { return LBL_DrawBarcodeEx(0, 0, 0, ok, 2, 2, 50, u'B', b, 1); }, -2028},
            {"DrawBarcodeEx type", [&] { return LBL_DrawBarcodeEx(0, 0, 0, b, 2, 2, 50, u'B', ok, 0); }, -2028},
            {"DataMatrix", [&] { return LBL_DrawBar2D_DATAMATRIX(0, 0, 0, 0, 0, 0, b); }, -2134},
            {"QR", [&] { return LBL_DrawBar2D_QR(0, 0, 0, 0, 0, 0, 0, 0, 0, b); }, -2135},
            {"MaxiCode", [&] { return LBL_DrawBar2D_MaxiCode(0, 0, 2, 0, b); }, -2137},
            {"Pdf417", [&] { return LBL_DrawBar2D_Pdf417(0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, b); }, -2037},
            {"HanXin", [&] { return LBL_DrawBar2D_HANXIN(0, 0, 0, 0, 0, 0, 0, 0, 0, b); }, -2139},
            {"FormDel", [&] { return LBL_FormDel(b); }, -2081},
            {"FormDownload", [&] { return LBL_FormDownload(b); }, -2084},
            {"ExecForm", [&] { return LBL_ExecForm(b); }, -2088},
            {"DefineCounter plain", [&] { return LBL_DefineCounter(1, 5, u'L', b, ok); }, -2093},
            {"DefineCounter prompt", [&] { return LBL_DefineCounter(1, 5, u'L', ok, b); }, -2093},
            {"DefineVariable", [&] { return LBL_DefineVariable(1, 5, u'L', b); }, -2096},
            {"RWRFIDLabel", [&] { return LBL_RWRFIDLabel(0, 0, 0, 0, 0, b); }, -2124},
            {"SetRFLabelPW", [&] { return LBL_SetRFLabelPWAndLockRFLabel(0, 0, b); }, -2126},
            {"PcxGraphicsDel", [&] { return LBL_PcxGraphicsDel(b); }, -2042},
            {"DrawPcxGraphics", [&] { return LBL_DrawPcxGraphics(0, 0, b); }, -2051},
            {"BinGraphicsDel", [&] { return LBL_BinGraphicsDel(b); }, -2062},
            {"RecallBinGraphics", [&] { return LBL_RecallBinGraphics(0, 0, b); }, -2068},
            {"BinGraphicsDownload",
             [&] {
                 static const uint8_t bits[2] = {0, 0};
                 return LBL_BinGraphicsDownload(b, 1, 2, bits);
             },
             -2142},
        };
        for (const Refused& c : cases) ExpectRefused(c);
    }
}

TEST_F(LineBreaks, EightBitFontNamesRefuseThem) {
    const Refused cases[] = {
        {"SetCharSets", [] { return LBL_SetCharSets(1, 'A', "X\r\nW1,999"); }, -2132},
        {"RenameDownloadFont LF", [] { return LBL_RenameDownloadFont(1, 'A', "X\nY"); }, -2133},
    };
    for (const Refused& c : cases) ExpectRefused(c);
}

// The PCX store checks the name after opening the file: the header never
// goes out under a name that would split it.
TEST_F(LineBreaks, StoredGraphicNamesRefuseThemBeforeTheHeader) {
    OpenCapture();
    fake().files[u"f.pcx"].content = "abc";
    EXPECT_EQ(LBL_PcxGraphicsDownload(kInjected.c_str(), W(u"f.pcx").c_str()), -2047);
    EXPECT_EQ(LBL_GetErrState(), -2047);
    // The graphic named after the path: a path may hold a LF, its name may not.
    fake().files[u"a\nb.pcx"].content = "abc";
    EXPECT_EQ(LBL_PrintPCX(0, 0, W(u"a\nb.pcx").c_str()), -2053);
    EXPECT_TRUE(fake().writes.empty()) << Sent();
}

// The raw calls and the text fields that do not reach a command line take
// CR and LF as they are.
TEST_F(LineBreaks, RawCallsKeepThem) {
    const Sends cases[] = {
        {"DownloadInitVar", [] { return LBL_DownloadInitVar(W(u"one\r\ntwo").c_str()); }, "one\r\ntwo\r\n"},
        {"DrawText without one", [] { return LBL_DrawText(1, 2, 0, 3, 1, 1, u'N', W(u"a\tb").c_str()); },
         "T1,2,0,3,1,1,N,\"a\tb\"\r\n"},
    };
    for (const Sends& c : cases) ExpectSends(c);
}

}  // namespace
}  // namespace tavlen::test
