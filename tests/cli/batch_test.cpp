// tavlen batch run as a process: templates and rows of every kind, the
// bytes at the printer against the same labels made with the C API by the
// test itself, bad rows, the template check, the progress line, previews,
// and runs resumed after the printer went away.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli_support.h"
#include "vprint/model.h"
#include "support/bmp_files.h"
#include "support/library.h"
#include "support/loopback.h"
#include "support/wide.h"

#if !defined(_WIN32)
#  include <fcntl.h>
#  include <signal.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace tavlen::test {
namespace {

namespace fs = std::filesystem;

// UTF-8 to the library's UTF-16 text.
Text16 T(const std::string& utf8) {
    // Decodes one code point per turn and writes it as one or two UTF-16 units. The text must be
    // well-formed UTF-8: the length comes from the lead byte alone, and the bytes after it are not
    // checked.
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        char32_t u = b;
        int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        // The shifted mask drops the length bits of the lead byte: 0x1F for two bytes, 0x0F for
        // three, 0x07 for four. "ö" is C3 B6: C3 leaves 3, and 3 shifted by 6 with 0x36 added
        // gives 0xF6.
        if (extra > 0) u = b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) u = (u << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += static_cast<std::size_t>(extra) + 1;
        // Code points above FFFF need a surrogate pair. U+1F600 less 0x10000 is 0xF600; its upper
        // ten bits give D83D and its lower ten give DE00.
        if (u >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((u - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((u - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(u);
        }
    }
    return W(out);
}

// Whether the tool under test reads CSV. Tests with CSV data ask this and pass over those cases on
// Windows, where a test of its own expects the refusal.
bool HaveCsv() {
#if defined(_WIN32)
    return false;
#else
    return true;
#endif
}

// A small picture for the image elements: a dark square with a light hole.
std::string Picture(int side, int hole) {
    // The hole is the width of the dark frame, not of the light part: side 24 with hole 6 is light
    // from 6 to 17 both ways, a 12 by 12 square inside a frame of 6.
    BmpLayout layout;
    layout.width = side;
    layout.height = side;
    return MakeBmp(layout, [&](int x, int y) {
        const bool light = x >= hole && x < side - hole && y >= hole && y < side - hole;
        return light ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
    });
}

// Runs the tool in a subdirectory of a scratch directory and makes the expected bytes with the
// library in this process. Both write a capture file named PBuffi.txt, the tool's in tool() and
// this process's one level up, so the two can be compared without one overwriting the other.
class Batch : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(tool());
        // The two pictures differ in size and frame, so a row that used the wrong one would show
        // in the compared bytes.
        WriteFile(tool() / "p1.bmp", Picture(24, 6));
        WriteFile(tool() / "p2.bmp", Picture(32, 4));
    }
    fs::path tool() const { return dir.path() / "tool"; }

    // Runs "batch" with the given arguments in tool(), which is why the tests can name templates,
    // data files and journals without a directory.
    ProcessResult Batch_(const std::vector<std::string>& args, ProcessOptions options = {}) {
        std::vector<std::string> all{"batch"};
        all.insert(all.end(), args.begin(), args.end());
        return RunTool(tool(), all, std::move(options));
    }
    // The capture of the latest run alone, as each run starts the file anew. A test that needs the
    // bytes of two runs must read the first before it starts the second.
    std::string ToolCapture() const { return ReadFile(tool() / "PBuffi.txt"); }

    // What the library writes for `calls`, made in this process on the
    // capture file (the labels the tool must have sent).
    std::string Expected(const std::function<void(const Library&)>& calls) {
        // Port 0 is the capture file. The file is read after ClosePort, so that what the calls
        // wrote is complete, and the labels made by `calls` are all it holds.
        const Library& L = Lib();
        EXPECT_EQ(L.OpenPort(0), 0);
        calls(L);
        L.ClosePort();
        return ReadFile(dir.path() / "PBuffi.txt");
    }

public:
    // A path of the tool's directory, as this process's library takes it.
    Text16 InTool(const std::string& name) const {
        // The template names a picture relative to the tool's directory, while this process works
        // elsewhere and needs the whole path. The compared bytes must come out the same for both.
        const fs::path p = tool() / name;
#if defined(_WIN32)
        const std::wstring wide = p.wstring();
        return Text16(wide.begin(), wide.end());
#else
        return T(p.string());
#endif
    }

protected:
    ScratchDir dir;
};

// Each case: a template and rows, how the tool is run, and the calls that
// make the same labels.
struct Case {
    // A case ties a tool run to the library calls that stand for it. `calls` also receives the
    // fixture, because the cases with pictures need InTool to find them.
    const char* name;
    std::string templ;
    std::string dataName;  // "-": the data on standard input
    std::string data;
    std::vector<std::string> options;
    bool csv = false;  // needs the CSV reader
    std::function<void(const Library&, const Batch&)> calls;
};

// ---- The bytes at the printer --------------------------------------------------

TEST_F(Batch, EveryElementAndPlaceholderGivesTheLibrarysOwnBytes) {
    // The label settings shared by the cases with width 400, height 200 and gap 16. The order of
    // the calls counts, since the captures are compared byte for byte: the buffer is cleared
    // first, then height with gap, then width.
    const auto setup = [](const Library& L) {
        L.LBL_ClearBuffer();
        L.LBL_SetLabelHeight(200, 16, 0, 0);
        L.LBL_SetLabelWidth(400);
    };
    const std::vector<Case> cases = {
        {"CSV as RFC 4180 has it: byte order mark, CR LF, quoted commas, quotes and line breaks, spaces kept",
         R"({"label": {"width": 400, "height": 200, "gap": 16},
             "elements": [{"text": "{name}", "x": 40, "y": 30},
                          {"qr": "{note}", "x": 300, "y": 20, "module": 3, "level": "L"}]})",
         "rows.csv",
         "\xEF\xBB\xBFname,note\r\n"
         "\"Smith, Jo\",\"first line\r\nsecond line\"\r\n"
         "\"Say \"\"hi\"\"\", plain with spaces \r\n"
         ",\"\"\r\n"
         "last,no line end",
         {"--on-error", "skip"},
         true,
         [&](const Library& L, const Batch&) {
             // What the CSV reader must make of the rows: doubled quotes become one, a quoted line
             // break stays in the value, and the spaces around an unquoted field are kept.
             const std::pair<const char*, const char*> rows[] = {{"Smith, Jo", "first line\r\nsecond line"},
                                                                 {"Say \"hi\"", " plain with spaces "},
                                                                 {"", ""},
                                                                 {"last", "no line end"}};
             for (const auto& [name, note] : rows) {
                 // Empty data is refused by the QR call: that row fails
                 // (checked below) and sends nothing.
                 if (*note == '\0') continue;
                 setup(L);
                 L.LBL_DrawText(40, 30, 0, 3, 1, 1, 'N', T(name).c_str());
                 // An element without a name gets one from its kind and its place in the template,
                 // here "QR1" for $.elements[1]. Level "L" goes to the call as 0 and the module as
                 // 3.
                 L.LBL_DrawBar2D_QREx(300, 20, 0, 3, 0, 0, 8, TX("QR1"), T(note).c_str());
                 L.LBL_PrintLabel(1, 1);
             }
         }},
        {"JSON Lines on standard input fill every kind of field of every kind of element",
         R"({"label": {"width": "{w}", "height": 300, "gap": 20, "darkness": 8, "speed": 3, "direction": "T",
                       "origin": [0, "{oy}"]},
             "elements": [
               {"text": "{name}", "x": "{x}", "y": 20, "font": "{font}", "scale": ["{sx}", 2], "rotation": 1,
                "reverse": true},
               {"text": "id {{{id}}}", "x": 10, "y": 60, "plain": true},
               {"truetype": "{city}", "x": 10, "y": 100, "face": "DejaVu Sans", "height": -30, "weight": 700,
                "name": "CITY"},
               {"barcode": "{sku}", "x": 10, "y": 150, "type": "{bt}", "f5": 2, "f6": "{bw}", "f7": 60, "flag": "B"},
               {"symbol": "{sku}", "type": "datamatrix", "x": 200, "y": 10, "f3": 8, "f4": "{bw}"},
               {"symbol": "{url}", "type": "qr", "x": 200, "y": 60, "f3": 2, "f4": 4, "r": 5},
               {"symbol": "{sku}", "type": "maxicode", "x": 200, "y": 110, "f3": 2, "f4": 0},
               {"symbol": "{sku}", "type": "pdf417", "x": 200, "y": 160, "f3": 400, "f4": 100, "yf": "{yf}"},
               {"symbol": "{sku}", "type": "hanxin", "x": 200, "y": 210, "f3": 2, "f4": 3},
               {"qr": "{url}", "x": 300, "y": 10, "module": "{mod}", "level": "Q", "name": "{qrname}"},
               {"image": "{pic}", "x": 300, "y": 150, "width": 16, "mode": "otsu"},
               {"line": "or", "x": 0, "y": 0, "f3": "{len}", "f4": 2},
               {"line": "xor", "x": 0, "y": 4, "f3": "{len}", "f4": 2},
               {"line": "white", "x": 0, "y": 8, "f3": "{len}", "f4": 2},
               {"line": "diagonal", "x": 0, "y": 12, "f3": 3, "f4": "{len}", "f5": 40},
               {"box": true, "x": 5, "y": 5, "f3": 2, "f4": 390, "f5": "{bottom}"}]})",
         "-",
         R"({"w": 600, "oy": 5, "name": "Anna", "x": 40, "font": "2", "sx": 1, "id": 7, "city": "Köln", "sku": "A-1", "bt": "1", "bw": 3, "yf": 4, "url": "https://e.x/1", "mod": 3, "qrname": "Q1", "pic": "p1.bmp", "len": 100, "bottom": 290, "copies": 2})"
         "\n\n"
         R"({"w": 610, "oy": 0, "name": "Bo", "x": 41, "font": "A", "sx": 3, "id": 8, "city": "Łódź", "sku": "B-22", "bt": "3", "bw": 2, "yf": 9, "url": "https://e.x/2", "mod": 2, "qrname": "Q2", "pic": "p2.bmp", "len": 50, "bottom": 280, "extra": null})"
         "\n",
         {"--format", "jsonl"},
         false,
         [](const Library& L, const Batch& b) {
             // One row of the JSON Lines data in the types the calls take. The font is a character
             // unit: the text "2" becomes the number 2, while "A" goes as the letter's own code.
             struct R {
                 int w, oy;
                 const char* name;
                 int x;
                 tavlen_char16 font;
                 int sx, id;
                 const char* city;
                 const char* sku;
                 const char* bt;
                 int bw, yf;
                 const char* url;
                 int mod;
                 const char* qrname;
                 const char* pic;
                 int len, bottom, copies;
             };
             // The second row has no "copies", which means one copy. Its "extra" column, which no
             // placeholder uses, must change nothing.
             const R rows[] = {{600, 5, "Anna", 40, 2, 1, 7, "Köln", "A-1", "1", 3, 4, "https://e.x/1", 3, "Q1",
                                "p1.bmp", 100, 290, 2},
                               {610, 0, "Bo", 41, 'A', 3, 8, "Łódź", "B-22", "3", 2, 9, "https://e.x/2", 2, "Q2",
                                "p2.bmp", 50, 280, 1}};
             for (const R& r : rows) {
                 // The settings go out in this fixed order whatever the order of the keys in the
                 // template, which lists width and height before darkness and speed.
                 L.LBL_ClearBuffer();
                 L.LBL_SetDarkness(8);
                 L.LBL_SetPrintSpeed(3);
                 L.LBL_SetLabelHeight(300, 20, 0, 0);
                 L.LBL_SetLabelWidth(r.w);
                 L.LBL_SetDirection('T');
                 L.LBL_SetCoordinateOrigin(0, r.oy);
                 L.LBL_DrawText(r.x, 20, 1, r.font, r.sx, 2, 'R', T(r.name).c_str());
                 // Doubled braces stand for a single one, so "id {{{id}}}" reads as an opening
                 // brace, the placeholder and a closing brace: row 7 prints "id {7}". "plain" is
                 // the last argument, 1.
                 L.LBL_DrawTextEx(10, 60, 0, 3, 1, 1, 'N', T("id {" + std::to_string(r.id) + "}").c_str(), 1);
                 L.LBL_DrawTextTrueTypeW(10, 100, -30, 0, TX("DejaVu Sans"), 1, 700, 0, 0, 0, TX("CITY"),
                                         T(r.city).c_str());
                 L.LBL_DrawBarcode(10, 150, 0, T(r.bt).c_str(), 2, r.bw, 60, 'B', T(r.sku).c_str());
                 L.LBL_DrawBar2D_DATAMATRIX(200, 10, 8, r.bw, 0, 1, T(r.sku).c_str());
                 L.LBL_DrawBar2D_QR(200, 60, 2, 4, 0, 5, 0, 0, 0, T(r.url).c_str());
                 L.LBL_DrawBar2D_MaxiCode(200, 110, 2, 0, T(r.sku).c_str());
                 L.LBL_DrawBar2D_Pdf417(200, 160, 400, 100, 0, 0, 0, r.yf, 0, 0, 0, 0, T(r.sku).c_str());
                 L.LBL_DrawBar2D_HANXIN(200, 210, 2, 3, 0, 0, 0, 0, 0, T(r.sku).c_str());
                 // The name of a graphic may hold a placeholder too: the rows store theirs as Q1
                 // and Q2. Level "Q" goes as 2.
                 L.LBL_DrawBar2D_QREx(300, 10, 0, static_cast<std::uint32_t>(r.mod), 2, 0, 8, T(r.qrname).c_str(),
                                      T(r.url).c_str());
                 L.LBL_DrawImage(300, 150, b.InTool(r.pic).c_str(), 16, 0, 0, TAVLEN_IMAGE_OTSU);
                 L.LBL_DrawLineOr(0, 0, r.len, 2);
                 L.LBL_DrawLineXor(0, 4, r.len, 2);
                 L.LBL_DrawWhiteLine(0, 8, r.len, 2);
                 L.LBL_DrawDiagonal(0, 12, 3, r.len, 40);
                 L.LBL_DrawRectangle(5, 5, 2, 390, r.bottom);
                 L.LBL_PrintLabel(1, r.copies);
             }
         }},
        {"a form stored once, fixed host graphics stored before it, each TSV row its values and copies",
         R"({"label": {"width": 400, "height": 200, "gap": 16}, "form": "SHELF",
             "elements": [{"text": "{name}", "x": 40, "y": 30, "scale": [2, 2]},
                          {"barcode": "{sku}", "x": 40, "y": 80, "type": "1", "f5": 2, "f6": 4, "f7": 50},
                          {"truetype": "Fixed", "x": 200, "y": 20, "face": "DejaVu Sans", "height": 30},
                          {"qr": "https://e.x/", "x": 300, "y": 100},
                          {"image": "p1.bmp", "x": 10, "y": 150, "mode": 128},
                          {"box": true, "x": 5, "y": 5, "f3": 2, "f4": 390, "f5": 190}]})",
         "rows.tsv",
         "name\tsku\tcopies\n"
         "Anna\t111\t3\n"
         "\n"
         "Bo \"B\"\t22, 2\t\n",
         {},
         false,
         [&](const Library& L, const Batch& b) {
             // The fixed graphics are stored before the form begins, because everything between
             // LBL_FormDownload and LBL_FormEnd becomes part of the form. The form then recalls
             // them by name: TT2, QR3 and IM4, after their places in the template.
             setup(L);
             L.LBL_DrawTextTrueTypeW(200, 20, 30, 0, TX("DejaVu Sans"), 1, 0, 0, 0, 0, TX("TT2"), TX("Fixed"));
             L.LBL_DrawBar2D_QREx(300, 100, 0, 4, 1, 0, 8, TX("QR3"), TX("https://e.x/"));
             L.LBL_ImageDownload(TX("IM4"), b.InTool("p1.bmp").c_str(), 0, 0, 0, 128);
             // An earlier form of this name is deleted before the new one is stored.
             L.LBL_FormDel(TX("SHELF"));
             L.LBL_FormDownload(TX("SHELF"));
             // Each element with a placeholder becomes a numbered variable, in template order,
             // with its path as the prompt. V00 and V01 in the form's own calls refer to these
             // numbers.
             L.LBL_DefineVariable(0, 95, 'N', TX("$.elements[0]"));
             L.LBL_DefineVariable(1, 95, 'N', TX("$.elements[1]"));
             L.LBL_DrawTextEx(40, 30, 0, 3, 2, 2, 'N', TX("V00"), 1);
             L.LBL_DrawBarcodeEx(40, 80, 0, TX("1"), 2, 4, 50, 'N', TX("V01"), 1);
             L.LBL_DrawPcxGraphics(200, 20, TX("TT2"));
             L.LBL_RecallBinGraphics(300, 100, TX("QR3"));
             L.LBL_RecallBinGraphics(10, 150, TX("IM4"));
             L.LBL_DrawRectangle(5, 5, 2, 390, 190);
             L.LBL_FormEnd();
             // TSV has no quoting, so the quotes around B are part of the name. The blank line
             // makes no row, and the empty "copies" field means one copy.
             const std::tuple<const char*, const char*, int> rows[] = {{"Anna", "111", 3}, {"Bo \"B\"", "22, 2", 1}};
             for (const auto& [name, sku, copies] : rows) {
                 L.LBL_ClearBuffer();
                 L.LBL_ExecForm(TX("SHELF"));
                 L.LBL_Download();
                 // The values follow the order in which the variables were defined, name and then
                 // sku. Swapping them would print each in the other's place.
                 L.LBL_DownloadInitVar(T(name).c_str());
                 L.LBL_DownloadInitVar(T(sku).c_str());
                 L.LBL_PrintLabel(1, copies);
             }
         }},
        {"a legacy export read with --encoding, printed whole on request, from row 2 to row 3",
         R"({"label": {"width": 400, "height": 200, "gap": 16},
             "elements": [{"text": "{name}", "x": 40, "y": 30}]})",
         "rows.csv",
         "name\nfirst\nGr\xFC\xDF"
         "e\n\xC6gir\nlast\n",
         {"--encoding", "cp1252", "--mode", "whole", "--from", "2", "--to", "3"},
         true,
         [&](const Library& L, const Batch&) {
             // Rows are counted from 1 after the header, so --from 2 --to 3 leaves out "first" and
             // "last". The cp1252 bytes FC, DF and C6 must arrive as ü, ß and Æ.
             for (const char* name : {"Grüße", "Ægir"}) {
                 setup(L);
                 L.LBL_DrawText(40, 30, 0, 3, 1, 1, 'N', T(name).c_str());
                 L.LBL_PrintLabel(1, 1);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.csv && !HaveCsv()) continue;
        WriteFile(tool() / "t.json", c.templ);
        ProcessOptions options;
        std::vector<std::string> args{"t.json", c.dataName};
        if (c.dataName == "-") {
            options.input = c.data;
        } else {
            WriteFile(tool() / c.dataName, c.data);
        }
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProcessResult r = Batch_(args, options);
        const std::string expected = Expected([&](const Library& L) { c.calls(L, *this); });
        // Without this, a run that wrote nothing on either side would pass as two equal captures.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(ToolCapture(), expected) << r.err;
        // Compares pointers, not text: `c` refers to an element of `cases`, so this holds for the
        // first case alone.
        if (c.name == cases[0].name) {
            // The row with the empty QR data failed, the others went out.
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_TRUE(Contains(r.err, "rows.csv:5: row 3: $.elements[1]: LBL_DrawBar2D_QREx")) << r.err;
            continue;
        }
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
}

// The counterpart of the CSV cases passed over elsewhere: where CSV cannot be read, the tool must
// say so and exit with 2, the code for usage mistakes, not with the 1 of a failed row.
TEST_F(Batch, TheWindowsBuildRefusesCsvAndSaysSo) {
    if (HaveCsv()) GTEST_SKIP() << "this build reads CSV";
    WriteFile(tool() / "t.json", R"({"label": {}, "elements": [{"text": "{a}", "x": 1, "y": 1}]})");
    WriteFile(tool() / "d.csv", "a\nx\n");
    const ProcessResult r = Batch_({"t.json", "d.csv"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Contains(r.err, "reads no CSV")) << r.err;
}

// ---- Bad rows ------------------------------------------------------------------

TEST_F(Batch, BadRowsNameTheirLineAndPathAndNeverSendHalfALabel) {
    // The picture changes from row to row here, so these labels go out whole. `formTempl` has
    // placeholders in a text and a barcode alone, which the tool turns into a stored form without
    // being asked to.
    const char* templ = R"({"label": {"width": 400},
        "elements": [{"text": "{name}", "x": "{x}", "y": 30},
                     {"image": "{pic}", "x": 200, "y": 10},
                     {"box": true, "x": 5, "y": 5, "f3": 2, "f4": 390, "f5": 190}]})";
    const char* formTempl = R"({"label": {"width": 400},
        "elements": [{"text": "{name}", "x": 40, "y": 30}, {"barcode": "{sku}", "x": 40, "y": 80, "type": "1",
                      "f5": 2, "f6": 4, "f7": 50}]})";
    const std::string tooLong(96, 'w');
    struct BadCase {
        const char* what;
        const char* templ;
        std::string dataName, data;
        const char* where;  // the line, row and path of the message
        const char* says;
        bool csv;
    };
    const BadCase cases[] = {
        {"a missing column", templ, "d.jsonl",
         "{\"name\": \"a\", \"x\": 1, \"pic\": \"p1.bmp\"}\n{\"x\": 2, \"pic\": \"p1.bmp\"}\n"
         "{\"name\": \"c\", \"x\": 3, \"pic\": \"p1.bmp\"}\n",
         "d.jsonl:2: row 2: $.elements[0].text", "the row has no column \"name\"", false},
        {"a line break in printer-font text", templ, "d.csv", "name,x,pic\na,1,p1.bmp\n\"b\nb\",2,p1.bmp\nc,3,p1.bmp\n",
         "d.csv:3: row 2: $.elements[0].text", "line break", true},
        {"a value too long for its field", templ, "d.tsv",
         "name\tx\tpic\na\t1\tp1.bmp\n" + tooLong + "\t2\tp1.bmp\nc\t3\tp1.bmp\n", "d.tsv:3: row 2: $.elements[0].text",
         "too long for its field: 96 bytes", false},
        {"a picture that does not open", templ, "d.tsv",
         "name\tx\tpic\na\t1\tp1.bmp\nb\t2\tmissing.png\nc\t3\tp1.bmp\n", "d.tsv:3: row 2: $.elements[1]", "-4204",
         false},
        {"a number that is none", templ, "d.tsv", "name\tx\tpic\na\t1\tp1.bmp\nb\tforty\tp1.bmp\nc\t3\tp1.bmp\n",
         "d.tsv:3: row 2: $.elements[0].x", "\"forty\" is not a whole number", false},
        {"a row with more fields than columns", templ, "d.tsv",
         "name\tx\tpic\na\t1\tp1.bmp\nb\t2\tp1.bmp\textra\nc\t3\tp1.bmp\n", "d.tsv:3: row 2: ", "4 fields", false},
        {"copies that are none", templ, "d.tsv",
         "name\tx\tpic\tcopies\na\t1\tp1.bmp\t1\nb\t2\tp1.bmp\t0\nc\t3\tp1.bmp\t1\n",
         "d.tsv:3: row 2: column \"copies\"", "not a number of copies", false},
        {"a line break in a form variable", formTempl, "d.csv", "name,sku\na,1\nb,\"2\r\n\"\nc,3\n",
         "d.csv:3: row 2: $.elements[1].barcode", "line break", true},
        {"text that is not UTF-8", formTempl, "d.tsv", "name\tsku\na\t1\nb\xE9\t2\nc\t3\n",
         "d.tsv:3: row 2: ", "--encoding", false},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.csv && !HaveCsv()) continue;
        WriteFile(tool() / "t.json", c.templ);
        WriteFile(tool() / c.dataName, c.data);
        // A pointer comparison is enough, since the cases hold the very pointers declared above.
        const bool form = c.templ == formTempl;
        // Makes the expected label of one good row in either mode. `x` is used by whole labels and
        // `sku` by the form's labels; the other one is ignored.
        const auto label = [&](const Library& L, const char* name, int x, const char* sku) {
            if (form) {
                L.LBL_ClearBuffer();
                L.LBL_ExecForm(TX("TAVLENBATCH"));
                L.LBL_Download();
                L.LBL_DownloadInitVar(T(name).c_str());
                L.LBL_DownloadInitVar(T(sku).c_str());
                L.LBL_PrintLabel(1, 1);
                return;
            }
            L.LBL_ClearBuffer();
            L.LBL_SetLabelWidth(400);
            L.LBL_DrawText(x, 30, 0, 3, 1, 1, 'N', T(name).c_str());
            // The template sets neither size nor mode for the picture, so these arguments are the
            // tool's defaults: 0 for the sizes and Floyd-Steinberg dithering.
            L.LBL_DrawImage(200, 10, InTool("p1.bmp").c_str(), 0, 0, 0, TAVLEN_IMAGE_FLOYD_STEINBERG);
            L.LBL_DrawRectangle(5, 5, 2, 390, 190);
            L.LBL_PrintLabel(1, 1);
        };
        // The form goes out once, ahead of the first label, under the name TAVLENBATCH because the
        // template gives none. For whole labels this adds nothing.
        const auto form_ = [&](const Library& L) {
            if (!form) return;
            L.LBL_ClearBuffer();
            L.LBL_SetLabelWidth(400);
            L.LBL_FormDel(TX("TAVLENBATCH"));
            L.LBL_FormDownload(TX("TAVLENBATCH"));
            L.LBL_DefineVariable(0, 95, 'N', TX("$.elements[0]"));
            L.LBL_DefineVariable(1, 95, 'N', TX("$.elements[1]"));
            L.LBL_DrawTextEx(40, 30, 0, 3, 1, 1, 'N', TX("V00"), 1);
            L.LBL_DrawBarcodeEx(40, 80, 0, TX("1"), 2, 4, 50, 'N', TX("V01"), 1);
            L.LBL_FormEnd();
        };
        for (const char* onError : {"stop", "skip"}) {
            SCOPED_TRACE(onError);
            const ProcessResult r = Batch_({"t.json", c.dataName, "--on-error", onError});
            // The exit code is 1 under "skip" as well: a run that left out a row must not look
            // complete to a script.
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_TRUE(Contains(r.err, c.where)) << r.err;
            EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
            EXPECT_TRUE(Contains(r.err, "nothing of the row was sent")) << r.err;
            const bool skip = std::string(onError) == "skip";
            const std::string expected = Expected([&](const Library& L) {
                form_(L);
                label(L, "a", 1, "1");
                if (skip) label(L, "c", 3, "3");
            });
            // Equality with the good labels alone proves that nothing of the bad row went out, not
            // even the elements ahead of the one that failed.
            EXPECT_EQ(ToolCapture(), expected);
        }
    }
}

TEST_F(Batch, UsageTemplateAndHeaderMistakesExitTwoAndSendNothing) {
    WriteFile(tool() / "good.json", R"({"label": {}, "elements": [{"text": "{name}", "x": 1, "y": 2}]})");
    WriteFile(tool() / "d.tsv", "name\nx\n");
    WriteFile(tool() / "other.tsv", "nom\nx\n");
    WriteFile(tool() / "d.txt", "name\nx\n");
    WriteFile(tool() / "bad.json", R"({"label": {}, "elements": [{"text": "{name", "x": 1, "y": 2}]})");
    // Each of these must be found before the port is opened, so each ends with exit code 2 and no
    // capture file, unlike a bad row, which ends with 1 after the good labels before it were sent.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"bad.json", "d.tsv"}, "bad.json: $.elements[0].text: a { without its }"},
        {{"good.json", "other.tsv"}, "$.elements[0].text: the data has no column \"name\""},
        {{"good.json", "d.txt"}, "give --format"},
        {{"good.json", "missing.tsv"}, "missing.tsv: cannot open"},
        {{"good.json"}, "a data file"},
        {{"good.json", "d.tsv", "--png-dir", "x"}, "--png-dir and --limit go with --dry-run"},
        {{"good.json", "d.tsv", "--from", "3", "--to", "2"}, "--to is before --from"},
        {{"good.json", "d.tsv", "--mode", "sideways"}, "--mode"},
        {{"good.json", "d.tsv", "--port", "lpt9"}, "--port"},
        {{"good.json", "d.tsv", "--resume", "d.tsv"}, "not a journal"},
        {{"missing.json", "d.tsv"}, "cannot read the template"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // Removes any capture file before the run, so that the check at the end of the loop speaks
        // for this run alone.
        fs::remove(tool() / "PBuffi.txt");
        const ProcessResult r = Batch_(c.args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
        EXPECT_FALSE(fs::exists(tool() / "PBuffi.txt")) << "nothing opened, nothing sent";
    }
}

TEST_F(Batch, CheckReportsEveryMistakeWithItsPath) {
    // A template with mistakes in nearly every part: wrong ranges, a letter O in a number, two
    // kinds in one element, lone braces, unknown keys and one graphic name used twice. The check
    // must go on after each of them instead of ending at the first.
    WriteFile(tool() / "t.json", R"({
        "label": {"width": 0, "gap": 3, "colour": "red", "copies": "{n}"},
        "form": "A NAME LONGER THAN 16",
        "elements": [
          {"text": "ok {a}", "x": 1.5, "y": "4O", "font": "9", "scale": [1, 25], "rotation": 4},
          {"text": "x", "qr": "y", "x": 1, "y": 1},
          {"barcode": "}", "x": 1, "y": 1, "type": "1", "f5": 1, "f6": 1},
          {"symbol": "d", "type": "aztec", "x": 1, "y": 1},
          {"line": "{kind}", "x": 1, "y": 1},
          {"box": false, "x": 1, "y": 1, "f3": 1, "f4": 1, "f5": 1},
          {"qr": "{u}", "x": 1, "y": 1, "level": "X", "name": "SAME"},
          {"truetype": "t", "x": 1, "y": 1, "face": "F", "height": 9, "name": "SAME"},
          {"image": "{p}", "x": 1, "y": 1, "mode": 0, "dither": true},
          "not an object"
        ],
        "extra": 1})");
    const ProcessResult r = Batch_({"--check", "t.json"});
    EXPECT_EQ(r.exitCode, 2);
    // Each line is looked for on its own, so the test fixes the wording and the path of a message
    // but not the order of the report.
    const char* expected[] = {
        "$.label.width: 0 is outside 1 to 65535",
        "$.label.gap: needs the label's height",
        "$.label.colour: not a setting of the label",
        "$.form: the form name is 1 to 16",
        "$.elements[0].x: a whole number (or a text with placeholders) is wanted, not a number with a fraction",
        "$.elements[0].y: \"4O\" is not a whole number",
        "$.elements[0].font: \"9\": a font is 1 to 5, A to Z or a",
        "$.elements[0].scale[1]: 25 is outside 1 to 24",
        "$.elements[0].rotation: 4 is outside 0 to 3",
        "$.elements[1]: two kinds in one element",
        "$.elements[2].barcode: a lone }",
        "$.elements[2].f7: missing",
        "$.elements[3].type: the symbol's type is one of datamatrix, qr, maxicode, pdf417, hanxin",
        "$.elements[4].line: a line is one of or, xor, white, diagonal",
        "$.elements[5].box: a box is written \"box\": true",
        "$.elements[6].level: \"X\": the level is L, M, Q or H",
        "$.elements[7].name: the graphic name \"SAME\" is used by $.elements[6].name too",
        "$.elements[8].mode: \"0\": the mode is",
        "$.elements[8].dither: not a setting of image",
        "$.elements[9]: an element is an object, not a text",
        "$.extra: not a part of a template",
    };
    for (const char* line : expected)
        EXPECT_TRUE(Contains(r.out, "t.json: " + std::string(line))) << line << "\n" << r.out;

    WriteFile(tool() / "ok.json", R"({"label": {"height": 100, "gap": 0}, "elements": [{"text": "{a}", "x": 1, "y": 1},
        {"qr": "{b}", "x": 1, "y": 1}]})");
    WriteFile(tool() / "d.tsv", "a\nx\n");
    // Without data the check covers the template alone, and the column "b" cannot be missed. It
    // also tells the mode: a QR code with a placeholder cannot be a form variable here, so the
    // labels would go out whole.
    ProcessResult ok = Batch_({"--check", "ok.json"});
    EXPECT_EQ(ok.exitCode, 0) << ok.out;
    EXPECT_TRUE(Contains(ok.out, "no mistakes; the labels would go out whole ($.elements[1] changes")) << ok.out;
    // With a data file the placeholders are held against its header. This one has the column "a"
    // alone, so the same template now fails.
    ok = Batch_({"--check", "ok.json", "d.tsv"});
    EXPECT_EQ(ok.exitCode, 2) << ok.out;
    EXPECT_TRUE(Contains(ok.out, "$.elements[1].qr: the data has no column \"b\"")) << ok.out;
}

// ---- Reports, the progress line, previews -------------------------------------

TEST_F(Batch, JsonReportsAndTheBytesOfBothWays) {
    WriteFile(tool() / "t.json", R"({"label": {"width": 400, "height": 200, "gap": 16},
        "elements": [{"text": "{name}", "x": 40, "y": 30}, {"barcode": "{sku}", "x": 40, "y": 80, "type": "1",
                      "f5": 2, "f6": 4, "f7": 50}, {"box": true, "x": 5, "y": 5, "f3": 2, "f4": 390, "f5": 190}]})");
    std::string rows;
    // Twenty similar rows are enough for the form, which is sent once, to pay for itself in the
    // bytes per label compared below.
    for (int i = 1; i <= 20; ++i)
        rows += "{\"name\": \"name " + std::to_string(i) + "\", \"sku\": \"" + std::to_string(1000 + i) + "\"}\n";
    WriteFile(tool() / "d.jsonl", rows);
    const ProcessResult form = Batch_({"t.json", "d.jsonl", "--json"});
    ASSERT_EQ(form.exitCode, 0) << form.err;
    const std::string formCapture = ToolCapture();
    const ProcessResult whole = Batch_({"t.json", "d.jsonl", "--json", "--mode", "whole"});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const std::string wholeCapture = ToolCapture();
    // Reads a figure from the summary. The search starts at "summary", because the label events
    // before it use keys such as "bytes" too. The 4 skips two quotes, a colon and a space: for
    // "labels" the number begins 10 characters on. A missing key gives -1, which matches no
    // expected figure.
    const auto number = [](const std::string& out, const std::string& key) {
        const std::size_t at = out.find("\"" + key + "\": ", out.find("\"summary\""));
        return at == std::string::npos ? -1 : std::stol(out.substr(at + key.size() + 4));
    };
    // The summary's figures are what reached the capture file.
    EXPECT_EQ(number(form.out, "labels"), 20);
    // The form's bytes and the labels' bytes must add up to the whole capture, so a byte that the
    // summary counts under neither heading would show here.
    EXPECT_EQ(number(form.out, "form_bytes") + number(form.out, "label_bytes"), static_cast<long>(formCapture.size()));
    EXPECT_EQ(number(whole.out, "form_bytes"), 0);
    EXPECT_EQ(number(whole.out, "label_bytes"), static_cast<long>(wholeCapture.size()));
    // The reason for form mode: a label carries its values alone instead of the whole drawing.
    EXPECT_LT(number(form.out, "bytes_per_label"), number(whole.out, "bytes_per_label"));
    EXPECT_TRUE(Contains(form.out, "{\"event\": \"label\", \"row\": 7, \"line\": 7, \"copies\": 1, \"bytes\": "))
        << form.out;
    EXPECT_TRUE(Contains(form.out, "\"mode\": \"form\"")) << form.out;
    EXPECT_TRUE(Contains(whole.out, "\"mode\": \"whole\"")) << whole.out;
    EXPECT_TRUE(form.err.empty()) << form.err;

    const ProcessResult text = Batch_({"t.json", "d.jsonl"});
    EXPECT_TRUE(Contains(text.out, "20 labels (rows 1 to 20, 20 copies) went to file in form mode: ")) << text.out;
}

#if !defined(_WIN32)
// The progress line belongs to a terminal. The same run is made with stderr on a terminal, with
// --quiet, with data from standard input, and with stderr in a pipe, where a line that redraws
// itself would only fill a log.
TEST_F(Batch, ProgressLineOnATerminalOnly) {
    WriteFile(tool() / "t.json", R"({"label": {}, "elements": [{"text": "{n}", "x": 1, "y": 1}]})");
    std::string rows = "n\n";
    for (int i = 0; i < 200; ++i) rows += std::to_string(i) + "\n";
    WriteFile(tool() / "d.tsv", rows);
    ProcessOptions terminal;
    terminal.stderrOnTerminal = true;
    ProcessResult r = Batch_({"t.json", "d.tsv"}, terminal);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "row 200 [##############################] 100%, ")) << r.err;
    EXPECT_TRUE(Contains(r.err, " rows/s, 0:00 left")) << r.err;
    r = Batch_({"t.json", "d.tsv", "--quiet"}, terminal);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    // Copies the terminal options and adds the rows as input. Such data has no known size, so the
    // line shows the row count without a bar or a percentage.
    r = Batch_({"t.json", "-", "--format", "tsv"}, [&] {
        ProcessOptions o = terminal;
        o.input = rows;
        return o;
    }());
    EXPECT_TRUE(Contains(r.err, "row 200, ")) << "standard input has no size: " << r.err;
    r = Batch_({"t.json", "d.tsv"});
    EXPECT_EQ(r.err, "") << "no line in a pipe";
}
#endif

TEST_F(Batch, DryRunDrawsWhatInspectDrawsOfTheSentLabelsAndSendsNothing) {
    WriteFile(tool() / "t.json", R"({"label": {"width": 300, "height": 120, "gap": 16},
        "elements": [{"text": "{name}", "x": 10, "y": 10}, {"qr": "{name}", "x": 200, "y": 10, "module": 2},
                     {"truetype": "Fixed", "x": 10, "y": 60, "face": "DejaVu Sans", "height": 30}]})");
    WriteFile(tool() / "d.jsonl", "{\"name\": \"one\"}\n{\"name\": \"two\"}\n{\"name\": \"three\"}\n");
    ProcessResult r = Batch_({"t.json", "d.jsonl", "--dry-run", "--png-dir", "preview", "--limit", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // This must be checked before the real run further down, which does write the capture file.
    EXPECT_FALSE(fs::exists(tool() / "PBuffi.txt"));
    EXPECT_TRUE(fs::exists(tool() / "preview/label-000001.png"));
    EXPECT_TRUE(fs::exists(tool() / "preview/label-000002.png"));
    EXPECT_FALSE(fs::exists(tool() / "preview/label-000003.png")) << "--limit 2";
    EXPECT_TRUE(Contains(r.out, "2 labels (rows 1 to 2, 2 copies) drawn by the virtual printer")) << r.out;

    // The same rows sent, then drawn from the capture file.
    r = Batch_({"t.json", "d.jsonl", "--to", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunTool(tool(), {"inspect", "PBuffi.txt", "--png-dir", "inspected"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* name : {"label-000001.png", "label-000002.png"}) {
        const std::string preview = ReadFile(tool() / "preview" / name);
        // Two pictures that are both empty would pass as equal, so the preview must have content
        // first.
        EXPECT_FALSE(preview.empty());
        EXPECT_EQ(preview, ReadFile(tool() / "inspected" / name)) << name;
    }
}

// ---- Runs that stop and resume ---------------------------------------------------

#if !defined(_WIN32)
// Rows "r1" .. "rN" as JSON Lines; each label's text names its row.
std::string NumberedRows(int n, const std::string& extra = "") {
    // `extra` goes in front of the closing brace, so it must begin with a comma: with ", \"k\": 1"
    // the first row is {"id": "r1", "k": 1}.
    std::string rows;
    for (int i = 1; i <= n; ++i) rows += "{\"id\": \"r" + std::to_string(i) + "\"" + extra + "}\n";
    return rows;
}

// The rows whose labels a stream holds, in order, read by the virtual
// printer's model (form mode: the variable's value).
std::vector<std::string> PrintedRows(const std::string& stream) {
    // Feeds the stream to a virtual printer and collects the text elements of each label it
    // prints. Pictures and boxes are passed over, so a label adds just its row name, and a label
    // printed twice adds it twice. That is how the tests see repeated and lost rows.
    std::vector<std::string> rows;
    vprint::PrinterModel::Events events;
    events.printed = [&](const vprint::Label& l) {
        for (const vprint::Element& e : l.elements) {
            if (e.command == "T") rows.emplace_back(e.text);
        }
    };
    vprint::VirtualPrinter vp(std::make_shared<vprint::Store>(), {}, events);
    vp.Feed(stream);
    vp.Finish();
    return rows;
}

// Every row once, in order, from r1 to rN.
void ExpectEachRowOnce(const std::vector<std::string>& rows, int n) {
    // The count must be right before the loop indexes `rows`. The assertion leaves this helper
    // alone; the calling test goes on.
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
        std::string row = "r";
        row += std::to_string(i);  // (GCC 12 at -O3 takes "r" + to_string for overlapping copies)
        EXPECT_EQ(rows[static_cast<std::size_t>(i - 1)], row);
    }
}

TEST_F(Batch, InterruptedRunToAFileResumesWithEachRowOnce) {
    WriteFile(tool() / "t.json", R"({"label": {"width": 300}, "elements": [{"text": "{id}", "x": 10, "y": 10},
        {"image": "p2.bmp", "x": 100, "y": 10, "width": 400}]})");
    constexpr int kRows = 400;
    WriteFile(tool() / "d.jsonl", NumberedRows(kRows));
    // Stopped with SIGINT once a random number of labels is in the file.
    std::mt19937 random(std::random_device{}());
    // The stop comes at a different place in each run of the test, and the trace below tells which
    // one failed. The upper limit of 300 out of 400 rows leaves the tool work to do when the
    // signal reaches it.
    const int stopAt = std::uniform_int_distribution<int>(20, 300)(random);
    SCOPED_TRACE("stopped after about " + std::to_string(stopAt) + " labels");
    ProcessOptions options;
    std::atomic<bool> done{false};
    std::thread stopper;
    // The tool's process id is known once it has started, while Batch_ does not return until it
    // has ended. The signal therefore has to come from a second thread. It copies `pid`, because
    // the parameter is gone once this function returns.
    options.started = [&](int pid) {
        stopper = std::thread([&, pid] {
            while (!done) {
                std::error_code ec;
                // The tool may not have created the file yet. The error code turns that into
                // another turn of the loop instead of an exception.
                const auto size = fs::file_size(tool() / "PBuffi.txt", ec);
                // A label is about 20 kB because of its picture, so the file size stands for the
                // number of labels: with stopAt 100 the signal is sent once the file is larger
                // than 2,000,000 bytes.
                if (!ec && size > static_cast<std::uintmax_t>(stopAt) * 20000) {
                    ::kill(pid, SIGINT);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    };
    ProcessResult r = Batch_({"t.json", "d.jsonl", "--mode", "whole", "--journal", "j.txt"}, options);
    // Ends the watching thread if the tool finished before the size was reached; without it, join
    // would wait forever.
    done = true;
    stopper.join();
    ASSERT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(Contains(r.err, "interrupted after row")) << r.err;
    const std::string first = ToolCapture();
    // The journal is both read and continued: --resume tells where the first run ended, and
    // --journal goes on recording in the same file, which the third run below depends on.
    r = Batch_({"t.json", "d.jsonl", "--mode", "whole", "--journal", "j.txt", "--resume", "j.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "resuming after row")) << r.err;
    // The second run begins its capture file anew, so the two parts are joined here. A row sent
    // twice or lost at the seam breaks the count or the order.
    ExpectEachRowOnce(PrintedRows(first + ToolCapture()), kRows);
    // A run that went through has nothing left.
    r = Batch_({"t.json", "d.jsonl", "--mode", "whole", "--journal", "j.txt", "--resume", "j.txt", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "\"labels\": 0")) << r.out;
}

// A FIFO whose reader (the virtual printer) reads a random number of
// labels, handles everything it read, and goes away.
TEST_F(Batch, FifoWhoseReaderGoesAwayResumesWithEachRowOnce) {
    WriteFile(tool() / "t.json", R"({"label": {"width": 300}, "elements": [{"text": "{id}", "x": 10, "y": 10},
        {"box": true, "x": 5, "y": 5, "f3": 2, "f4": 290, "f5": 90}]})");
    constexpr int kRows = 3000;
    WriteFile(tool() / "d.jsonl", NumberedRows(kRows));
    const fs::path fifo = dir.path() / "lpt1";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::mt19937 random(std::random_device{}());
    std::string received;
    for (int run = 0; run < 2; ++run) {
        // The first reader leaves after 1 to 2800 labels, so at least 200 rows are still to come
        // and the tool must notice. The second would stay for 6000 labels, twice what exists, and
        // so reads until the tool closes the FIFO.
        const int readLabels = run == 0 ? std::uniform_int_distribution<int>(1, kRows - 200)(random) : kRows * 2;
        SCOPED_TRACE("run " + std::to_string(run) + ", the reader leaves after label " + std::to_string(readLabels));
        std::thread reader([&] {
            // Opening a FIFO for reading waits until a writer opens it, so the reader needs its
            // own thread, started before the tool.
            const int fd = ::open(fifo.c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            int labels = 0;
            vprint::PrinterModel::Events events;
            events.printed = [&](const vprint::Label&) { ++labels; };
            vprint::VirtualPrinter vp(std::make_shared<vprint::Store>(), {}, events);
            // The buffer size does not divide evenly into labels, so reads end at shifting places
            // inside them, and the reader may leave with part of a label in hand.
            char buffer[997];
            while (labels < readLabels) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                // Every byte read is kept, including those after the last whole label. The second
                // run must continue from exactly there for the joined stream to give each row
                // once.
                received.append(buffer, static_cast<std::size_t>(n));
                vp.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
            }
            ::close(fd);
        });
        ProcessOptions options;
        // Points the tool's port lpt1 at the FIFO, so the test needs no real parallel port.
        options.environment["TAVLEN_LPT1"] = fifo.string();
        std::vector<std::string> args{"t.json", "d.jsonl", "--port", "lpt1", "--journal", "j.txt"};
        if (run == 1) args.insert(args.end(), {"--resume", "j.txt"});
        const ProcessResult r = Batch_(args, options);
        // The reader works on variables of this turn and on `received` by reference. It must have
        // ended before the next turn starts a new one, or before the stream is decoded.
        reader.join();
        EXPECT_EQ(r.exitCode, run == 0 ? 1 : 0) << r.err;
    }
    ExpectEachRowOnce(PrintedRows(received), kRows);
}

// A loopback printer that reads through the printer model and resets its
// connection after a number of labels; its receive buffer is small, so that
// what the system holds is bounded by the tool's send buffer.
class ResettingPrinter {
public:
    static constexpr int kReceiveBuffer = 64 << 10;
    // The thread starts in the body, after all members are set, and the port can be asked for at
    // once. `resetAfter` counts labels; a number larger than the run will send means that the
    // connection is never reset.
    explicit ResettingPrinter(int resetAfter) : listener_(4, kReceiveBuffer), resetAfter_(resetAfter) {
        thread_ = std::thread([this] { Run(); });
    }
    ~ResettingPrinter() {
        if (thread_.joinable()) thread_.join();
    }
    std::uint16_t port() const { return listener_.port(); }
    // What arrived, once the connection has ended.
    std::string Received() {
        // The join is what makes `received_` readable without a lock. It also means that this can
        // be called once: a second join on the ended thread would throw. The destructor joins when
        // nobody asked.
        thread_.join();
        return received_;
    }

private:
    void Run() {
        const TestSocket c = listener_.Accept(60000);
        if (c == kNoSocket) return;
        int labels = 0;
        vprint::PrinterModel::Events events;
        events.printed = [&](const vprint::Label&) { ++labels; };
        vprint::VirtualPrinter vp(std::make_shared<vprint::Store>(), {}, events);
        while (labels < resetAfter_) {
            // An empty chunk ends the reading. In the second run this is the way out, as the label
            // limit lies beyond the data.
            const std::string chunk = ReceiveSome(c, 4096, 30000);
            if (chunk.empty()) break;
            // The whole chunk is kept even when the last counted label ends inside it, so the
            // stream may hold somewhat more than `resetAfter_` labels.
            received_ += chunk;
            vp.Feed(chunk);
        }
        // A reset throws away what is still on its way, as a printer switched off would. A run
        // that ended earlier gets an ordinary close.
        if (labels >= resetAfter_) {
            ResetAndClose(c);
        } else {
            CloseTestSocket(c);
        }
    }
    Listener listener_;
    int resetAfter_;
    std::string received_;
    // Declared last, so that the members the thread works on are built before it and destroyed
    // after it.
    std::thread thread_;
};

// The most the system may hold of a connection: the largest send buffer
// Linux grows to, and the printer's receive buffer (which the kernel
// doubles for its bookkeeping).
std::uint64_t HeldAtMost() {
    // Without a readable tcp_wmem the limit stays at 4 MiB. Of the three numbers in that file the
    // third is the maximum; the default is taken instead should it be larger.
    std::uint64_t least = 0, initial = 0, most = 4u << 20;
    if (std::FILE* f = std::fopen("/proc/sys/net/ipv4/tcp_wmem", "r")) {
        unsigned long long a = 0, b = 0, c = 0;
        if (std::fscanf(f, "%llu %llu %llu", &a, &b, &c) == 3) {
            least = a;
            initial = b;
            most = std::max<std::uint64_t>(c, b);
        }
        std::fclose(f);
    }
    (void)least;
    (void)initial;
    // With the limit of 4 MiB this is 4,194,304 plus twice 65,536, or 4,325,376 bytes.
    return most + 2 * ResettingPrinter::kReceiveBuffer;
}

TEST_F(Batch, NetworkPrinterThatResetsRepeatsOnlyTheRowsTheJournalNamesUnsure) {
    StartTestSockets();
    // Labels of about 20 kB, so that the unsure bytes are a part of the run.
    WriteFile(tool() / "t.json", R"({"label": {"width": 400}, "elements": [{"text": "{id}", "x": 10, "y": 10},
        {"image": "p2.bmp", "x": 10, "y": 40, "width": 400, "mode": 128}]})");
    // The tool is told to distrust a little more than the system can hold. With 4 MiB that is
    // 4,390,912 bytes, or 219 labels of 20,000 bytes, which makes 538 rows: enough for the run to
    // have sure rows as well as unsure ones.
    const std::uint64_t unsure = HeldAtMost() + 64 * 1024;
    const int rows = static_cast<int>(unsure / 20000) * 2 + 100;
    WriteFile(tool() / "d.jsonl", NumberedRows(rows));
    std::mt19937 random(std::random_device{}());
    const int resetAt = std::uniform_int_distribution<int>(1, rows - 1)(random);
    SCOPED_TRACE("the printer resets after label " + std::to_string(resetAt) + " of " + std::to_string(rows));
    // One place more than there are rows, so that a row's number is its index; place 0 stays
    // unused.
    std::vector<int> count(static_cast<std::size_t>(rows) + 1, 0);
    long unsureFrom = -1;
    for (int run = 0; run < 2; ++run) {
        // Each run meets a new printer on its own port, so the resumed run is given another --port
        // than the one the journal was begun with.
        ResettingPrinter printer(run == 0 ? resetAt : rows * 2);
        std::vector<std::string> args{"t.json",
                                      "d.jsonl",
                                      "--port",
                                      "tcp:127.0.0.1:" + std::to_string(printer.port()),
                                      "--mode",
                                      "whole",
                                      "--json",
                                      "--journal",
                                      "j.txt",
                                      "--unsure-bytes",
                                      std::to_string(unsure)};
        if (run == 1) args.insert(args.end(), {"--resume", "j.txt"});
        const ProcessResult r = Batch_(args);
        // Each run's stream is decoded on its own, because the first may break off inside a label.
        // Dropping the "r" leaves the row number to count under.
        for (const std::string& row : PrintedRows(printer.Received())) ++count[std::stoul(row.substr(1))];
        if (run == 0) {
            // The reset may come after the last label went to the system.
            EXPECT_TRUE(r.exitCode == 1 || r.exitCode == 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The second run reports from which row on the journal could not vouch for delivery. The
        // figure is required: without it the rows could not be divided into sure and unsure.
        const std::string key = "\"unsure_from\": ";
        const std::size_t at = r.out.find(key);
        ASSERT_NE(at, std::string::npos) << r.out;
        unsureFrom = std::stol(r.out.substr(at + key.size()));
    }
    SCOPED_TRACE("unsure from row " + std::to_string(unsureFrom));
    // The printer is certain to have read the labels up to resetAt and no more, so the row after
    // it may be lost. Were the unsure part to begin later, that row would be taken as printed and
    // not sent again.
    EXPECT_LE(unsureFrom, resetAt + 1) << "the rows after the reset are unsure";
    for (int i = 1; i <= rows; ++i) {
        // Sure rows must have been printed exactly once. Unsure rows are sent again, so they may
        // appear twice, once in each run, but must not be missing. Losing a label counts as worse
        // than repeating one.
        if (i < unsureFrom) {
            EXPECT_EQ(count[static_cast<std::size_t>(i)], 1) << "row " << i;
        } else {
            EXPECT_GE(count[static_cast<std::size_t>(i)], 1) << "row " << i;
            EXPECT_LE(count[static_cast<std::size_t>(i)], 2) << "row " << i;
        }
    }
}
#endif

}  // namespace
}  // namespace tavlen::test
