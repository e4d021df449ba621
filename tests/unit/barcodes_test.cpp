/*
 * Checks, byte for byte, the commands that the linear and two-dimensional barcode calls send, and
 * the codes they return when an argument, an allocation, the buffer or the connection stands in
 * the way. Most tests are tables: a row pairs a lambda making one call with the bytes or code
 * expected, and the loop at the end hands the row to a shared check. The rest drive the calls
 * directly and read the fake's list of writes, which grows through a test, so a count that stays
 * put shows that a refused call sent nothing. They open the capture port first, since a closed
 * port is reported before the arguments are looked at.
 */
#include <string>

#include "content_fixture.h"

namespace tavlen::test {
namespace {

using Barcodes = ContentTest;

const std::string kQ = "\"";

TEST_F(Barcodes, LinearBarcodes) {
    // The linear limit is 97 bytes of data field with the quotes counted in. Quoted data therefore
    // fits up to 95 bytes (95 + 2 = 97), while data that BarcodeEx sends plain may use all 97.
    const Text16 x95 = Repeat(95, u'7');
    const Text16 x97 = Repeat(97, u'7');
    // The last argument of BarcodeEx picks the form: 0 puts quotes around the data, and other
    // values, here 1 and 5, send it bare. A quote inside the data goes out as it is, without an
    // escape, and the accented letter becomes the single byte 0x82. Position, size and code type
    // are passed on untested, so negative numbers appear in the command unchanged.
    const Sends cases[] = {
        {"quoted", [] { return LBL_DrawBarcode(10, 20, 0, TX("3"), 2, 4, 50, u'B', TX("12345")); },
         "B10,20,0,3,2,4,50,B,\"12345\"\r\n"},
        {"code type converted, numbers untested",
         [] { return LBL_DrawBarcode(-1, 0, 3, TX("E30"), -2, 0, -50, u'N', TX("A\"\u00e9")); },
         "B-1,0,3,E30,-2,0,-50,N,\"A\"\x82\"\r\n"},
        {"empty data", [] { return LBL_DrawBarcode(1, 1, 1, TX("1"), 1, 1, 1, u'N', TX("")); },
         "B1,1,1,1,1,1,1,N,\"\"\r\n"},
        {"95 bytes fit", [&] { return LBL_DrawBarcode(1, 1, 2, TX("1"), 1, 1, 1, u'N', x95.c_str()); },
         "B1,1,2,1,1,1,1,N,\"" + std::string(95, '7') + "\"\r\n"},
        {"Ex plain", [] { return LBL_DrawBarcodeEx(10, 20, 0, TX("3"), 2, 4, 50, u'B', TX("12345"), 1); },
         "B10,20,0,3,2,4,50,B,12345\r\n"},
        {"Ex quoted", [] { return LBL_DrawBarcodeEx(10, 20, 0, TX("3"), 2, 4, 50, u'N', TX("12345"), 0); },
         "B10,20,0,3,2,4,50,N,\"12345\"\r\n"},
        {"Ex plain empty", [] { return LBL_DrawBarcodeEx(0, 0, 0, TX("1A"), 0, 0, 0, u'N', TX(""), 5); },
         "B0,0,0,1A,0,0,0,N,\r\n"},
        {"Ex plain 97 bytes fit", [&] { return LBL_DrawBarcodeEx(0, 0, 0, TX("1"), 0, 0, 0, u'N', x97.c_str(), 1); },
         "B0,0,0,1,0,0,0,N," + std::string(97, '7') + "\r\n"},
    };
    for (const Sends& c : cases) ExpectSends(c);
}

TEST_F(Barcodes, TwoDimensionalSymbols) {
    // This is the longest Pdf417 text that is accepted; one unit more is refused in the test of
    // refused arguments.
    const Text16 pdf2710 = Repeat(2710, u'p');
    // Except for Pdf417, these calls replace an out-of-range option instead of refusing it, and
    // the replacement is a fixed default, not the nearest bound. DataMatrix keeps o from 0 to 3
    // and m from 1 to 9, so m 10 becomes 1 and not 9. QR falls back to r1 and to 0 for its other
    // options; MaxiCode falls back to 2 and 0. Han Xin falls back to o0, r30, m6, g3 and s3, yet a
    // 0 given by the caller stays 0. Positions and sizes are not adjusted.
    const Sends cases[] = {
        // Data Matrix, QR and Han Xin close their data with two quotes.
        {"DataMatrix", [] { return LBL_DrawBar2D_DATAMATRIX(10, 20, 0, 0, 0, 1, TX("ABC")); },
         "b10,20,DX,0,0,o0,m1,\"ABC\"\"\r\n"},
        {"DataMatrix clamps", [] { return LBL_DrawBar2D_DATAMATRIX(1, 2, -3, 4, -1, 0, TX("x")); },
         "b1,2,DX,-3,4,o0,m1,\"x\"\"\r\n"},
        {"DataMatrix m 10, o 4", [] { return LBL_DrawBar2D_DATAMATRIX(1, 2, 3, 4, 4, 10, TX("x")); },
         "b1,2,DX,3,4,o0,m1,\"x\"\"\r\n"},
        {"DataMatrix kept", [] { return LBL_DrawBar2D_DATAMATRIX(1, 2, 3, 4, 3, 9, TX("x")); },
         "b1,2,DX,3,4,o3,m9,\"x\"\"\r\n"},
        {"DataMatrix m -1", [] { return LBL_DrawBar2D_DATAMATRIX(1, 2, 3, 4, 0, -1, TX("x")); },
         "b1,2,DX,3,4,o0,m1,\"x\"\"\r\n"},
        {"DataMatrix empty", [] { return LBL_DrawBar2D_DATAMATRIX(1, 2, 3, 4, 0, 1, TX("")); },
         "b1,2,DX,3,4,o0,m1,\"\"\"\r\n"},
        {"QR", [] { return LBL_DrawBar2D_QR(10, 20, 1, 2, 3, 99, 4, 3, 8, TX("a\"b")); },
         "b10,20,QR,1,2,o3,r99,m4,g3,s8,\"a\"b\"\"\r\n"},
        {"QR clamps", [] { return LBL_DrawBar2D_QR(10, 20, 1, 2, 4, 0, 5, 4, 9, TX("x")); },
         "b10,20,QR,1,2,o0,r1,m0,g0,s0,\"x\"\"\r\n"},
        {"QR r 100, negatives", [] { return LBL_DrawBar2D_QR(0, 0, 0, 0, -1, 100, -1, -1, -1, TX("x")); },
         "b0,0,QR,0,0,o0,r1,m0,g0,s0,\"x\"\"\r\n"},
        {"QR r -1", [] { return LBL_DrawBar2D_QR(0, 0, 0, 0, 0, -1, 0, 0, 0, TX("x")); },
         "b0,0,QR,0,0,o0,r1,m0,g0,s0,\"x\"\"\r\n"},
        {"QR empty", [] { return LBL_DrawBar2D_QR(0, 0, 0, 0, 0, 1, 0, 0, 0, TX("")); },
         "b0,0,QR,0,0,o0,r1,m0,g0,s0,\"\"\"\r\n"},
        {"MaxiCode", [] { return LBL_DrawBar2D_MaxiCode(10, 20, 2, 0, TX("ABC")); }, "b10,20,M,2,0,ABC\"\r\n"},
        {"MaxiCode 1 and 2", [] { return LBL_DrawBar2D_MaxiCode(10, 20, 1, 2, TX("x")); }, "b10,20,M,2,0,x\"\r\n"},
        {"MaxiCode 5 and 1", [] { return LBL_DrawBar2D_MaxiCode(10, 20, 5, 1, TX("x")); }, "b10,20,M,2,1,x\"\r\n"},
        {"MaxiCode 4, -1", [] { return LBL_DrawBar2D_MaxiCode(10, 20, 4, -1, TX("x")); }, "b10,20,M,4,0,x\"\r\n"},
        {"MaxiCode -1", [] { return LBL_DrawBar2D_MaxiCode(10, 20, -1, 0, TX("")); }, "b10,20,M,2,0,\"\r\n"},
        {"Pdf417", [] { return LBL_DrawBar2D_Pdf417(10, 20, 400, 300, 8, 1, 8, 99, -5, -6, 1, 3, TX("DATA")); },
         "b10,20,P,400,300,s8,c1,x8,y99,r-5,l-6,t1,o3,\"DATA\"\r\n"},
        {"Pdf417 lowest", [] { return LBL_DrawBar2D_Pdf417(0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, TX("")); },
         "b0,0,P,0,0,s0,c0,x0,y4,r0,l0,t0,o0,\"\"\r\n"},
        {"Pdf417 2710 units", [&] { return LBL_DrawBar2D_Pdf417(0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, pdf2710.c_str()); },
         "b0,0,P,0,0,s0,c0,x0,y4,r0,l0,t0,o0,\"" + std::string(2710, 'p') + "\"\r\n"},
        // Han Xin takes o, r, m, g, s and writes m, o, r, g, s.
        {"HanXin", [] { return LBL_DrawBar2D_HANXIN(10, 20, 1, 2, 3, 30, 6, 3, 3, TX("x")); },
         "b10,20,HX,1,2,m6,o3,r30,g3,s3,\"x\"\"\r\n"},
        {"HanXin order", [] { return LBL_DrawBar2D_HANXIN(10, 20, 1, 2, 1, 2, 3, 0, 1, TX("x")); },
         "b10,20,HX,1,2,m3,o1,r2,g0,s1,\"x\"\"\r\n"},
        {"HanXin clamps", [] { return LBL_DrawBar2D_HANXIN(10, 20, 1, 2, 4, 31, 7, 4, 4, TX("x")); },
         "b10,20,HX,1,2,m6,o0,r30,g3,s3,\"x\"\"\r\n"},
        {"HanXin zeros stay", [] { return LBL_DrawBar2D_HANXIN(0, 0, 0, 0, 0, 0, 0, 0, 0, TX("")); },
         "b0,0,HX,0,0,m0,o0,r0,g0,s0,\"\"\"\r\n"},
        {"HanXin negatives", [] { return LBL_DrawBar2D_HANXIN(0, 0, 0, 0, -1, -1, -1, -1, -1, TX("x")); },
         "b0,0,HX,0,0,m6,o0,r30,g3,s3,\"x\"\"\r\n"},
    };
    for (const Sends& c : cases) ExpectSends(c);
}

TEST_F(Barcodes, RefusedArgumentsSendNothing) {
    // Each text is one byte past what its form allows: 96 bytes and two quotes make 98, and so do
    // 98 plain bytes, against a limit of 97.
    const Text16 x96 = Repeat(96, u'7');
    const Text16 x98 = Repeat(98, u'7');
    const Text16 pdf2711 = Repeat(2711, u'p');
    // Gives the options that Pdf417 checks and fixes the rest at accepted values, so a row can
    // spoil exactly one of them. The rows pass 4 for y because y starts at 4; a 0 there would be
    // refused by itself and hide the option under test.
    auto pdf = [](int32_t s, int32_t c, int32_t x, int32_t y, int32_t t, int32_t o) {
        return LBL_DrawBar2D_Pdf417(0, 0, 0, 0, s, c, x, y, 0, 0, t, o, TX("x"));
    };
    // A row departs from an accepted call in one argument only, so the code can be traced to that
    // argument. The text flag is case-sensitive: B and N are taken, b is not. Pdf417 belongs here
    // because it refuses bad options where the other two-dimensional calls replace them; its
    // accepted ranges end at s 8, c 1, x 8, y 99, t 1 and o 3.
    const Refused cases[] = {
        {"textFlag b", [] { return LBL_DrawBarcode(0, 0, 0, TX("3"), 1, 1, 1, u'b', TX("1")); }, -2026},
        {"rotation 4", [] { return LBL_DrawBarcode(0, 0, 4, TX("3"), 1, 1, 1, u'N', TX("1")); }, -2026},
        {"rotation -1", [] { return LBL_DrawBarcode(0, 0, -1, TX("3"), 1, 1, 1, u'N', TX("1")); }, -2026},
        {"null data", [] { return LBL_DrawBarcode(0, 0, 0, TX("3"), 1, 1, 1, u'N', nullptr); }, -2026},
        {"null code type", [] { return LBL_DrawBarcode(0, 0, 0, nullptr, 1, 1, 1, u'N', TX("1")); }, -2026},
        {"96 bytes", [&] { return LBL_DrawBarcode(0, 0, 0, TX("3"), 1, 1, 1, u'N', x96.c_str()); }, -2026},
        {"Ex textFlag b", [] { return LBL_DrawBarcodeEx(0, 0, 0, TX("3"), 1, 1, 1, u'b', TX("1"), 1); }, -2028},
        {"Ex rotation 4", [] { return LBL_DrawBarcodeEx(0, 0, 4, TX("3"), 1, 1, 1, u'N', TX("1"), 1); }, -2028},
        {"Ex null data", [] { return LBL_DrawBarcodeEx(0, 0, 0, TX("3"), 1, 1, 1, u'N', nullptr, 1); }, -2028},
        {"Ex null code type", [] { return LBL_DrawBarcodeEx(0, 0, 0, nullptr, 1, 1, 1, u'N', TX("1"), 0); }, -2028},
        {"Ex quoted 96 bytes", [&] { return LBL_DrawBarcodeEx(0, 0, 0, TX("3"), 1, 1, 1, u'N', x96.c_str(), 0); },
         -2028},
        {"Ex plain 98 bytes", [&] { return LBL_DrawBarcodeEx(0, 0, 0, TX("3"), 1, 1, 1, u'N', x98.c_str(), 1); },
         -2028},
        {"Pdf417 c 2", [&] { return pdf(0, 2, 0, 4, 0, 0); }, -2037},
        {"Pdf417 c -1", [&] { return pdf(0, -1, 0, 4, 0, 0); }, -2037},
        {"Pdf417 o 4", [&] { return pdf(0, 0, 0, 4, 0, 4); }, -2037},
        {"Pdf417 o -1", [&] { return pdf(0, 0, 0, 4, 0, -1); }, -2037},
        {"Pdf417 x 9", [&] { return pdf(0, 0, 9, 4, 0, 0); }, -2037},
        {"Pdf417 x -1", [&] { return pdf(0, 0, -1, 4, 0, 0); }, -2037},
        {"Pdf417 y 3", [&] { return pdf(0, 0, 0, 3, 0, 0); }, -2037},
        {"Pdf417 y 100", [&] { return pdf(0, 0, 0, 100, 0, 0); }, -2037},
        {"Pdf417 s 9", [&] { return pdf(9, 0, 0, 4, 0, 0); }, -2037},
        {"Pdf417 s -1", [&] { return pdf(-1, 0, 0, 4, 0, 0); }, -2037},
        {"Pdf417 t 2", [&] { return pdf(0, 0, 0, 4, 2, 0); }, -2037},
        {"Pdf417 missing data", [] { return LBL_DrawBar2D_Pdf417(0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, nullptr); },
         -2037},
        {"Pdf417 2711 units", [&] { return LBL_DrawBar2D_Pdf417(0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, pdf2711.c_str()); },
         -2037},
        // A null data pointer of the clamping calls: their only code besides
        // the transmit codes is the memory code.
        {"DataMatrix null data", [] { return LBL_DrawBar2D_DATAMATRIX(0, 0, 0, 0, 0, 1, nullptr); }, -2134},
        {"QR null data", [] { return LBL_DrawBar2D_QR(0, 0, 0, 0, 0, 1, 0, 0, 0, nullptr); }, -2135},
        {"MaxiCode null data", [] { return LBL_DrawBar2D_MaxiCode(0, 0, 2, 0, nullptr); }, -2137},
        {"HanXin null data", [] { return LBL_DrawBar2D_HANXIN(0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr); }, -2139},
    };
    for (const Refused& c : cases) ExpectRefused(c);
}

TEST_F(Barcodes, NoMemoryForTheData) {
    // The arguments are all acceptable, so only the failed allocation can cause the refusal. The
    // linear calls answer with the same code as for a bad argument, whereas Pdf417 has a separate
    // one: -2138 here against -2037 for its options.
    const Refused cases[] = {
        {"Barcode", [] { return LBL_DrawBarcode(0, 0, 0, TX("3"), 1, 1, 1, u'N', TX("1")); }, -2026},
        {"BarcodeEx", [] { return LBL_DrawBarcodeEx(0, 0, 0, TX("3"), 1, 1, 1, u'N', TX("1"), 1); }, -2028},
        {"DataMatrix", [] { return LBL_DrawBar2D_DATAMATRIX(0, 0, 0, 0, 0, 1, TX("x")); }, -2134},
        {"QR", [] { return LBL_DrawBar2D_QR(0, 0, 0, 0, 0, 1, 0, 0, 0, TX("x")); }, -2135},
        {"MaxiCode", [] { return LBL_DrawBar2D_MaxiCode(0, 0, 2, 0, TX("x")); }, -2137},
        {"Pdf417", [] { return LBL_DrawBar2D_Pdf417(0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, TX("x")); }, -2138},
        {"HanXin", [] { return LBL_DrawBar2D_HANXIN(0, 0, 0, 0, 0, 0, 0, 0, 0, TX("x")); }, -2139},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        // Nothing in the loop switches the fault off again, so each pass begins with a reset. The
        // fault is set only after the port is open, which aims it at the drawing call and not at
        // the setup.
        ResetCore();
        OpenCapture();
        fake().faults.FailAlways(fake::Op::kAllocate, true);
        EXPECT_EQ(c.call(), c.code);
        EXPECT_EQ(LBL_GetErrState(), c.code);
        EXPECT_TRUE(fake().writes.empty());
        ClosePort();
    }
    // The linear calls convert two texts; the second failing is refused too.
    ResetCore();
    OpenCapture();
    // The number counts allocations from the start, so those already made are added. With 5 made
    // so far, number 6, the first of this call, succeeds and number 7 fails.
    fake().faults.FailNth(fake::Op::kAllocate, fake().allocations + 2);
    EXPECT_EQ(LBL_DrawBarcode(0, 0, 0, TX("3"), 1, 1, 1, u'N', TX("1")), -2026);
    EXPECT_TRUE(fake().writes.empty());
}

// 2D data is limited only by the command buffer: data that fills it is
// refused with the memory code, never cut.
TEST_F(Barcodes, DataBeyondTheCommandBufferIsRefused) {
    const std::string header = "b0,0,QR,0,0,o0,r1,m0,g0,s0,\"";
    // Besides the header, 4 bytes are set aside for the two closing quotes and CR LF, and 1 byte
    // of the buffer stays free. The header has 28 characters, so the data may take the buffer size
    // less 33, and the whole command is then the buffer size less 1.
    const std::size_t fits = kCommandBufferSize - 1 - header.size() - 4;
    OpenCapture();
    const Text16 largest = Repeat(fits, u'q');
    EXPECT_EQ(LBL_DrawBar2D_QR(0, 0, 0, 0, 0, 1, 0, 0, 0, largest.c_str()), 0);
    // An assertion that stops the test is needed here, because the next line indexes the first
    // write.
    ASSERT_EQ(fake().writes.size(), 1u);
    EXPECT_EQ(fake().writes[0].bytes.size(), kCommandBufferSize - 1);
    const Text16 tooLong = Repeat(fits + 1, u'q');
    EXPECT_EQ(LBL_DrawBar2D_QR(0, 0, 0, 0, 0, 1, 0, 0, 0, tooLong.c_str()), -2135);
    // Data as long as the whole buffer cannot fit behind any header, so the other calls need no
    // sums of their own.
    const Text16 whole = Repeat(kCommandBufferSize, u'q');
    EXPECT_EQ(LBL_DrawBar2D_DATAMATRIX(0, 0, 0, 0, 0, 1, whole.c_str()), -2134);
    EXPECT_EQ(LBL_DrawBar2D_MaxiCode(0, 0, 0, 0, whole.c_str()), -2137);
    EXPECT_EQ(LBL_DrawBar2D_HANXIN(0, 0, 0, 0, 0, 0, 0, 0, 0, whole.c_str()), -2139);
    // Still the one write of the accepted call: none of the four refusals sent a shortened
    // command.
    EXPECT_EQ(fake().writes.size(), 1u);
}

TEST_F(Barcodes, DoubleByteCodePage) {
    OpenCapture();
    (fake::Fake().oemCodePage = 932);
    EXPECT_EQ(LBL_DrawBar2D_QR(0, 0, 0, 0, 0, 1, 0, 0, 0, TX("\u65e5\u672cA")), 0);
    // The limit applies to converted bytes, not characters. Forty-seven characters of two bytes
    // and one digit make 95 bytes and fit, although they are 48 characters; 48 two-byte characters
    // make 96 and are refused.
    const Text16 fits = Repeat(47, 0x3042) + TX("1");
    EXPECT_EQ(LBL_DrawBarcode(0, 0, 0, TX("3"), 1, 1, 1, u'N', fits.c_str()), 0);
    EXPECT_EQ(LBL_DrawBarcode(0, 0, 0, TX("3"), 1, 1, 1, u'N', Repeat(48, 0x3042).c_str()), -2026);
    ASSERT_EQ(fake().writes.size(), 2u);
    // The literal is split before the A because a hex escape takes in every hex digit that
    // follows, so A would otherwise become part of the escape for 0x7b.
    EXPECT_EQ(fake().writes[0].bytes,
              "b0,0,QR,0,0,o0,r1,m0,g0,s0,\"\x93\xfa\x96\x7b"
              "A\"\"\r\n");
    // In code page 932 the character 0x3042 is the byte pair 82 A0, so the expected data is that
    // pair 47 times, followed by the digit.
    std::string hiragana;
    for (int i = 0; i < 47; ++i) hiragana += "\x82\xa0";
    EXPECT_EQ(fake().writes[1].bytes, "B0,0,0,3,1,1,1,N,\"" + hiragana + "1\"\r\n");
}

TEST_F(Barcodes, NotOpenAndSendFailedCodes) {
    // The second lambda passes arguments that would be refused on an open port, or null data where
    // the call has no refusal for options. With the port closed the not-open code must still win,
    // which pins the order of the checks. The last two numbers are the not-open code and the
    // send-failed code; the latter differs from the refusal code, as with -2025 and -2026 for
    // Barcode.
    const Codes cases[] = {
        {"Barcode", [] { return LBL_DrawBarcode(0, 0, 0, TX("3"), 1, 1, 1, u'N', TX("1")); },
         [] { return LBL_DrawBarcode(0, 0, 9, nullptr, 1, 1, 1, u'x', nullptr); }, -3013, -2025},
        {"BarcodeEx", [] { return LBL_DrawBarcodeEx(0, 0, 0, TX("3"), 1, 1, 1, u'N', TX("1"), 1); },
         [] { return LBL_DrawBarcodeEx(0, 0, 9, nullptr, 1, 1, 1, u'x', nullptr, 1); }, -3014, -2027},
        {"DataMatrix", [] { return LBL_DrawBar2D_DATAMATRIX(0, 0, 0, 0, 0, 1, TX("x")); },
         [] { return LBL_DrawBar2D_DATAMATRIX(0, 0, 0, 0, 0, 1, nullptr); }, -3015, -2029},
        {"QR", [] { return LBL_DrawBar2D_QR(0, 0, 0, 0, 0, 1, 0, 0, 0, TX("x")); },
         [] { return LBL_DrawBar2D_QR(0, 0, 0, 0, 0, 1, 0, 0, 0, nullptr); }, -3016, -2031},
        {"MaxiCode", [] { return LBL_DrawBar2D_MaxiCode(0, 0, 2, 0, TX("x")); },
         [] { return LBL_DrawBar2D_MaxiCode(0, 0, 2, 0, nullptr); }, -3018, -2034},
        {"Pdf417", [] { return LBL_DrawBar2D_Pdf417(0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, TX("x")); },
         [] { return LBL_DrawBar2D_Pdf417(0, 0, 0, 0, 9, 9, 9, 0, 0, 0, 9, 9, nullptr); }, -3019, -2036},
        {"HanXin", [] { return LBL_DrawBar2D_HANXIN(0, 0, 0, 0, 0, 0, 0, 0, 0, TX("x")); },
         [] { return LBL_DrawBar2D_HANXIN(0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr); }, -3020, -2038},
    };
    for (const Codes& c : cases) ExpectCodes(c);
}

}  // namespace
}  // namespace tavlen::test
