// The built library's text, barcode, 2D symbol, line and box calls against
// the capture file, including the OEM code page conversion of the system
// they run on. CTest starts this program with LC_ALL=C, so the code page is
// 437 unless a test forces another through TAVLEN_OEMCP.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/library.h"
#include "support/wide.h"

namespace tavlen::test {
namespace {

// Drives a loaded library's drawing calls and compares the bytes they leave in a capture file with
// literals written out in full, so a changed separator, quote or number shows as a failed
// comparison. Most tests build their inputs first, then hand a lambda to Capture, which opens the
// port, runs the lambda, closes the port and returns the file's bytes. The code page comes from
// environment variables that belong to the whole process, so each test starts with the override
// cleared and sets what it needs before the calls that depend on it.
class Content : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // Cleared here as well as in TearDown, so a value inherited from the environment that
        // started the program cannot decide the expected bytes.
        SetEnv("TAVLEN_OEMCP", nullptr);
    }
    void TearDown() override {
        LibraryTest::TearDown();
        // Runs after a failed test too, so a forced code page does not reach the next test in the
        // same process.
        SetEnv("TAVLEN_OEMCP", nullptr);
    }
    // Runs `calls` on a fresh capture file and returns what it received.
    std::string Capture(const std::function<void()>& calls) {
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning
        // void and this one returns the bytes. The open must also start the file empty: tests that
        // call Capture repeatedly compare each result as if nothing had been written before.
        EXPECT_EQ(lib->OpenPort(0), 0);
        calls();
        // Closes before the file is read, so the comparison sees the finished output and the next
        // Capture can open the port again.
        lib->ClosePort();
        return ReadFile(dir.path() / "PBuffi.txt");
    }
};

// Uses a library instance of its own rather than `lib`, and no port is opened on it, so every row
// of the table meets the unconnected state.
TEST_F(Content, FreshLibraryGivesEveryCallItsNotOpenCode) {
    const FreshLibrary fresh(dir.path());
    ASSERT_NE(fresh.get(), nullptr);
    const Library& l = *fresh.get();
    const struct {
        const char* what;
        // std::function gives the lambdas, each of a different type, one common type for the
        // array. Nothing is called until the loop below runs.
        std::function<int32_t()> call;
        int32_t notOpen;
    } cases[] = {
        // Arguments that would also be refused: the connection test comes first.
        {"DrawText", [&] { return l.LBL_DrawText(0, 0, 9, 0, 0, 0, u'x', nullptr); }, -3010},
        {"DrawTextEx", [&] { return l.LBL_DrawTextEx(0, 0, 9, 0, 0, 0, u'x', nullptr, 1); }, -3011},
        {"SoftFontList", [&] { return l.LBL_SoftFontList(); }, -3037},
        {"SoftFontDel", [&] { return l.LBL_SoftFontDel(u'a'); }, -3038},
        {"SetFontGap", [&] { return l.LBL_SetFontGap(500); }, -3067},
        {"SetCharSets", [&] { return l.LBL_SetCharSets(1, 'A', nullptr); }, -3069},
        {"RenameDownloadFont", [&] { return l.LBL_RenameDownloadFont(1, 'A', nullptr); }, -3070},
        {"DrawBarcode", [&] { return l.LBL_DrawBarcode(0, 0, 9, nullptr, 0, 0, 0, u'x', nullptr); }, -3013},
        {"DrawBarcodeEx", [&] { return l.LBL_DrawBarcodeEx(0, 0, 9, nullptr, 0, 0, 0, u'x', nullptr, 0); }, -3014},
        {"DATAMATRIX", [&] { return l.LBL_DrawBar2D_DATAMATRIX(0, 0, 0, 0, 0, 0, nullptr); }, -3015},
        {"QR", [&] { return l.LBL_DrawBar2D_QR(0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr); }, -3016},
        {"MaxiCode", [&] { return l.LBL_DrawBar2D_MaxiCode(0, 0, 0, 0, nullptr); }, -3018},
        {"Pdf417", [&] { return l.LBL_DrawBar2D_Pdf417(0, 0, 0, 0, 9, 9, 9, 0, 0, 0, 9, 9, nullptr); }, -3019},
        {"HANXIN", [&] { return l.LBL_DrawBar2D_HANXIN(0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr); }, -3020},
        {"DrawRectangle", [&] { return l.LBL_DrawRectangle(0, 0, 0, 0, 0); }, -3032},
        {"DrawLineXor", [&] { return l.LBL_DrawLineXor(0, 0, 0, 0); }, -3033},
        {"DrawLineOr", [&] { return l.LBL_DrawLineOr(0, 0, 0, 0); }, -3034},
        {"DrawDiagonal", [&] { return l.LBL_DrawDiagonal(0, 0, 0, 0, 0); }, -3035},
        {"DrawWhiteLine", [&] { return l.LBL_DrawWhiteLine(0, 0, 0, 0); }, -3036},
    };
    // No two rows share a code, so the second check shows that each refusal replaces the code
    // stored by the row before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.notOpen);
        EXPECT_EQ(l.LBL_GetErrState(), c.notOpen);
    }
    // The one call without a connection test.
    EXPECT_EQ(l.LBL_SetBarCodeFontName(nullptr), 0);
    // -3036 is left over from DrawWhiteLine, the last row: a call that succeeds does not reset the
    // stored code. Adding or moving a row at the end of the table changes the number expected
    // here.
    EXPECT_EQ(l.LBL_GetErrState(), -3036);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "PBuffi.txt"));
}

TEST_F(Content, WholeLabelArrivesByteForByte) {
    const Library& l = *lib;
    const std::string got = Capture([&] {
        EXPECT_EQ(l.LBL_DrawText(10, 20, 0, 3, 1, 1, u'N', TX("ABC")), 0);
        // The font argument takes small numbers and character codes: 3 above arrives as the digit
        // 3, u'A' as the letter. Quotes inside the text are sent as they are, without escaping.
        EXPECT_EQ(l.LBL_DrawText(10, 20, 1, u'A', 2, 2, u'R', TX("say \"hi\"")), 0);
        // The last argument of the Ex call chooses the quoting: 1 sends ABC bare, 0 in the next
        // call puts quotes around even an empty text.
        EXPECT_EQ(l.LBL_DrawTextEx(10, 20, 0, 3, 1, 1, u'N', TX("ABC"), 1), 0);
        EXPECT_EQ(l.LBL_DrawTextEx(0, 0, 0, u'a', 1, 1, u'N', TX(""), 0), 0);
        EXPECT_EQ(l.LBL_SoftFontList(), 0);
        EXPECT_EQ(l.LBL_SoftFontDel(u'*'), 0);
        // The gap is limited to 99 either way: 150 arrives as g99 and -150 as g-99.
        EXPECT_EQ(l.LBL_SetFontGap(150), 0);
        EXPECT_EQ(l.LBL_SetFontGap(-150), 0);
        // Succeeds but sends nothing, so the expected bytes go straight from g-99 to I8.
        EXPECT_EQ(l.LBL_SetBarCodeFontName(TX("x")), 0);
        EXPECT_EQ(l.LBL_SetCharSets(8, 'A', "001"), 0);
        EXPECT_EQ(l.LBL_RenameDownloadFont(3, 'Z', "MYFONT"), 0);
        EXPECT_EQ(l.LBL_DrawBarcode(10, 20, 0, TX("3"), 2, 4, 50, u'B', TX("12345")), 0);
        EXPECT_EQ(l.LBL_DrawBarcodeEx(10, 20, 0, TX("E30"), 2, 4, 50, u'N', TX("12345"), 1), 0);
        EXPECT_EQ(l.LBL_DrawBar2D_DATAMATRIX(10, 20, 0, 0, -1, 10, TX("ABC")), 0);
        // Out-of-range options fall back instead of being refused: 4, -1, 5, 4 and 9 arrive as o0,
        // r1, m0, g0 and s0. The empty data still yields three quotes, since this command ends
        // with one more after the closing quote.
        EXPECT_EQ(l.LBL_DrawBar2D_QR(10, 20, 1, 2, 4, -1, 5, 4, 9, TX("")), 0);
        EXPECT_EQ(l.LBL_DrawBar2D_MaxiCode(10, 20, 5, 2, TX("ABC")), 0);
        // Here the numbers pass through unchanged, even -5 and -6, and the data is closed by a
        // single quote.
        EXPECT_EQ(l.LBL_DrawBar2D_Pdf417(10, 20, 400, 300, 8, 1, 8, 99, -5, -6, 1, 3, TX("")), 0);
        // Most options are cut to their upper limit: 31 becomes r30, 7 becomes m6, and both final
        // 4s become 3. The 4 before them becomes o0 instead. The command also sends m ahead of o
        // and r, unlike the argument order.
        EXPECT_EQ(l.LBL_DrawBar2D_HANXIN(10, 20, 1, 2, 4, 31, 7, 4, 4, TX("x")), 0);
        EXPECT_EQ(l.LBL_DrawRectangle(10, 20, 3, 300, 200), 0);
        EXPECT_EQ(l.LBL_DrawLineXor(-5, 0, 0, 0), 0);
        EXPECT_EQ(l.LBL_DrawLineOr(1, 2, 3, 4), 0);
        EXPECT_EQ(l.LBL_DrawDiagonal(1, 2, 3, 4, 5), 0);
        EXPECT_EQ(l.LBL_DrawWhiteLine(1, 2, 3, 4), 0);
    });
    EXPECT_EQ(got,
              "T10,20,0,3,1,1,N,\"ABC\"\r\n"
              "T10,20,1,A,2,2,R,\"say \"hi\"\"\r\n"
              "T10,20,0,3,1,1,N,ABC\r\n"
              "T0,0,0,a,1,1,N,\"\"\r\n"
              "EI\r\n"
              "EK\"*\"\r\n"
              "g99\r\n"
              "g-99\r\n"
              "I8,A,001\r\n"
              "CF3,Z,MYFONT\r\n"
              "B10,20,0,3,2,4,50,B,\"12345\"\r\n"
              "B10,20,0,E30,2,4,50,N,12345\r\n"
              "b10,20,DX,0,0,o0,m1,\"ABC\"\"\r\n"
              "b10,20,QR,1,2,o0,r1,m0,g0,s0,\"\"\"\r\n"
              "b10,20,M,2,0,ABC\"\r\n"
              "b10,20,P,400,300,s8,c1,x8,y99,r-5,l-6,t1,o3,\"\"\r\n"
              "b10,20,HX,1,2,m6,o0,r30,g3,s3,\"x\"\"\r\n"
              "X10,20,3,300,200\r\n"
              "LE-5,0,0,0\r\n"
              "LO1,2,3,4\r\n"
              "LS1,2,3,4,5\r\n"
              "LW1,2,3,4\r\n");
}

TEST_F(Content, RefusedCallsWriteNothing) {
    const Library& l = *lib;
    // One byte past the 95 that a text line may hold; ASCII letters take one byte each in code
    // page 437.
    const Text16 x96(96, u'x');
    const Text16 pdf2711(2711, u'p');
    const struct {
        const char* what;
        std::function<int32_t()> call;
        int32_t code;
    } cases[] = {
        {"font 6", [&] { return l.LBL_DrawText(0, 0, 0, 6, 1, 1, u'N', TX("a")); }, -2015},
        {"text 96 bytes", [&] { return l.LBL_DrawText(0, 0, 0, 1, 1, 1, u'N', x96.c_str()); }, -2015},
        {"null text", [&] { return l.LBL_DrawTextEx(0, 0, 0, 1, 1, 1, u'N', nullptr, 1); }, -2017},
        {"SoftFontDel a", [&] { return l.LBL_SoftFontDel(u'a'); }, -2077},
        {"textFlag b", [&] { return l.LBL_DrawBarcode(0, 0, 0, TX("3"), 1, 1, 1, u'b', TX("1")); }, -2026},
        {"barcode 96 bytes", [&] { return l.LBL_DrawBarcode(0, 0, 0, TX("3"), 1, 1, 1, u'N', x96.c_str()); }, -2026},
        {"Ex rotation 4", [&] { return l.LBL_DrawBarcodeEx(0, 0, 4, TX("3"), 1, 1, 1, u'N', TX("1"), 0); }, -2028},
        {"Pdf417 y 3", [&] { return l.LBL_DrawBar2D_Pdf417(0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, TX("x")); }, -2037},
        {"Pdf417 2711", [&] { return l.LBL_DrawBar2D_Pdf417(0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, pdf2711.c_str()); },
         -2037},
        {"QR null data", [&] { return l.LBL_DrawBar2D_QR(0, 0, 0, 0, 0, 1, 0, 0, 0, nullptr); }, -2135},
    };
    // The port is open here, so the codes come from the arguments and not from the connection
    // test. All rows share one capture, and a single empty result covers them together.
    const std::string got = Capture([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(c.call(), c.code);
            EXPECT_EQ(l.LBL_GetErrState(), c.code);
        }
    });
    EXPECT_EQ(got, "");
}

// Characters that code page 437 lacks, and UTF-16 that is not well formed,
// become '?'; nothing crashes and the rest of the text stays.
TEST_F(Content, MissingAndIllFormedCharactersBecomeTheDefaultCharacter) {
    const Library& l = *lib;
    const tavlen_char16 loneHigh[] = {u'a', 0xD800, u'b', 0};
    const tavlen_char16 loneLow[] = {0xDC00, u'c', 0};
    const tavlen_char16 highAtEnd[] = {u'd', 0xDBFF, 0};
    // Low before high does not form a pair, so each unit is replaced by itself and the result is
    // two question marks, not one.
    const tavlen_char16 reversedPair[] = {0xDC00, 0xD800, 0};
    const std::string got = Capture([&] {
        EXPECT_EQ(l.LBL_DrawText(0, 0, 0, 1, 1, 1, u'N', TX("\u00e9\u00fc\u4e2d")), 0);
        EXPECT_EQ(l.LBL_DrawText(0, 0, 0, 1, 1, 1, u'N', loneHigh), 0);
        EXPECT_EQ(l.LBL_DrawTextEx(0, 0, 0, 1, 1, 1, u'N', loneLow, 1), 0);
        EXPECT_EQ(l.LBL_DrawBar2D_QR(0, 0, 0, 0, 0, 1, 0, 0, 0, highAtEnd), 0);
        EXPECT_EQ(l.LBL_DrawBar2D_MaxiCode(0, 0, 2, 0, reversedPair), 0);
    });
    EXPECT_EQ(got,
              "T0,0,0,1,1,1,N,\"\x82\x81?\"\r\n"
              "T0,0,0,1,1,1,N,\"a?b\"\r\n"
              "T0,0,0,1,1,1,N,?c\r\n"
              "b0,0,QR,0,0,o0,r1,m0,g0,s0,\"d?\"\"\r\n"
              "b0,0,M,2,0,??\"\r\n");
}

// With code page 932 forced, Japanese text arrives as Shift JIS bytes and
// the 95-byte line counts bytes, not characters.
TEST_F(Content, ForcedDoubleByteCodePage) {
    const Library& l = *lib;
    SetEnv("TAVLEN_OEMCP", "932");
    // 47 characters of two bytes plus one of a single byte: 47 * 2 + 1 = 95, exactly the limit.
    const Text16 fits = Text16(47, 0x65E5) + TX("x");  // 95 bytes
    const Text16 tooLong(48, 0x65E5);                  // 96 bytes
    std::string sjis95;
    for (int i = 0; i < 47; ++i) sjis95 += "\x93\xfa";
    sjis95 += "x";
    const std::string got = Capture([&] {
        // Mixes widths: three characters of two bytes and a half-width katakana of one, seven
        // bytes in all.
        EXPECT_EQ(l.LBL_DrawText(0, 0, 0, 1, 1, 1, u'N', TX("\u65e5\u672c\u8a9e\uff71")), 0);
        EXPECT_EQ(l.LBL_DrawText(0, 0, 0, 1, 1, 1, u'N', fits.c_str()), 0);
        // Only 48 characters, yet 96 bytes, so the text is refused; the QR call below accepts the
        // same text because the 95-byte limit does not apply to it.
        EXPECT_EQ(l.LBL_DrawText(0, 0, 0, 1, 1, 1, u'N', tooLong.c_str()), -2015);
        EXPECT_EQ(l.LBL_DrawBarcode(0, 0, 0, TX("3"), 1, 1, 1, u'N', tooLong.c_str()), -2026);
        EXPECT_EQ(l.LBL_DrawBar2D_QR(0, 0, 0, 0, 0, 1, 0, 0, 0, tooLong.c_str()), 0);
    });
    // The first 94 bytes of sjis95 are its 47 pairs without the final x; one more pair makes the
    // 48 characters of tooLong.
    EXPECT_EQ(got,
              "T0,0,0,1,1,1,N,\"\x93\xfa\x96\x7b\x8c\xea\xb1\"\r\n"
              "T0,0,0,1,1,1,N,\"" +
                  sjis95 +
                  "\"\r\n"
                  "b0,0,QR,0,0,o0,r1,m0,g0,s0,\"" +
                  sjis95.substr(0, 94) + "\x93\xfa\"\"\r\n");
}

// An unknown code page cannot convert: text calls refuse, nothing is sent.
TEST_F(Content, CodePageWithoutConversionRefusesText) {
    const Library& l = *lib;
    SetEnv("TAVLEN_OEMCP", "59999");
    const std::string got = Capture([&] {
        // Even a plain ASCII letter is refused: there is no fallback that copies the text
        // unconverted. The codes are the ones these calls also give for bad arguments.
        EXPECT_EQ(l.LBL_DrawText(0, 0, 0, 1, 1, 1, u'N', TX("a")), -2015);
        EXPECT_EQ(l.LBL_DrawBar2D_QR(0, 0, 0, 0, 0, 1, 0, 0, 0, TX("a")), -2135);
        // Has no text to convert, so it still works and shows that the port stayed usable after
        // the two refusals.
        EXPECT_EQ(l.LBL_DrawLineOr(1, 2, 3, 4), 0);
    });
    EXPECT_EQ(got, "LO1,2,3,4\r\n");
}

#if !defined(_WIN32)
// On Linux the code page follows the locale variables at each call, as
// setlocale would read them: LC_ALL, then LC_CTYPE, then LANG.
TEST_F(Content, LinuxCodePageFollowsTheLocaleVariables) {
    const Library& l = *lib;
    const std::string got = Capture([&] {
        // LC_ALL=C from CTest would outrank the variables set below, so it has to go first.
        SetEnv("LC_ALL", nullptr);
        SetEnv("LC_CTYPE", nullptr);
        SetEnv("LANG", "ru_RU.UTF-8");
        EXPECT_EQ(l.LBL_DrawText(0, 0, 0, 1, 1, 1, u'N', TX("\u0416\u00e9")), 0);
        // LANG still says ru_RU, so this shows LC_CTYPE winning over it. The third character
        // exists in 850 but not in 437, which tells a German result from the default.
        SetEnv("LC_CTYPE", "de_DE.UTF-8");
        EXPECT_EQ(l.LBL_DrawText(0, 0, 0, 1, 1, 1, u'N', TX("\u0416\u00e9\u00c0")), 0);
        SetEnv("LC_ALL", "ja_JP.UTF-8");
        EXPECT_EQ(l.LBL_DrawText(0, 0, 0, 1, 1, 1, u'N', TX("\u65e5")), 0);
        // The other two variables are still set; C in LC_ALL overrides both and gives 437.
        SetEnv("LC_ALL", "C");
        EXPECT_EQ(l.LBL_DrawText(0, 0, 0, 1, 1, 1, u'N', TX("\u0416\u00e9")), 0);
    });
    EXPECT_EQ(got,
              "T0,0,0,1,1,1,N,\"\x86?\"\r\n"      // 866
              "T0,0,0,1,1,1,N,\"?\x82\xb7\"\r\n"  // 850
              "T0,0,0,1,1,1,N,\"\x93\xfa\"\r\n"   // 932
              "T0,0,0,1,1,1,N,\"?\x82\"\r\n");    // 437
}

// Variables whose names only begin like the locale variables are not them.
TEST_F(Content, LinuxCodePageIgnoresLookAlikeNames) {
    const Library& l = *lib;
    const std::string got = Capture([&] {
        SetEnv("LC_ALL", nullptr);
        SetEnv("LC_CTYPE", nullptr);
        SetEnv("LANGUAGE", "ja_JP.UTF-8");
        SetEnv("LC_ALLX", "ja_JP.UTF-8");
        SetEnv("LC_CTYPE_", "ja_JP.UTF-8");
        SetEnv("LANG", "ru_RU.UTF-8");
        EXPECT_EQ(l.LBL_DrawText(0, 0, 0, 1, 1, 1, u'N', TX("\u0416\u00e9")), 0);
        // Now only the look-alikes remain. Were one of them honoured, code page 932 would encode
        // the Cyrillic letter instead of replacing it with a question mark.
        SetEnv("LANG", nullptr);
        EXPECT_EQ(l.LBL_DrawText(0, 0, 0, 1, 1, 1, u'N', TX("\u0416\u00e9")), 0);
    });
    EXPECT_EQ(got,
              "T0,0,0,1,1,1,N,\"\x86?\"\r\n"    // 866
              "T0,0,0,1,1,1,N,\"?\x82\"\r\n");  // 437, the default
}

// The converter kept between calls is the one for the code page asked for
// now: calls switch between an EBCDIC page, where even ASCII letters change,
// and pages that keep ASCII, each text through each page twice over, plain
// ASCII and otherwise.
TEST_F(Content, KeptConverterFollowsTheCodePageOfEachCall) {
    const Library& l = *lib;
    const struct {
        const char* codePage;
        Text16 text;
        // Some literals are split after \x82 because a following b or A would be read as further
        // hex digits of the escape.
        std::string bytes;
    } cases[] = {
        {"437", TX("Ab1"), "Ab1"},
        {"500", TX("Ab1"), "\xC1\x82\xF1"},
        {"437", TX("Ab1"), "Ab1"},
        {"437", TX("\u00e9b"),
         "\x82"
         "b"},
        {"500", TX("Ab1"), "\xC1\x82\xF1"},
        {"932", TX("\u65e5A"),
         "\x93\xfa"
         "A"},
        {"932", TX("A~"), "A~"},
        {"500", TX("A"), "\xC1"},
        {"1252", TX("\u00e9"), "\xE9"},
    };
    // The second round starts on 437 straight after 1252, a switch the first round does not
    // contain.
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.codePage);
            SetEnv("TAVLEN_OEMCP", c.codePage);
            const std::string got =
                Capture([&] { EXPECT_EQ(l.LBL_DrawText(0, 0, 0, 1, 1, 1, u'N', c.text.c_str()), 0); });
            // Only the text goes through the converter. For page 500 the command letters, commas,
            // quotes and line end around it stay ASCII, while Ab1 becomes C1 82 F1.
            EXPECT_EQ(got, "T0,0,0,1,1,1,N,\"" + c.bytes + "\"\r\n");
        }
    }
}
#endif

}  // namespace
}  // namespace tavlen::test
