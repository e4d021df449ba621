// LBL_GetLastErrorDetail names the argument a call refused and the rule it
// broke, for every call that refuses arguments: the line is
// "<call>: <code> <meaning>: <argument>: <why>". The codes stay what they
// were (one code covers many rules, so the code alone could not say which).
#include <functional>
#include <string>

#include "core_fixture.h"
#include "fake/fake_answers.h"
#include "fake/fake_site.h"
#include "support/wide.h"

namespace tavlen::test {
namespace {

// Runs refused calls and compares the whole detail line, so a changed word, argument name or
// position fails a test. Rows of a table hold a lambda with the call, its code and the expected
// end of the line; the fixture's Expect resets the core, opens a capture file, makes the call and
// puts the expected line together from the row and the code's own meaning. It also checks that
// nothing was written. The later tests cover characters the code page lacks: sent as '?' with a
// remark on success, or refused when strict text is switched on. Environment, files and write
// outcomes live in the shared fake, so they are set after a reset.
struct Noted {
    const char* what;
    std::function<int32_t()> call;
    int32_t code;
    const char* caller;  // the call as the line names it ("OpenPort(-1)" for OpenPort)
    std::string note;
};

// Fixture whose one helper does the full check for a row, so that the tests themselves are tables.
class ArgumentNotes : public CoreTest {
protected:
    // Resets, opens, calls and only then reads the detail, which belongs to the latest call. The
    // row's lambda runs after the reset, so anything it prepares in the fake is still there when
    // the library looks for it.
    void Expect(const Noted& c) {
        SCOPED_TRACE(c.what);
        ResetCore();
        // Gives the calls a connection to write to, so that an empty list of writes means the call
        // held back. Rows whose call needs the port closed close it inside their lambda.
        OpenCapture();
        EXPECT_EQ(c.call(), c.code);
        EXPECT_EQ(LBL_GetErrState(), c.code) << "the codes stay as they are";
        std::string call = c.caller;
        // "OpenPort(-1)" is cut at position 8 to "OpenPort", the name the meanings are filed
        // under. A name without a bracket stays whole, because find then gives npos and substr
        // takes everything.
        call = call.substr(0, call.find('('));
        const codes::Meaning* meaning = codes::Find(call.c_str(), c.code);
        // Must end the check here, since the next comparison reads the meaning's text through the
        // pointer.
        ASSERT_NE(meaning, nullptr) << call << " " << c.code;
        // The caller goes in with its bracket, unlike in the lookup. The meaning is taken from the
        // table and not spelled out, so rewording it there does not break the rows; the row's note
        // has to match to the letter.
        EXPECT_EQ(Detail(),
                  std::string(c.caller) + ": " + std::to_string(c.code) + " " + meaning->text + ": " + c.note);
        // A refused argument must be noticed before any byte goes out; a command sent in part
        // would leave the printer waiting for the rest.
        EXPECT_TRUE(fake().writes.empty()) << Sent();
        ::ClosePort();
        LBL_CloseConnect();
    }
};

// The texts stand at namespace scope because the lambdas hand out bare pointers into them.
// Positions in the notes count from 0: the line feed follows seven digits and so is at unit 7, and
// the carriage return in the next text is at unit 2.
const Text16 kLf = W(u"0123456\nX");
const Text16 kCr = W(u"AB\rC");
// One byte above the 95 allowed for a quoted text.
const Text16 k96 = W(std::u16string(96, u'x'));
// One byte above the 97 allowed when the text is sent bare, which is two more than in quotes.
const Text16 k98 = W(std::u16string(98, u'x'));
// One above the 16 bytes a form or graphic name may have.
const Text16 k17 = W(std::u16string(17, u'N'));
// A quote is refused inside a name, here at unit 1.
const Text16 kQuoted = W(u"a\"b");
// One above the PDF417 limit, which is counted in UTF-16 units and not in bytes of the code page.
const Text16 k2711 = W(std::u16string(2711, u'1'));
// Four bytes serve every graphics row, also those that claim far larger sizes, because the calls
// are refused before the bitmap is used.
const std::uint8_t kBits[4] = {};

TEST_F(ArgumentNotes, TextsAndTheirFields) {
    // A row has one bad argument among good ones, so the note can name only that one. The font is
    // a number that may stand for a letter: 9 is shown as it is, 99 also as 'c', its character.
    // Names passed as 8-bit text report a position "at byte", UTF-16 texts "at unit". The two
    // DrawText calls break the same rules under different codes, -2015 and -2017.
    const Noted cases[] = {
        {"rotation", [] { return LBL_DrawText(0, 0, 4, 1, 1, 1, u'N', TX("x")); }, -2015, "LBL_DrawText",
         "rotation: 4 is not 0 to 3"},
        {"font number", [] { return LBL_DrawText(0, 0, 0, 9, 1, 1, u'N', TX("x")); }, -2015, "LBL_DrawText",
         "font: 9 is not a font (1 to 5, A to Z, a)"},
        {"font letter", [] { return LBL_DrawText(0, 0, 0, 99, 1, 1, u'N', TX("x")); }, -2015, "LBL_DrawText",
         "font: 99 ('c') is not a font (1 to 5, A to Z, a)"},
        {"multiplier", [] { return LBL_DrawText(0, 0, 0, 1, 0, 1, u'N', TX("x")); }, -2015, "LBL_DrawText",
         "xMultiplier: 0 is not 1 to 24"},
        {"y multiplier", [] { return LBL_DrawText(0, 0, 0, 1, 1, 25, u'N', TX("x")); }, -2015, "LBL_DrawText",
         "yMultiplier: 25 is not 1 to 24"},
        {"reverse", [] { return LBL_DrawText(0, 0, 0, 1, 1, 1, u'X', TX("x")); }, -2015, "LBL_DrawText",
         "reverse: 'X' is not N or R"},
        {"null text", [] { return LBL_DrawText(0, 0, 0, 1, 1, 1, u'N', nullptr); }, -2015, "LBL_DrawText",
         "text: null"},
        {"line feed", [] { return LBL_DrawText(0, 0, 0, 1, 1, 1, u'N', kLf.c_str()); }, -2015, "LBL_DrawText",
         "text: holds a line feed at unit 7"},
        {"carriage return", [] { return LBL_DrawTextEx(0, 0, 0, 1, 1, 1, u'N', kCr.c_str(), 1); }, -2017,
         "LBL_DrawTextEx", "text: holds a carriage return at unit 2"},
        {"too long quoted", [] { return LBL_DrawText(0, 0, 0, 1, 1, 1, u'N', k96.c_str()); }, -2015, "LBL_DrawText",
         "text: 96 bytes in the code page, above 95"},
        {"too long bare", [] { return LBL_DrawTextEx(0, 0, 0, 1, 1, 1, u'N', k98.c_str(), 1); }, -2017,
         "LBL_DrawTextEx", "text: 98 bytes in the code page, above 97"},
        {"soft font", [] { return LBL_SoftFontDel(u'a'); }, -2077, "LBL_SoftFontDel",
         "fontName: 'a' is not A to Z or *"},
        {"8-bit name", [] { return LBL_SetCharSets(1, 'A', nullptr); }, -2132, "LBL_SetCharSets", "name: null"},
        {"8-bit name break", [] { return LBL_RenameDownloadFont(1, 'A', "X\nY"); }, -2133, "LBL_RenameDownloadFont",
         "name: holds a line feed at byte 1"},
        {"barcode flag", [] { return LBL_DrawBarcode(0, 0, 0, TX("128"), 2, 4, 80, u'Y', TX("1")); }, -2026,
         "LBL_DrawBarcode", "textFlag: 'Y' is not N or B"},
        {"barcode type", [] { return LBL_DrawBarcode(0, 0, 0, kLf.c_str(), 2, 4, 80, u'B', TX("1")); }, -2026,
         "LBL_DrawBarcode", "codeType: holds a line feed at unit 7"},
        {"barcode data", [] { return LBL_DrawBarcodeEx(0, 0, 0, TX("128"), 2, 4, 80, u'B', nullptr, 1); }, -2028,
         "LBL_DrawBarcodeEx", "data: null"},
        {"PDF417 field", [] { return LBL_DrawBar2D_Pdf417(0, 0, 0, 0, 0, 2, 0, 4, 0, 0, 0, 0, TX("1")); }, -2037,
         "LBL_DrawBar2D_Pdf417", "cField: 2 is not 0 to 1"},
        {"PDF417 data", [] { return LBL_DrawBar2D_Pdf417(0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, k2711.c_str()); }, -2037,
         "LBL_DrawBar2D_Pdf417", "data: more than 2710 UTF-16 units"},
        {"2D data", [] { return LBL_DrawBar2D_DATAMATRIX(0, 0, 0, 0, 0, 0, kCr.c_str()); }, -2134,
         "LBL_DrawBar2D_DATAMATRIX", "data: holds a carriage return at unit 2"},
        {"RFID data", [] { return LBL_RWRFIDLabel(0, 0, 0, 0, 0, nullptr); }, -2124, "LBL_RWRFIDLabel", "data: null"},
        {"RFID password", [] { return LBL_SetRFLabelPWAndLockRFLabel(0, 0, kLf.c_str()); }, -2126,
         "LBL_SetRFLabelPWAndLockRFLabel", "password: holds a line feed at unit 7"},
    };
    // A failed comparison does not end the loop, so one run reports all the rows that are wrong.
    for (const Noted& c : cases) Expect(c);
}

TEST_F(ArgumentNotes, NumbersFormsAndLabels) {
    // Limits are tried just outside the range: 0 for a count that starts at 1, 10 for a counter
    // number up to 9, 41 for a width up to 40. The mark field is refused for two arguments
    // together: 123456789 alone fills its 9 characters, so 240 in front of it cannot fit. A null
    // path and a missing file have different codes, -2010 and -2101, and the second note carries
    // the path and the system's reason.
    const Noted cases[] = {
        {"count", [] { return LBL_PrintLabel(0, 1); }, -2011, "LBL_PrintLabel", "count: 0 is not 1 to 65535"},
        {"copies", [] { return LBL_PrintLabel(1, 70000); }, -2011, "LBL_PrintLabel", "copies: 70000 is not 1 to 65535"},
        {"auto count", [] { return LBL_PrintLabelAuto(-1, 1); }, -2013, "LBL_PrintLabelAuto",
         "count: -1 is not 1 to 65535"},
        {"mark field", [] { return LBL_SetLabelHeight(100, 240, 123456789, 1); }, -2005, "LBL_SetLabelHeight",
         "gap, offset: 240+123456789 does not fit the 9 characters of the mark field"},
        {"printer state", [] { return LBL_SetPrinterState(u'X'); }, -2108, "LBL_SetPrinterState",
         "state: 'X' is not P, L, D, C or N"},
        {"form name quote", [] { return LBL_FormDel(kQuoted.c_str()); }, -2081, "LBL_FormDel",
         "formName: holds a quote at unit 1"},
        {"form name empty", [] { return LBL_FormDownload(TX("")); }, -2084, "LBL_FormDownload", "formName: empty"},
        {"form name long", [] { return LBL_ExecForm(k17.c_str()); }, -2088, "LBL_ExecForm",
         "formName: 17 bytes in the code page, above 16"},
        {"form name null", [] { return LBL_ExecForm(nullptr); }, -2088, "LBL_ExecForm", "formName: null"},
        {"counter number", [] { return LBL_DefineCounter(10, 5, u'L', TX("a"), TX("b")); }, -2093, "LBL_DefineCounter",
         "number: 10 is not 0 to 9"},
        {"counter width", [] { return LBL_DefineCounter(1, 41, u'L', TX("a"), TX("b")); }, -2093, "LBL_DefineCounter",
         "width: 41 is not 1 to 40"},
        {"counter justify", [] { return LBL_DefineCounter(1, 5, u'X', TX("a"), TX("b")); }, -2093, "LBL_DefineCounter",
         "justify: 'X' is not L, C, R or N"},
        {"counter prompt", [] { return LBL_DefineCounter(1, 5, u'L', TX("a"), kCr.c_str()); }, -2093,
         "LBL_DefineCounter", "quotedText: holds a carriage return at unit 2"},
        {"counter plain", [] { return LBL_DefineCounter(1, 5, u'L', nullptr, TX("b")); }, -2093, "LBL_DefineCounter",
         "plainText: null"},
        {"variable number", [] { return LBL_DefineVariable(100, 5, u'L', TX("b")); }, -2096, "LBL_DefineVariable",
         "number: 100 is not 0 to 99"},
        {"variable prompt", [] { return LBL_DefineVariable(1, 5, u'L', k96.c_str()); }, -2096, "LBL_DefineVariable",
         "quotedText: 96 bytes in the code page, above 95"},
        {"send file", [] { return LBL_SendFile(nullptr); }, -2010, "LBL_SendFile", "path: null"},
        {"missing file", [] { return LBL_SendFile(TX("none.prn")); }, -2101, "LBL_SendFile",
         "path: 'none.prn': fake error 2"},
        {"USB identifier buffer", [] { return LBL_GetUSBID(nullptr); }, -2103, "LBL_GetUSBID", "usbId: null"},
    };
    // The rows are independent of each other, because Expect starts each one from a reset core and
    // closes what it opened.
    for (const Noted& c : cases) Expect(c);
}

TEST_F(ArgumentNotes, Graphics) {
    // 65535 x 65535 is 4294836225. In 32 bits that would wrap to -131071 and be taken for a
    // negative size, so the product has to be formed in a wider type for the note to show the true
    // number. A name has a code of its own, apart from the sizes and the bitmap: -2142 against
    // -2065 in the same call.
    const Noted cases[] = {
        {"negative rows", [] { return LBL_BinGraphicsDownload(TX("G"), 1, -1, kBits); }, -2065,
         "LBL_BinGraphicsDownload", "rows: -1 is negative"},
        {"negative row bytes", [] { return LBL_DrawBinGraphics(0, 0, -2, 1, kBits); }, -2070, "LBL_DrawBinGraphics",
         "rowBytes: -2 is negative"},
        {"size", [] { return LBL_DrawBinGraphics(0, 0, 65535, 65535, kBits); }, -2070, "LBL_DrawBinGraphics",
         "rowBytes x rows: 4294836225 bytes, above 2147483647"},
        {"no bitmap", [] { return LBL_BinGraphicsDownload(TX("G"), 1, 1, nullptr); }, -2065, "LBL_BinGraphicsDownload",
         "bitmap: null"},
        {"download name", [] { return LBL_BinGraphicsDownload(kQuoted.c_str(), 1, 1, kBits); }, -2142,
         "LBL_BinGraphicsDownload", "graphicName: holds a quote at unit 1"},
        {"recall name", [] { return LBL_RecallBinGraphics(0, 0, k17.c_str()); }, -2068, "LBL_RecallBinGraphics",
         "graphicName: 17 bytes in the code page, above 16"},
        {"PCX path", [] { return LBL_PcxGraphicsDownload(TX("G"), nullptr); }, -2045, "LBL_PcxGraphicsDownload",
         "path: null"},
        {"PCX file", [] { return LBL_PcxGraphicsDownload(TX("G"), TX("none.pcx")); }, -2046, "LBL_PcxGraphicsDownload",
         "path: 'none.pcx': fake error 2"},
        {"PCX name after the file",
         [] {
             // The file is made inside the lambda, after the reset in Expect. With the file there
             // to be found, the empty name is what remains to refuse, and the code is -2047 in
             // place of the -2046 for a missing file.
             fake::Fake().files[u"f.pcx"].content = "abc";
             return LBL_PcxGraphicsDownload(TX(""), TX("f.pcx"));
         },
         -2047, "LBL_PcxGraphicsDownload", "graphicName: empty"},
        {"PCX print: the step's reason",
         [] {
             // LBL_PrintPCX takes no graphic name. The note speaks of one because a step inside
             // the call uses the file's name for it, and the quote at unit 1 breaks the rule for
             // names. The outer call's name and code stand in front of the inner step's reason.
             fake::Fake().files[u"a\"b.pcx"].content = "abc";
             return LBL_PrintPCX(0, 0, TX("a\"b.pcx"));
         },
         -2053, "LBL_PrintPCX", "graphicName: holds a quote at unit 1"},
        {"BMP name", [] { return LBL_BmpGraphicsDownload(nullptr, TX("b.bmp"), 0); }, -2057, "LBL_BmpGraphicsDownload",
         "graphicName: null"},
        {"BMP file", [] { return LBL_BmpGraphicsDownload(TX("G"), TX("none.bmp"), 0); }, -2140,
         "LBL_BmpGraphicsDownload", "path: 'none.bmp': fake error 2"},
        {"TrueType face", [] { return LBL_DrawTextTrueTypeW(0, 0, -24, 0, nullptr, 1, 0, 0, 0, 0, TX("G"), TX("x")); },
         -2020, "LBL_DrawTextTrueTypeW", "faceName: null"},
        {"TrueType orientation",
         [] { return LBL_DrawTextTrueTypeW(0, 0, -24, 0, TX("Face"), 9, 0, 0, 0, 0, TX("G"), TX("x")); }, -2020,
         "LBL_DrawTextTrueTypeW", "orientation: 9 is not 1 to 8"},
        {"TrueType text",
         [] { return LBL_DrawTextTrueTypeW(0, 0, -24, 0, TX("Face"), 1, 0, 0, 0, 0, TX("G"), TX("")); }, -2020,
         "LBL_DrawTextTrueTypeW", "text: empty"},
        {"QR level", [] { return LBL_DrawBar2D_QREx(0, 0, 0, 1, 4, 0, 8, TX("G"), TX("x")); }, -2033,
         "LBL_DrawBar2D_QREx", "ecLevel: 4 is not 0 to 3"},
        {"QR version", [] { return LBL_DrawBar2D_QREx(0, 0, 0, 1, 0, 41, 8, TX("G"), TX("x")); }, -2033,
         "LBL_DrawBar2D_QREx", "version: 41 is not 0 to 40"},
        {"QR mask", [] { return LBL_DrawBar2D_QREx(0, 0, 0, 1, 0, 0, 9, TX("G"), TX("x")); }, -2033,
         "LBL_DrawBar2D_QREx", "mask: 9 is not 0 to 8"},
        {"QR data", [] { return LBL_DrawBar2D_QREx(0, 0, 0, 1, 0, 0, 8, TX("G"), TX("")); }, -2033,
         "LBL_DrawBar2D_QREx", "data: empty"},
        {"QR too much", [] { return LBL_DrawBar2D_QREx(0, 0, 0, 1, 3, 1, 8, TX("G"), k96.c_str()); }, -2033,
         "LBL_DrawBar2D_QREx", "data: 96 bytes do not fit a symbol of version 1 at this error correction level"},
    };
    // The QR rows change one number each; the last one keeps all numbers in range and fails only
    // because 96 bytes are too many for version 1 at that level.
    for (const Noted& c : cases) Expect(c);
}

TEST_F(ArgumentNotes, ConnectionsLimitsModelsAndContexts) {
    // Values lie one step outside where the rule is a range: 3600001 against one hour in
    // milliseconds, 0x10000 = 65536 against 65535. Some notes name two arguments, as when only one
    // of a vendor and product pair is 0. The two connect calls judge an address by different
    // rules, so each has its own wording.
    const Noted cases[] = {
        {"negative port",
         [] {
             ::ClosePort();
             return ::OpenPort(-1);
         },
         -1008, "OpenPort(-1)", "port: negative"},
        {"rate", [] { return SetPCComPort(12345, 0); }, -1027, "SetPCComPort",
         "baudRate: 12345 is not one of 110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 128000, "
         "256000"},
        {"address", [] { return LBL_Connect(TX("10.0.0"), 9100); }, -2144, "LBL_Connect",
         "address: '10.0.0' is not a printer's IPv4 address (four decimal numbers 0 to 255 joined by dots, not "
         "0.0.0.0 or 255.255.255.255)"},
        {"port", [] { return LBL_Connect(TX("10.0.0.1"), 70000); }, -2145, "LBL_Connect",
         "port: 70000 is not 0 to 65535"},
        {"host", [] { return LBL_ConnectEx(TX("0x7f.1"), 9100, 0); }, -4103, "LBL_ConnectEx",
         "host: '0x7f.1' is not a host name, an IPv4 address (four decimal numbers) or an IPv6 address, and no port "
         "may follow it"},
        {"zone", [] { return LBL_ConnectEx(TX("fe80::1%nosuch"), 9100, 0); }, -4103, "LBL_ConnectEx",
         "host: 'fe80::1%nosuch': its zone names no interface"},
        {"deadline", [] { return LBL_ConnectEx(TX("::1"), 9100, 3600001); }, -4110, "LBL_ConnectEx",
         "timeoutMs: 3600001 is above one hour (3600000)"},
        {"limit", [] { return LBL_SetTimeouts(0, 0, 3600001, 0); }, -4110, "LBL_SetTimeouts",
         "sendMs: 3600001 is above one hour (3600000)"},
        {"port limit", [] { return LBL_SetPortWriteTimeout(4000000); }, -4110, "LBL_SetPortWriteTimeout",
         "ms: 4000000 is above one hour (3600000)"},
        {"vendor", [] { return LBL_AddUsbPrinterId(0x10000, 1); }, -4120, "LBL_AddUsbPrinterId",
         "vendorId: 65536 is not 0 to 65535"},
        {"one of a pair 0", [] { return LBL_AddUsbPrinterId(1, 0); }, -4120, "LBL_AddUsbPrinterId",
         "vendorId, productId: only one of the two is 0"},
        {"list count", [] { return LBL_ListUsbPrinters(nullptr, 0, nullptr); }, -4300, "LBL_ListUsbPrinters",
         "count: null"},
        {"list capacity",
         [] {
             // Count and buffer are both valid here, which leaves the capacity of -1 as the only
             // thing to refuse. They may be locals because the call has ended before the lambda
             // returns.
             int32_t count = 0;
             LBL_UsbPrinterInfo one{};
             return LBL_ListUsbPrinters(&one, -1, &count);
         },
         -4301, "LBL_ListUsbPrinters", "capacity: -1 is negative"},
        {"context", [] { return LBL_FreeContext(nullptr); }, -4402, "LBL_FreeContext",
         "context: null (the default context)"},
        {"answer line",
         [] {
             ::ClosePort();
             return LBL_ErrorReport(0, 4, 9600, 0, 1);
         },
         -1013, "LBL_ErrorReport", "comPort: 4 is not 1 to 3"},
        {"tag buffer",
         [] {
             ::ClosePort();
             // The file is closed for this row too, so the call meets the null buffer and not a
             // port that is already open. USB port 1 needs no printer attached, because the buffer
             // is checked first.
             return LBL_ReadRFTagDataUSB(1, 0, 0, 0, nullptr);
         },
         -2158, "LBL_ReadRFTagDataUSB", "tagData: null"},
    };
    // LBL_ErrorReport and the tag call refuse with the codes that other tests expect of them; here
    // the added reason is what counts.
    for (const Noted& c : cases) Expect(c);
}

}  // namespace
}  // namespace tavlen::test

namespace tavlen::test {
namespace {

// Characters the code page lacks go out as '?' (437 has no euro sign): the
// call succeeds, and its detail says which characters, where, until the next
// call. With TAVLEN_STRICT_TEXT=1 the call refuses them with the code it
// gives that argument, and sends nothing.
class LostCharacters : public CoreTest {};

TEST_F(LostCharacters, ASuccessfulCallNamesThemInItsDetail) {
    const struct {
        const char* what;
        std::u16string text;
        std::string sent;
        std::string note;
    } cases[] = {
        {"one", u"a\u20ACb", "a?b", "text: 1 character not in the OEM code page sent as '?': '\u20AC' at unit 1"},
        {"after a question mark of the text's own", u"?\u20AC", "??",
         "text: 1 character not in the OEM code page sent as '?': '\u20AC' at unit 1"},
        {"several", u"\u00E9\u20AC\u20AC\u00FC", "\x82??\x81",
         "text: 2 characters not in the OEM code page sent as '?', the first '\u20AC' at unit 1"},
        {"beyond the plane", u"x\U0001F600", "x?",
         "text: 1 character not in the OEM code page sent as '?': '\U0001F600' at unit 1"},
        {"an unpaired surrogate", u"a\xD800", "a?",
         "text: 1 character not in the OEM code page sent as '?': an unpaired surrogate at unit 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        OpenCapture();
        // Set by hand after the file is open, so that the call under test is the only one that
        // could change it. A success must leave it, even a success with a remark.
        State().lastError = -55;
        EXPECT_EQ(LBL_DrawText(1, 2, 0, 3, 1, 1, u'N', W(c.text).c_str()), 0);
        // The quotes and the command are as usual; only the lost characters differ, so the text
        // keeps its place on the label.
        EXPECT_EQ(Sent(), "T1,2,0,3,1,1,N,\"" + c.sent + "\"\r\n");
        EXPECT_EQ(LBL_GetErrState(), -55) << "a success leaves the stored code";
        EXPECT_EQ(Detail(), "LBL_DrawText: 0 success: " + c.note);
        // The next call's detail is its own.
        EXPECT_EQ(LBL_SetDarkness(5), 0);
        // The second call has no text at all, so a remark here could only be left over from the
        // first.
        EXPECT_EQ(Detail().find("success: text"), std::string::npos) << Detail();
        ::ClosePort();
    }
}

TEST_F(LostCharacters, TheNamedCodePageIsSaidAndAFailureReplacesTheRemark) {
    // Naming the page changes the wording: the remark says "code page 437" where it otherwise says
    // "the OEM code page".
    fake().environment["TAVLEN_OEMCP"] = "437";
    OpenCapture();
    // A name made of nothing but a lost character still goes out, as "?". The position is 0,
    // because it is the first unit.
    EXPECT_EQ(LBL_FormDownload(W(u"\u20AC").c_str()), 0);
    EXPECT_EQ(Detail(),
              "LBL_FormDownload: 0 success: formName: 1 character not in code page 437 sent as '?': "
              "'\u20AC' at unit 0");
    // Converted, then not sent: the failure is what the detail tells.
    fake().outcomes.push_back({fake::WriteOutcome::Kind::kPartial, 1});
    // -2014 tells that the command was not sent, whereas a refused text would be -2015. The remark
    // about the euro sign was already made when the write failed and must give way.
    EXPECT_EQ(LBL_DrawText(0, 0, 0, 3, 1, 1, u'N', W(u"\u20AC").c_str()), -2014);
    // rfind with start 0 finds the text only at the very front, so it tests how the line begins
    // and leaves the reason behind it open.
    EXPECT_EQ(Detail().rfind("LBL_DrawText: -2014 ", 0), 0u) << Detail();
}

TEST_F(LostCharacters, StrictTextRefusesThemWithTheArgumentsCode) {
    fake().environment["TAVLEN_STRICT_TEXT"] = "1";
    // Shared by the rows because they all pass the same text, "a" and the euro sign, which puts
    // the lost character at unit 1.
    const std::string strict = "'\u20AC' at unit 1 is not in the OEM code page (TAVLEN_STRICT_TEXT=1)";
    // The lambdas refer to this local, so it has to live until the loop below is done.
    const Text16 lossy = W(u"a\u20AC");
    // Strict text brings no codes of its own: DrawText gives the -2015 and LBL_FormDel the -2081
    // that they give for other faults in the same argument. The rows cover printer text, barcode
    // data, names, a prompt and QR data, since each is converted on a way of its own.
    const Noted cases[] = {
        {"printer-font text", [&] { return LBL_DrawText(0, 0, 0, 3, 1, 1, u'N', lossy.c_str()); }, -2015,
         "LBL_DrawText", "text: " + strict},
        {"barcode data", [&] { return LBL_DrawBarcode(0, 0, 0, TX("128"), 2, 4, 80, u'B', lossy.c_str()); }, -2026,
         "LBL_DrawBarcode", "data: " + strict},
        // The name's own code, not its allocation code.
        {"form name", [&] { return LBL_FormDel(lossy.c_str()); }, -2081, "LBL_FormDel", "formName: " + strict},
        {"graphic name", [&] { return LBL_BinGraphicsDel(lossy.c_str()); }, -2062, "LBL_BinGraphicsDel",
         "graphicName: " + strict},
        {"prompt", [&] { return LBL_DefineVariable(1, 5, u'L', lossy.c_str()); }, -2096, "LBL_DefineVariable",
         "quotedText: " + strict},
        {"QR data", [&] { return LBL_DrawBar2D_QREx(0, 0, 0, 1, 0, 0, 8, TX("G"), lossy.c_str()); }, -2033,
         "LBL_DrawBar2D_QREx", "data: " + strict},
    };
    for (const Noted& c : cases) {
        SCOPED_TRACE(c.what);
        // The checks are written out here and do not go through Expect, whose reset runs directly
        // before the call and leaves no point at which to set the variable. It is therefore set
        // again after each reset.
        ResetCore();
        fake().environment["TAVLEN_STRICT_TEXT"] = "1";
        OpenCapture();
        EXPECT_EQ(c.call(), c.code);
        // The callers in this table are plain function names, so the lookup needs no cutting at a
        // bracket.
        const codes::Meaning* meaning = codes::Find(c.caller, c.code);
        ASSERT_NE(meaning, nullptr);
        EXPECT_EQ(Detail(),
                  std::string(c.caller) + ": " + std::to_string(c.code) + " " + meaning->text + ": " + c.note);
        // In the other mode the same texts would have gone out with a '?', so an empty list of
        // writes is what shows that strict text took effect.
        EXPECT_TRUE(fake().writes.empty()) << Sent();
        ::ClosePort();
    }
    // Text the code page holds goes out as it is.
    ResetCore();
    fake().environment["TAVLEN_STRICT_TEXT"] = "1";
    OpenCapture();
    // The accented letter is in the page as 0x82, and the question mark is the text's own. Strict
    // text must let both through; looking for '?' in the converted bytes would wrongly refuse
    // this.
    EXPECT_EQ(LBL_DrawText(0, 0, 0, 3, 1, 1, u'N', W(u"caf\u00E9?").c_str()), 0);
    EXPECT_EQ(Sent(), "T0,0,0,3,1,1,N,\"caf\x82?\"\r\n");
}

}  // namespace
}  // namespace tavlen::test
