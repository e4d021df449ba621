/*
 * Checks the text and font calls by the exact command bytes they produce, the code a bad argument
 * gets and the codes kept for other failures. Most tests are tables of lambdas handed row by row
 * to the fixture's checkers, so a new case is normally one more row. The memory, code page and
 * no-op tests drive the capture port themselves, because they change the fake platform or look at
 * the stored error code between calls. Text limits are counted in bytes after conversion to the
 * OEM code page, not in UTF-16 units, and the length cases sit directly on each side of them.
 */
#include <cstdint>
#include <functional>
#include <string>

#include "content_fixture.h"

namespace tavlen::test {
namespace {

using TextFonts = ContentTest;

// A row's string is the whole command including its CR LF, so a changed separator, a dropped field
// or a lost line end shows up as a mismatch.
TEST_F(TextFonts, EachCallSendsItsCommand) {
    // Quoted text may hold 95 bytes and plain text 97. The two quotes make up the difference: 95 +
    // 2 fills the same 97-byte field.
    const Text16 x95 = Repeat(95, u'x');
    const Text16 x97 = Repeat(97, u'x');
    // Fonts 1 to 5 go out as numbers and letter fonts as the character itself, so u'A' (65) is
    // sent as A. A quote inside drawn text is passed on unchanged. In the OEM row é becomes the
    // single byte 0x82, and the character the code page lacks becomes a question mark. Font gaps
    // are limited to -99 through 99 instead of being refused; the lowest int is included because
    // its negation does not fit in an int.
    const Sends cases[] = {
        {"number font", [] { return LBL_DrawText(10, 20, 0, 3, 1, 1, u'N', TX("ABC")); },
         "T10,20,0,3,1,1,N,\"ABC\"\r\n"},
        {"letter font", [] { return LBL_DrawText(10, 20, 1, u'A', 2, 2, u'R', TX("ABC")); },
         "T10,20,1,A,2,2,R,\"ABC\"\r\n"},
        {"font 1, rotation and multipliers at their limits",
         [] { return LBL_DrawText(-1, 0, 3, 1, 24, 24, u'N', TX("a")); }, "T-1,0,3,1,24,24,N,\"a\"\r\n"},
        {"font 5", [] { return LBL_DrawText(0, 0, 2, 5, 1, 1, u'N', TX("a")); }, "T0,0,2,5,1,1,N,\"a\"\r\n"},
        {"font Z", [] { return LBL_DrawText(0, 0, 0, u'Z', 1, 1, u'N', TX("a")); }, "T0,0,0,Z,1,1,N,\"a\"\r\n"},
        {"font a as a letter", [] { return LBL_DrawText(0, 0, 0, u'a', 1, 1, u'N', TX("a")); },
         "T0,0,0,a,1,1,N,\"a\"\r\n"},
        {"empty text", [] { return LBL_DrawText(1, 2, 0, 2, 1, 1, u'N', TX("")); }, "T1,2,0,2,1,1,N,\"\"\r\n"},
        {"quote inside", [] { return LBL_DrawText(1, 2, 0, 2, 1, 1, u'N', TX("a\"b")); },
         "T1,2,0,2,1,1,N,\"a\"b\"\r\n"},
        {"OEM bytes", [] { return LBL_DrawText(1, 2, 0, 2, 1, 1, u'N', TX("\u00e9\u4e2d")); },
         "T1,2,0,2,1,1,N,\"\x82?\"\r\n"},
        {"95 bytes fit", [&] { return LBL_DrawText(1, 2, 0, 2, 1, 1, u'N', x95.c_str()); },
         "T1,2,0,2,1,1,N,\"" + std::string(95, 'x') + "\"\r\n"},
        {"Ex plain", [] { return LBL_DrawTextEx(10, 20, 0, 3, 1, 1, u'N', TX("ABC"), 1); }, "T10,20,0,3,1,1,N,ABC\r\n"},
        {"Ex any non-zero is plain", [] { return LBL_DrawTextEx(10, 20, 0, 3, 1, 1, u'N', TX("ABC"), -7); },
         "T10,20,0,3,1,1,N,ABC\r\n"},
        {"Ex quoted", [] { return LBL_DrawTextEx(10, 20, 1, u'B', 1, 1, u'R', TX("ABC"), 0); },
         "T10,20,1,B,1,1,R,\"ABC\"\r\n"},
        {"Ex plain empty", [] { return LBL_DrawTextEx(10, 20, 0, 3, 1, 1, u'N', TX(""), 1); }, "T10,20,0,3,1,1,N,\r\n"},
        {"Ex plain 97 bytes fit", [&] { return LBL_DrawTextEx(0, 0, 0, 1, 1, 1, u'N', x97.c_str(), 1); },
         "T0,0,0,1,1,1,N," + std::string(97, 'x') + "\r\n"},
        {"SoftFontList", [] { return LBL_SoftFontList(); }, "EI\r\n"},
        {"SoftFontDel letter", [] { return LBL_SoftFontDel(u'B'); }, "EK\"B\"\r\n"},
        {"SoftFontDel all", [] { return LBL_SoftFontDel(u'*'); }, "EK\"*\"\r\n"},
        {"SoftFontDel A", [] { return LBL_SoftFontDel(u'A'); }, "EK\"A\"\r\n"},
        {"SoftFontDel Z", [] { return LBL_SoftFontDel(u'Z'); }, "EK\"Z\"\r\n"},
        {"font gap", [] { return LBL_SetFontGap(5); }, "g5\r\n"},
        {"font gap 150 as 99", [] { return LBL_SetFontGap(150); }, "g99\r\n"},
        {"font gap 99", [] { return LBL_SetFontGap(99); }, "g99\r\n"},
        {"font gap -150 as -99", [] { return LBL_SetFontGap(-150); }, "g-99\r\n"},
        {"font gap -99", [] { return LBL_SetFontGap(-99); }, "g-99\r\n"},
        {"font gap lowest int", [] { return LBL_SetFontGap(INT32_MIN); }, "g-99\r\n"},
        {"SetCharSets", [] { return LBL_SetCharSets(8, 'A', "001"); }, "I8,A,001\r\n"},
        {"SetCharSets 8-bit bytes untouched", [] { return LBL_SetCharSets(-1, '\xe9', "\x82\"x"); },
         "I-1,\xe9,\x82\"x\r\n"},
        {"RenameDownloadFont", [] { return LBL_RenameDownloadFont(3, 'Z', "MYFONT"); }, "CF3,Z,MYFONT\r\n"},
        {"RenameDownloadFont empty name", [] { return LBL_RenameDownloadFont(0, 'a', ""); }, "CF0,a,\r\n"},
    };
    // Rows that capture by reference use the long strings above, so they have to run while those
    // locals are alive.
    for (const Sends& c : cases) ExpectSends(c);
}

// Argument codes belong to the call: the same bad font gives -2015 from DrawText and -2017 from
// DrawTextEx.
TEST_F(TextFonts, RefusedArgumentsSendNothing) {
    // One byte over the quoted limit of 95; the 98 below is one over the plain limit of 97.
    const Text16 x96 = Repeat(96, u'x');
    const Text16 x98 = Repeat(98, u'x');
    // The refused fonts are the neighbours of the accepted ranges: 0 and 6 around the numbers, 64
    // and 91 around A to Z, and 98 just after the accepted u'a' (97). The +256 rows, such as
    // 0x141, have a valid letter in their low byte, so they would pass if the value were cut to a
    // byte before the check.
    const Refused cases[] = {
        {"font 0", [] { return LBL_DrawText(0, 0, 0, 0, 1, 1, u'N', TX("a")); }, -2015},
        {"font 6", [] { return LBL_DrawText(0, 0, 0, 6, 1, 1, u'N', TX("a")); }, -2015},
        {"font 64", [] { return LBL_DrawText(0, 0, 0, 64, 1, 1, u'N', TX("a")); }, -2015},
        {"font 91", [] { return LBL_DrawText(0, 0, 0, 91, 1, 1, u'N', TX("a")); }, -2015},
        {"font 98", [] { return LBL_DrawText(0, 0, 0, 98, 1, 1, u'N', TX("a")); }, -2015},
        {"font A+256", [] { return LBL_DrawText(0, 0, 0, 0x141, 1, 1, u'N', TX("a")); }, -2015},
        {"rotation 4", [] { return LBL_DrawText(0, 0, 4, 1, 1, 1, u'N', TX("a")); }, -2015},
        {"rotation -1", [] { return LBL_DrawText(0, 0, -1, 1, 1, 1, u'N', TX("a")); }, -2015},
        {"x multiplier 0", [] { return LBL_DrawText(0, 0, 0, 1, 0, 1, u'N', TX("a")); }, -2015},
        {"x multiplier 25", [] { return LBL_DrawText(0, 0, 0, 1, 25, 1, u'N', TX("a")); }, -2015},
        {"y multiplier 0", [] { return LBL_DrawText(0, 0, 0, 1, 1, 0, u'N', TX("a")); }, -2015},
        {"y multiplier 25", [] { return LBL_DrawText(0, 0, 0, 1, 1, 25, u'N', TX("a")); }, -2015},
        {"reverse n", [] { return LBL_DrawText(0, 0, 0, 1, 1, 1, u'n', TX("a")); }, -2015},
        {"reverse N+256", [] { return LBL_DrawText(0, 0, 0, 1, 1, 1, 0x14E, TX("a")); }, -2015},
        {"null text", [] { return LBL_DrawText(0, 0, 0, 1, 1, 1, u'N', nullptr); }, -2015},
        {"96 bytes", [&] { return LBL_DrawText(0, 0, 0, 1, 1, 1, u'N', x96.c_str()); }, -2015},
        {"Ex font 6", [] { return LBL_DrawTextEx(0, 0, 0, 6, 1, 1, u'N', TX("a"), 1); }, -2017},
        {"Ex font 98", [] { return LBL_DrawTextEx(0, 0, 0, 98, 1, 1, u'N', TX("a"), 0); }, -2017},
        {"Ex rotation 4", [] { return LBL_DrawTextEx(0, 0, 4, 1, 1, 1, u'N', TX("a"), 1); }, -2017},
        {"Ex multiplier 25", [] { return LBL_DrawTextEx(0, 0, 0, 1, 1, 25, u'N', TX("a"), 1); }, -2017},
        {"Ex reverse n", [] { return LBL_DrawTextEx(0, 0, 0, 1, 1, 1, u'n', TX("a"), 1); }, -2017},
        {"Ex null text", [] { return LBL_DrawTextEx(0, 0, 0, 1, 1, 1, u'N', nullptr, 1); }, -2017},
        {"Ex quoted 96 bytes", [&] { return LBL_DrawTextEx(0, 0, 0, 1, 1, 1, u'N', x96.c_str(), 0); }, -2017},
        {"Ex plain 98 bytes", [&] { return LBL_DrawTextEx(0, 0, 0, 1, 1, 1, u'N', x98.c_str(), 1); }, -2017},
        {"SoftFontDel a", [] { return LBL_SoftFontDel(u'a'); }, -2077},
        {"SoftFontDel @", [] { return LBL_SoftFontDel(u'@'); }, -2077},
        {"SoftFontDel [", [] { return LBL_SoftFontDel(u'['); }, -2077},
        {"SoftFontDel B+256", [] { return LBL_SoftFontDel(0x142); }, -2077},
        {"SetCharSets null name", [] { return LBL_SetCharSets(1, 'A', nullptr); }, -2132},
        {"RenameDownloadFont null name", [] { return LBL_RenameDownloadFont(1, 'A', nullptr); }, -2133},
    };
    for (const Refused& c : cases) ExpectRefused(c);
}

// The conversion's memory counts as the argument: no memory is refused
// with the argument code and nothing is sent.
TEST_F(TextFonts, NoMemoryForTheTextIsRefused) {
    // These arguments are valid in themselves, so the refusal can come only from the failed
    // allocation.
    const Refused cases[] = {
        {"DrawText", [] { return LBL_DrawText(0, 0, 0, 1, 1, 1, u'N', TX("a")); }, -2015},
        {"DrawTextEx", [] { return LBL_DrawTextEx(0, 0, 0, 1, 1, 1, u'N', TX("a"), 1); }, -2017},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the allocation fault left by the previous row; otherwise it would still be active
        // while the port is opened.
        ResetCore();
        OpenCapture();
        // Set after the port is open, so that the fault meets the text call and not the opening.
        fake().faults.FailAlways(fake::Op::kAllocate, true);
        EXPECT_EQ(c.call(), c.code);
        EXPECT_TRUE(fake().writes.empty());
        ClosePort();
    }
}

TEST_F(TextFonts, DoubleByteCodePageCountsBytes) {
    // 47 double-byte characters and one ASCII are 95 bytes; 48 are 96.
    const Text16 fits = Repeat(47, 0x65E5) + TX("x");
    // 48 characters of two bytes each make 96, one over the limit, although 48 UTF-16 units would
    // be well within it.
    const Text16 tooLong = Repeat(48, 0x65E5);
    OpenCapture();
    (fake::Fake().oemCodePage = 932);
    // The code page was switched with the port already open, and the conversion must still follow
    // it.
    EXPECT_EQ(LBL_DrawText(0, 0, 0, 1, 1, 1, u'N', TX("\u65e5\u672c\u8a9e")), 0);
    EXPECT_EQ(LBL_DrawText(0, 0, 0, 1, 1, 1, u'N', fits.c_str()), 0);
    EXPECT_EQ(LBL_DrawText(0, 0, 0, 1, 1, 1, u'N', tooLong.c_str()), -2015);
    // Three calls but two writes, as the 96-byte text is refused. This has to stop the test on
    // failure, because the lines below index both entries.
    ASSERT_EQ(fake().writes.size(), 2u);
    // Each character becomes two bytes: 93 FA, 96 7B, 8C EA. The second byte 7B lies in the ASCII
    // range and must still go out as half of its character.
    EXPECT_EQ(fake().writes[0].bytes, "T0,0,0,1,1,1,N,\"\x93\xfa\x96\x7b\x8c\xea\"\r\n");
    // 15 bytes for T0,0,0,1,1,1,N, then 95 bytes of text with two quotes, then CR LF: 114 in all.
    EXPECT_EQ(fake().writes[1].bytes.size(), 15u + 97u + 2u);
}

TEST_F(TextFonts, SetBarCodeFontNameDoesNothing) {
    // Puts a known code in the error state, so the last check can tell "left alone" from "cleared
    // to 0".
    StoreEarlierCode();
    // Succeeds with a null name and before the port is opened here, where the other text calls
    // have a not-open code to give.
    EXPECT_EQ(LBL_SetBarCodeFontName(nullptr), 0);
    EXPECT_EQ(LBL_SetBarCodeFontName(TX("x")), 0);
    OpenCapture();
    EXPECT_EQ(LBL_SetBarCodeFontName(TX("x")), 0);
    EXPECT_TRUE(fake().writes.empty());
    // Success must not overwrite the stored code either: it outlasts all three calls and the
    // opening between them.
    EXPECT_EQ(LBL_GetErrState(), kEarlierCode);
}

TEST_F(TextFonts, NotOpenAndSendFailedCodes) {
    // Where a call can refuse its arguments, the second lambda passes ones that it refuses.
    // SoftFontList has no arguments and SetFontGap limits 1000 to 99, so their second calls are
    // valid too. DrawText has -2014 here beside its argument code -2015, while SetCharSets and
    // RenameDownloadFont use -2132 and -2133 both here and for a null name.
    const Codes cases[] = {
        {"DrawText", [] { return LBL_DrawText(0, 0, 0, 1, 1, 1, u'N', TX("a")); },
         [] { return LBL_DrawText(0, 0, 9, 0, 0, 0, u'x', nullptr); }, -3010, -2014},
        {"DrawTextEx", [] { return LBL_DrawTextEx(0, 0, 0, 1, 1, 1, u'N', TX("a"), 1); },
         [] { return LBL_DrawTextEx(0, 0, 9, 0, 0, 0, u'x', nullptr, 0); }, -3011, -2016},
        {"SoftFontList", [] { return LBL_SoftFontList(); }, [] { return LBL_SoftFontList(); }, -3037, -2076},
        {"SoftFontDel", [] { return LBL_SoftFontDel(u'A'); }, [] { return LBL_SoftFontDel(u'a'); }, -3038, -2078},
        {"SetFontGap", [] { return LBL_SetFontGap(1); }, [] { return LBL_SetFontGap(1000); }, -3067, -2130},
        {"SetCharSets", [] { return LBL_SetCharSets(1, 'A', "x"); }, [] { return LBL_SetCharSets(1, 'A', nullptr); },
         -3069, -2132},
        {"RenameDownloadFont", [] { return LBL_RenameDownloadFont(1, 'A', "x"); },
         [] { return LBL_RenameDownloadFont(1, 'A', nullptr); }, -3070, -2133},
    };
    for (const Codes& c : cases) ExpectCodes(c);
}

}  // namespace
}  // namespace tavlen::test
