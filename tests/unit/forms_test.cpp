/*
 * Checks the calls that send form, counter and variable commands, by the exact bytes they write
 * and the codes they return. Tables hold each call in a lambda, so nothing runs until a fixture
 * helper has the row in hand. Tests that need a special state drive the port themselves:
 * ResetCore, then OpenCapture, then the call, then a look at fake().writes, with ClosePort at the
 * end of each loop round. Return codes belong to the single call, so the tables spell out the
 * number in each row.
 */
#include <functional>
#include <string>

#include "core_fixture.h"
#include "support/wide.h"

namespace tavlen::test {
namespace {

// The caller's text type from a char16_t literal (wchar_t on Windows).

using Forms = CoreTest;

TEST_F(Forms, EachCallSendsItsCommand) {
    // Text is compared as bytes after conversion: U+00E9 must arrive as 0x82 and U+00FC as 0x81,
    // while the degree sign in the largest counter must arrive as a question mark. Names and
    // prompts are quoted, but the counter's plain text and the DownloadInitVar line go out bare,
    // and a quote inside a prompt is neither doubled nor escaped. Numbers stand at their limits:
    // counters 0 to 9 with widths up to 40, variables 0 to 99 with widths up to 99.
    const Sends cases[] = {
        {"FormList", [] { return LBL_FormList(); }, "FI\r\n"},
        {"FormDel", [] { return LBL_FormDel(W(u"SHIP").c_str()); }, "FK\"SHIP\"\r\n"},
        {"FormDownload", [] { return LBL_FormDownload(W(u"SHIP").c_str()); }, "FS\"SHIP\"\r\n"},
        {"FormEnd", [] { return LBL_FormEnd(); }, "FE\r\n"},
        {"ExecForm", [] { return LBL_ExecForm(W(u"SHIP").c_str()); }, "FR\"SHIP\"\r\n"},
        {"form name of one byte", [] { return LBL_ExecForm(W(u"A").c_str()); }, "FR\"A\"\r\n"},
        {"form name of 16 bytes", [] { return LBL_FormDel(W(u"ABCDEFGHIJKLMNOP").c_str()); },
         "FK\"ABCDEFGHIJKLMNOP\"\r\n"},
        {"form name in the code page", [] { return LBL_FormDownload(W(u"\u00e9t\u00e9").c_str()); },
         "FS\"\x82t\x82\"\r\n"},
        {"FormDel of all forms", [] { return LBL_FormDel(W(u"*").c_str()); }, "FK\"*\"\r\n"},
        {"DefineCounter", [] { return LBL_DefineCounter(3, 5, u'R', W(u"+1").c_str(), W(u"Enter count").c_str()); },
         "C3,5,R,+1,\"Enter count\"\r\n"},
        {"DefineCounter smallest", [] { return LBL_DefineCounter(0, 1, u'L', W(u"-1").c_str(), W(u"").c_str()); },
         "C0,1,L,-1,\"\"\r\n"},
        {"DefineCounter largest",
         [] { return LBL_DefineCounter(9, 40, u'N', W(u"+10").c_str(), W(u"N\u00b0 \u00fc").c_str()); },
         "C9,40,N,+10,\"N? \x81\"\r\n"},
        {"DefineCounter centred", [] { return LBL_DefineCounter(1, 2, u'C', W(u"").c_str(), W(u"x").c_str()); },
         "C1,2,C,,\"x\"\r\n"},
        {"DefineVariable", [] { return LBL_DefineVariable(0, 1, u'L', W(u"Name").c_str()); }, "V0,1,L,\"Name\"\r\n"},
        {"DefineVariable largest", [] { return LBL_DefineVariable(99, 99, u'R', W(u"Price").c_str()); },
         "V99,99,R,\"Price\"\r\n"},
        {"DefineVariable empty prompt", [] { return LBL_DefineVariable(5, 10, u'C', W(u"").c_str()); },
         "V5,10,C,\"\"\r\n"},
        {"DefineVariable quote kept", [] { return LBL_DefineVariable(5, 10, u'N', W(u"a\"b").c_str()); },
         "V5,10,N,\"a\"b\"\r\n"},
        {"DefineVariable prompt of 95 bytes",
         [] { return LBL_DefineVariable(1, 1, u'L', W(std::u16string(95, u'p')).c_str()); },
         "V1,1,L,\"" + std::string(95, 'p') + "\"\r\n"},
        {"Download", [] { return LBL_Download(); }, "?\r\n"},
        {"DownloadInitVar", [] { return LBL_DownloadInitVar(W(u"ACME Ltd").c_str()); }, "ACME Ltd\r\n"},
        {"DownloadInitVar empty", [] { return LBL_DownloadInitVar(W(u"").c_str()); }, "\r\n"},
        {"DownloadInitVar several lines", [] { return LBL_DownloadInitVar(W(u"1\r\n2").c_str()); }, "1\r\n2\r\n"},
        {"DownloadInitVar unquoted", [] { return LBL_DownloadInitVar(W(u"\"q\" \u00df").c_str()); }, "\"q\" \xe1\r\n"},
    };
    for (const Sends& c : cases) ExpectSends(c);
}

TEST_F(Forms, RefusedArgumentsSendNothing) {
    // Many rows sit one step outside the limits accepted above: 17 name bytes against 16, counter
    // width 41 against 40, a prompt of 96 bytes against 95. Null, empty and overlong names share
    // one code per call. Justify 0x14C has the low byte 0x4C, the letter L, so its refusal shows
    // that the whole 16-bit value is tested and not a cut-down byte.
    const Refused cases[] = {
        {"FormDel empty", [] { return LBL_FormDel(W(u"").c_str()); }, -2081},
        {"FormDel 17 bytes", [] { return LBL_FormDel(W(u"ABCDEFGHIJKLMNOPQ").c_str()); }, -2081},
        {"FormDel null", [] { return LBL_FormDel(nullptr); }, -2081},
        {"FormDownload empty", [] { return LBL_FormDownload(W(u"").c_str()); }, -2084},
        {"FormDownload 17 bytes", [] { return LBL_FormDownload(W(u"ABCDEFGHIJKLMNOPQ").c_str()); }, -2084},
        {"FormDownload null", [] { return LBL_FormDownload(nullptr); }, -2084},
        {"ExecForm empty", [] { return LBL_ExecForm(W(u"").c_str()); }, -2088},
        {"ExecForm 17 bytes", [] { return LBL_ExecForm(W(u"ABCDEFGHIJKLMNOPQ").c_str()); }, -2088},
        {"ExecForm null", [] { return LBL_ExecForm(nullptr); }, -2088},
        {"counter number -1", [] { return LBL_DefineCounter(-1, 5, u'R', W(u"+1").c_str(), W(u"x").c_str()); }, -2093},
        {"counter number 10", [] { return LBL_DefineCounter(10, 5, u'R', W(u"+1").c_str(), W(u"x").c_str()); }, -2093},
        {"counter width 0", [] { return LBL_DefineCounter(3, 0, u'R', W(u"+1").c_str(), W(u"x").c_str()); }, -2093},
        {"counter width 41", [] { return LBL_DefineCounter(3, 41, u'R', W(u"+1").c_str(), W(u"x").c_str()); }, -2093},
        {"counter justify l", [] { return LBL_DefineCounter(3, 5, u'l', W(u"+1").c_str(), W(u"x").c_str()); }, -2093},
        {"counter justify with a high byte",
         [] { return LBL_DefineCounter(3, 5, static_cast<tavlen_char16>(0x14C), W(u"+1").c_str(), W(u"x").c_str()); },
         -2093},
        {"counter null plain text", [] { return LBL_DefineCounter(3, 5, u'R', nullptr, W(u"x").c_str()); }, -2093},
        {"counter null prompt", [] { return LBL_DefineCounter(3, 5, u'R', W(u"+1").c_str(), nullptr); }, -2093},
        {"variable number -1", [] { return LBL_DefineVariable(-1, 5, u'L', W(u"x").c_str()); }, -2096},
        {"variable number 100", [] { return LBL_DefineVariable(100, 5, u'L', W(u"x").c_str()); }, -2096},
        {"variable width 0", [] { return LBL_DefineVariable(1, 0, u'L', W(u"x").c_str()); }, -2096},
        {"variable width 100", [] { return LBL_DefineVariable(1, 100, u'L', W(u"x").c_str()); }, -2096},
        {"variable justify X", [] { return LBL_DefineVariable(1, 5, u'X', W(u"x").c_str()); }, -2096},
        {"variable prompt of 96 bytes",
         [] { return LBL_DefineVariable(1, 5, u'L', W(std::u16string(96, u'p')).c_str()); }, -2096},
        {"variable null prompt", [] { return LBL_DefineVariable(1, 5, u'L', nullptr); }, -2096},
        {"InitVar null", [] { return LBL_DownloadInitVar(nullptr); }, -2098},
        // The text and CR LF must fit the command buffer with a terminator.
        {"InitVar too long for the buffer",
         [] { return LBL_DownloadInitVar(W(std::u16string(1023998, u'v')).c_str()); }, -2098},
        {"counter too long for the buffer",
         [] { return LBL_DefineCounter(1, 1, u'L', W(std::u16string(1024000, u'1')).c_str(), W(u"").c_str()); }, -2093},
    };
    for (const Refused& c : cases) ExpectRefused(c);
    // The longest bare line that fits: 1,023,997 bytes, CR LF and the
    // terminator.
    ResetCore();
    OpenCapture();
    // The text, CR LF and the terminator come to 1,024,000 bytes. One character more, as in the
    // refused row of 1,023,998, makes 1,024,001 and gives -2098.
    EXPECT_EQ(LBL_DownloadInitVar(W(std::u16string(1023997, u'v')).c_str()), 0);
    // ASSERT ends the test here if nothing was written, because the next line indexes writes[0].
    ASSERT_EQ(fake().writes.size(), 1u);
    // The terminator takes room in the buffer but is not sent: 1,023,997 + 2 = 1,023,999.
    EXPECT_EQ(fake().writes[0].bytes.size(), 1023999u);
}

// Form names count bytes after conversion: with a double-byte code page 8
// characters fill the 16 bytes and 9 do not fit.
TEST_F(Forms, FormNamesCountBytesInADoubleByteCodePage) {
    // U+65E5 takes two bytes in code page 932, so eight make 16 bytes and nine make 18.
    const std::u16string eight(8, u'\u65e5'), nine(9, u'\u65e5');
    std::string eightBytes;
    // 0x93 0xFA is that character in code page 932; the loop builds the 16 bytes expected between
    // the quotes.
    for (int i = 0; i < 8; ++i) eightBytes += "\x93\xfa";
    // The braces deduce a single element type, so this loop compiles only while the three calls
    // share a signature.
    for (const auto& call : {LBL_FormDel, LBL_FormDownload, LBL_ExecForm}) {
        ResetCore();
        (fake::Fake().oemCodePage = 932);
        // The code page is set after the reset and before the port opens, so the calls below run
        // under 932.
        OpenCapture();
        ASSERT_EQ(call(W(eight).c_str()), 0);
        // substr(2) drops the command letters FK, FS or FR, which leaves one expected text for the
        // three calls.
        EXPECT_EQ(fake().writes.at(0).bytes.substr(2), "\"" + eightBytes + "\"\r\n");
        // One bound serves the refusal codes -2081, -2084 and -2088, and it does not accept -2080,
        // which FormDel gives when memory runs out.
        EXPECT_LT(call(W(nine).c_str()), -2080);
        // Eight double-byte characters and an X are 17 bytes, one too many although there are only
        // nine characters.
        EXPECT_LT(call(W(u"\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e\u65e5\u672cX").c_str()), -2080);
        // Seven double-byte characters and an X make 15 bytes, so mixed widths pass when the sum
        // fits.
        EXPECT_EQ(call(W(u"\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e\u65e5X").c_str()), 0);
        // The two accepted names give two writes; the two refused ones add nothing.
        EXPECT_EQ(fake().writes.size(), 2u);
        ClosePort();
    }
}

// No memory for a converted text: the call's allocation code, nothing sent,
// nothing left allocated (the fixture checks).
TEST_F(Forms, NoMemoryForTheTextGivesTheAllocationCode) {
    // Each row says which conversion has to fail. DefineCounter converts the plain text first and
    // the prompt second, with a code for each, -2090 and -2091. DownloadInitVar gives -2098 here,
    // the same number as for a refused argument.
    const struct {
        const char* what;
        std::function<int32_t()> call;
        int failingConversion;  // 1: the first text converted, 2: the second
        int32_t code;
    } cases[] = {
        {"FormDel", [] { return LBL_FormDel(W(u"F").c_str()); }, 1, -2080},
        {"FormDownload", [] { return LBL_FormDownload(W(u"F").c_str()); }, 1, -2083},
        {"ExecForm", [] { return LBL_ExecForm(W(u"F").c_str()); }, 1, -2087},
        {"counter plain text", [] { return LBL_DefineCounter(1, 1, u'L', W(u"+1").c_str(), W(u"x").c_str()); }, 1,
         -2090},
        {"counter prompt", [] { return LBL_DefineCounter(1, 1, u'L', W(u"+1").c_str(), W(u"x").c_str()); }, 2, -2091},
        {"variable", [] { return LBL_DefineVariable(1, 1, u'L', W(u"x").c_str()); }, 1, -2095},
        {"InitVar", [] { return LBL_DownloadInitVar(W(u"x").c_str()); }, 1, -2098},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        OpenCapture();
        // The position counts from the start, so the allocations already made are added. If
        // opening the port made one, failingConversion 2 aims at the third. A new allocation
        // inside a call, ahead of its conversions, would shift the target and break these rows.
        fake().faults.FailNth(fake::Op::kAllocate, fake().allocations + c.failingConversion);
        EXPECT_EQ(c.call(), c.code);
        // The stored error state has to match the returned code.
        EXPECT_EQ(LBL_GetErrState(), c.code);
        EXPECT_TRUE(fake().writes.empty());
        // In the counter prompt row the plain text is already converted when the prompt fails, so
        // a count of 1 also shows that the first text was released.
        EXPECT_EQ(fake().liveAllocations, 1) << "only the command buffer stays allocated";
        ClosePort();
    }
}

TEST_F(Forms, NotOpenAndSendFailedCodes) {
    // The last two numbers are the not-open code and the send-failed code. The nullptr member is
    // where a row may give a second call with bad arguments; here such calls are made by hand
    // after the loop.
    const Codes cases[] = {
        {"FormList", [] { return LBL_FormList(); }, nullptr, -3039, -2079},
        {"FormDel", [] { return LBL_FormDel(W(u"F").c_str()); }, nullptr, -3040, -2082},
        {"FormDownload", [] { return LBL_FormDownload(W(u"F").c_str()); }, nullptr, -3041, -2085},
        {"FormEnd", [] { return LBL_FormEnd(); }, nullptr, -3042, -2086},
        {"ExecForm", [] { return LBL_ExecForm(W(u"F").c_str()); }, nullptr, -3043, -2089},
        {"DefineCounter", [] { return LBL_DefineCounter(1, 1, u'L', W(u"+1").c_str(), W(u"x").c_str()); }, nullptr,
         -3044, -2092},
        {"DefineVariable", [] { return LBL_DefineVariable(1, 1, u'L', W(u"x").c_str()); }, nullptr, -3045, -2094},
        {"Download", [] { return LBL_Download(); }, nullptr, -3046, -2097},
        {"DownloadInitVar", [] { return LBL_DownloadInitVar(W(u"x").c_str()); }, nullptr, -3047, -2099},
    };
    for (const Codes& c : cases) ExpectCodes(c);
    // The connection test comes before the argument tests.
    ResetCore();
    // No port is opened after the reset. With a connection these four calls would give -2088,
    // -2093, -2096 and -2098, so the codes expected here show which test runs first.
    EXPECT_EQ(LBL_ExecForm(W(u"").c_str()), -3043);
    // Number, width, justify and both texts are wrong at once, and the answer is still the
    // not-open code.
    EXPECT_EQ(LBL_DefineCounter(10, 0, u'x', nullptr, nullptr), -3044);
    EXPECT_EQ(LBL_DefineVariable(-1, 0, u'x', nullptr), -3045);
    EXPECT_EQ(LBL_DownloadInitVar(nullptr), -3047);
    EXPECT_TRUE(fake().writes.empty());
}

}  // namespace
}  // namespace tavlen::test
