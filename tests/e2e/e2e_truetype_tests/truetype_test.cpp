// Text in an installed font through the built library, on the capture file:
// the command sequence, the PCX file that goes to the printer, the turns,
// the attributes, the codes, and that no scratch file is left behind. The
// fonts are the system's (fontconfig natively and under wine): DejaVu Sans
// and DejaVu Serif must be installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bmp_files.h"
#include "support/library.h"
#include "support/wide.h"

namespace tavlen::test {
namespace {

// A PCX file of the library's text graphics, decoded.
struct Pcx {
    bool ok = false;
    int version = 0, width = 0, height = 0, bytesPerLine = 0;
    std::vector<std::vector<bool>> dark;  // [y][x], true = a printed dot
    int Ink() const {
        int n = 0;
        for (const auto& row : dark) {
            for (bool d : row) n += d;
        }
        return n;
    }
};

Pcx Decode(const std::string& f) {
    Pcx p;
    if (f.size() < 128 || f[0] != 0x0A || f[2] != 1 || f[3] != 1 || f[65] != 1) return p;
    const PcxImage image = ReadPcx(f);
    p.version = image.version;
    p.width = image.width;
    p.height = image.height;
    p.bytesPerLine = image.bytesPerLine;
    for (int y = 0; y < static_cast<int>(image.lines.size()); ++y) {
        std::vector<bool> dots(static_cast<std::size_t>(p.width));
        for (int x = 0; x < p.width; ++x) dots[static_cast<std::size_t>(x)] = image.Dark(x, y);
        p.dark.push_back(std::move(dots));
    }
    p.ok = image.ok;
    return p;
}

// The capture cut into the delete, the store line, the file and the rest.
struct Sent {
    std::string del, store, file, place;
};

Sent Split(const std::string& all) {
    Sent s;
    const std::size_t a = all.find("\r\n");
    if (a == std::string::npos) return s;
    s.del = all.substr(0, a + 2);
    const std::size_t b = all.find("\r\n", a + 2);
    if (b == std::string::npos) return s;
    s.store = all.substr(a + 2, b - a);
    const std::size_t quote = s.store.rfind('"');
    const std::size_t size = std::strtoul(s.store.c_str() + quote + 1, nullptr, 10);
    s.file = all.substr(b + 2, size);
    s.place = all.substr(b + 2 + s.file.size());
    return s;
}

class TrueTypeE2e : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(lib->OpenPort(0), 0);
    }
    // Renders and returns what went out since the port was opened (the
    // port is opened anew each time).
    std::string Render(int32_t x, int32_t y, int32_t height, const tavlen_char16* face, int32_t orientation,
                       int32_t weight, uint32_t italic, uint32_t underline, uint32_t strike, const tavlen_char16* text,
                       int32_t* result = nullptr) {
        lib->ClosePort();
        EXPECT_EQ(lib->OpenPort(0), 0);
        const int32_t r = lib->LBL_DrawTextTrueTypeW(x, y, height, 0, face, orientation, weight, italic, underline,
                                                     strike, TX("txt"), text);
        if (result != nullptr) {
            *result = r;
        } else {
            EXPECT_EQ(r, 0);
        }
        lib->ClosePort();
        return Captured();
    }
    std::string Plain(int32_t orientation, const tavlen_char16* text = TX("Hello")) {
        return Render(300, 200, -32, TX("DejaVu Sans"), orientation, 0, 0, 0, 0, text);
    }
    // Files in the current directory besides the capture file.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            if (e.path().filename() != "PBuffi.txt") out.push_back(e.path().filename().string());
        }
        return out;
    }
};

TEST_F(TrueTypeE2e, SendsTheRenderedTextAsAStoredAndPlacedGraphic) {
    lib->ClosePort();
    ASSERT_EQ(lib->OpenPort(0), 0);
    const int32_t before =
        lib->LBL_DrawTextTrueTypeW(0, 0, -32, 0, TX("DejaVu Sans"), 9, 0, 0, 0, 0, TX("txt"), TX("Hello"));
    ASSERT_EQ(before, -2020);
    ASSERT_EQ(lib->LBL_GetErrState(), -2020);
    ASSERT_EQ(lib->LBL_DrawTextTrueTypeW(30, 40, -32, 0, TX("DejaVu Sans"), 1, 0, 0, 0, 0, TX("txt"), TX("Hello")), 0);
    EXPECT_EQ(lib->LBL_GetErrState(), 0);  // set by a successful call
    lib->ClosePort();
    const Sent s = Split(Captured());
    EXPECT_EQ(s.del, "GK\"txt\"\r\n");
    EXPECT_EQ(s.store, "GM\"txt\"" + std::to_string(s.file.size()) + "\r\n");
    EXPECT_EQ(s.place, "GG30,40,\"txt\"\r\n");
    const Pcx p = Decode(s.file);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.version, 5);
    EXPECT_EQ(p.width % 16, 0);
    EXPECT_EQ(p.height % 16, 0);
    EXPECT_EQ(p.bytesPerLine, p.width / 8);
    EXPECT_EQ(s.file.substr(16, 48), std::string(48, '\0'));  // no palette
    EXPECT_EQ(s.file[68], 1);
    // "Hello" at 32 dots: a line of text some 70 to 110 dots long, 32 to 48 high.
    EXPECT_GE(p.width, 64);
    EXPECT_LE(p.width, 128);
    EXPECT_GE(p.height, 32);
    EXPECT_LE(p.height, 48);
    EXPECT_GT(p.Ink(), 300);
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(TrueTypeE2e, TurnsSwapTheSidesAndCentredFormsShareTheBitmap) {
    std::vector<Pcx> images;  // orientation 1 to 8
    std::vector<std::string> places;
    for (int32_t o = 1; o <= 8; ++o) {
        const Sent s = Split(Plain(o));
        images.push_back(Decode(s.file));
        places.push_back(s.place);
        ASSERT_TRUE(images.back().ok) << o;
    }
    const int W = images[0].width, H = images[0].height;
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        const bool across = o % 2 == 0;
        EXPECT_EQ(images[o - 1].width, across ? H : W);
        EXPECT_EQ(images[o - 1].height, across ? W : H);
        EXPECT_GT(images[o - 1].Ink(), 300);
        if (o > 4) {
            EXPECT_EQ(images[o - 1].dark, images[o - 5].dark);
        }
    }
    // Where each graphic is placed for text at (300, 200).
    const std::vector<std::string> expected = {
        "GG300,200,\"txt\"\r\n",
        "GG" + std::to_string(300 - H) + ",200,\"txt\"\r\n",
        "GG" + std::to_string(300 - W) + "," + std::to_string(200 - H) + ",\"txt\"\r\n",
        "GG300," + std::to_string(200 - W) + ",\"txt\"\r\n",
        "GG" + std::to_string(300 - W / 2) + "," + std::to_string(200 - H / 2) + ",\"txt\"\r\n",
        "GG" + std::to_string(300 - H / 2) + "," + std::to_string(200 - W / 2) + ",\"txt\"\r\n",
        "GG" + std::to_string(300 - W / 2) + "," + std::to_string(200 - H / 2) + ",\"txt\"\r\n",
        "GG" + std::to_string(300 - H / 2) + "," + std::to_string(200 - W / 2) + ",\"txt\"\r\n",
    };
    EXPECT_EQ(places, expected);
    // Half a turn puts the start of the line at the right: the plain text's
    // ink begins at the left edge, the turned text's no further left than
    // the plain bitmap is narrower than its own.
    auto firstInkColumn = [](const Pcx& p) {
        for (int x = 0; x < p.width; ++x) {
            for (int y = 0; y < p.height; ++y) {
                if (p.dark[y][x]) return x;
            }
        }
        return -1;
    };
    EXPECT_LT(firstInkColumn(images[0]), 8);
    EXPECT_GE(firstInkColumn(images[2]), images[2].width - images[0].width);
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(TrueTypeE2e, AttributesChangeTheInk) {
    const tavlen_char16* face = TX("DejaVu Sans");
    const Pcx plain = Decode(Split(Render(0, 0, -32, face, 1, 0, 0, 0, 0, TX("Hello"))).file);
    const Pcx normal = Decode(Split(Render(0, 0, -32, face, 1, 400, 0, 0, 0, TX("Hello"))).file);
    const Pcx bold = Decode(Split(Render(0, 0, -32, face, 1, 700, 0, 0, 0, TX("Hello"))).file);
    const Pcx italic = Decode(Split(Render(0, 0, -32, face, 1, 0, 1, 0, 0, TX("Hello"))).file);
    const Pcx under = Decode(Split(Render(0, 0, -32, face, 1, 0, 0, 1, 0, TX("Hello"))).file);
    const Pcx strike = Decode(Split(Render(0, 0, -32, face, 1, 0, 0, 0, 1, TX("Hello"))).file);
    const Pcx serif = Decode(Split(Render(0, 0, -32, TX("DejaVu Serif"), 1, 0, 0, 0, 0, TX("Hello"))).file);
    const Pcx big = Decode(Split(Render(0, 0, -64, face, 1, 0, 0, 0, 0, TX("Hello"))).file);
    for (const Pcx* p : {&plain, &normal, &bold, &italic, &under, &strike, &serif, &big}) ASSERT_TRUE(p->ok);
    EXPECT_EQ(plain.dark, normal.dark);  // weight 0 is 400
    EXPECT_GT(bold.Ink(), plain.Ink() * 11 / 10);
    EXPECT_NE(italic.dark, plain.dark);
    EXPECT_GT(under.Ink(), plain.Ink());
    EXPECT_GT(strike.Ink(), plain.Ink());
    // Another face really is another face: a fallback to one face for every
    // name fails here.
    EXPECT_NE(serif.dark, plain.dark);
    EXPECT_GE(big.height, plain.height + 16);
    EXPECT_GT(big.Ink(), plain.Ink() * 3);
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(TrueTypeE2e, TextBeforeTheOriginIsCutOff) {
    const Pcx whole = Decode(Split(Plain(2)).file);
    const Sent s = Split(Render(10, 50, -32, TX("DejaVu Sans"), 2, 0, 0, 0, 0, TX("Hello")));
    EXPECT_EQ(s.place, "GG0,50,\"txt\"\r\n");
    const Pcx cut = Decode(s.file);
    ASSERT_TRUE(cut.ok);
    EXPECT_EQ(cut.width, 16);
    EXPECT_EQ(cut.height, whole.height);
    EXPECT_GT(cut.Ink(), 0);
    EXPECT_LT(cut.Ink(), whole.Ink());
}

TEST_F(TrueTypeE2e, RefusedCallsSendNothingAndLeaveNoFile) {
    const Text16 name17 = Repeat(17, TX('N'));
    struct Case {
        const char* what;
        int32_t orientation;
        const tavlen_char16* name;
        const tavlen_char16* text;
        int32_t code;
    } cases[] = {
        {"17-byte name", 1, name17.c_str(), TX("Hello"), -2047},
        {"no name", 1, nullptr, TX("Hello"), -2047},
        {"empty text", 1, TX("txt"), TX(""), -2020},
        {"no text", 1, TX("txt"), nullptr, -2020},
        {"orientation 0", 0, TX("txt"), TX("Hello"), -2020},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lib->ClosePort();
        ASSERT_EQ(lib->OpenPort(0), 0);
        EXPECT_EQ(
            lib->LBL_DrawTextTrueTypeW(0, 0, -32, 0, TX("DejaVu Sans"), c.orientation, 0, 0, 0, 0, c.name, c.text),
            c.code);
        EXPECT_EQ(lib->LBL_GetErrState(), c.code);
        lib->ClosePort();
        EXPECT_EQ(Captured(), "");
        EXPECT_TRUE(Leftovers().empty());
    }
    EXPECT_EQ(lib->LBL_DrawTextTrueTypeW(0, 0, -32, 0, TX("DejaVu Sans"), 1, 0, 0, 0, 0, TX("txt"), TX("Hello")),
              -3012);
    EXPECT_EQ(lib->LBL_GetErrState(), -3012);
}

// A file of the same name in the current directory is neither used nor
// touched.
TEST_F(TrueTypeE2e, FilesAlreadyInTheDirectoryAreLeftAlone) {
    WriteFile(dir.path() / "varnel.pcx", "keep");
    const Pcx p = Decode(Split(Plain(1)).file);
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(ReadFile(dir.path() / "varnel.pcx"), "keep");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{"varnel.pcx"});
}

// Writes the graphic of each orientation (of a Latin and of an Arabic line),
// of the attributes and of a few texts as <name>.pcx into the folder the
// peer check reads (Pillow reads them back there). Runs only where ctest
// prepares the folder.
TEST(TrueTypePeer, WritesTheGraphics) {
    const char* out = std::getenv("TAVLEN_TT_PEER_DIR");
    if (out == nullptr) GTEST_SKIP() << "run by the truetype_peer tests";
    const std::filesystem::path folder(out);
    const Library& lib = Lib();
    ScratchDir scratch;
    struct Case {
        std::string name;
        int32_t orientation, weight;
        uint32_t italic, underline, strike;
        const tavlen_char16* text;
        const tavlen_char16* face = TX("DejaVu Sans");
    };
    std::vector<Case> cases = {
        {"bold", 1, 700, 0, 0, 0, TX("Hello")},
        {"underline", 1, 0, 0, 1, 0, TX("Hello")},
        {"dash", 1, 0, 0, 0, 0, TX("-")},
        {"bar", 1, 0, 0, 0, 0, TX("|")},
    };
    for (int32_t o = 1; o <= 8; ++o) {
        // Appended, not concatenated: GCC 12 at -O3 takes "o" + ... for an
        // overlapping copy.
        std::string latin = "o", arabic = "ar_o";
        latin += std::to_string(o);
        arabic += std::to_string(o);
        cases.push_back({latin, o, 0, 0, 0, 0, TX("Hello")});
        // Joined letters, a ligature and marks, read right to left.
        cases.push_back({arabic, o, 0, 0, 0, 0,
                         TX("\u0644\u0627 \u0628\u0650\u0633\u0652\u0645\u0650 \u0627\u0644\u0644\u0651\u064e\u0647"),
                         TX("Noto Sans Arabic")});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(lib.OpenPort(0), 0);
        ASSERT_EQ(lib.LBL_DrawTextTrueTypeW(400, 400, -32, 0, c.face, c.orientation, c.weight, c.italic, c.underline,
                                            c.strike, TX("txt"), c.text),
                  0);
        lib.ClosePort();
        const Sent s = Split(ReadFile(scratch.path() / "PBuffi.txt"));
        ASSERT_TRUE(Decode(s.file).ok);
        WriteFile(folder / (c.name + ".pcx"), s.file);
    }
}

// A line of the table of script lines: its text, UTF-8 with \uXXXX and
// \UXXXXXXXX escapes, in the caller's UTF-16.
Text16 TableText(const std::string& s) {
    Text16 out;
    auto put = [&](char32_t c) {
        if (c >= 0x10000) {
            out.push_back(static_cast<tavlen_char16>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<tavlen_char16>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<tavlen_char16>(c));
        }
    };
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b == '\\' && i + 1 < s.size() && (s[i + 1] == 'u' || s[i + 1] == 'U')) {
            const std::size_t digits = s[i + 1] == 'u' ? 4 : 8;
            put(static_cast<char32_t>(std::stoul(s.substr(i + 2, digits), nullptr, 16)));
            i += 2 + digits;
            continue;
        }
        const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : b & (0xFF >> (n + 1));
        for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        put(c);
        i += n;
    }
    return out;
}

// Writes <name>.pcx for each line of the table of script lines
// (script_lines.tsv, which TAVLEN_TT_LINES names) into the folder the
// script check reads: each line in its face at 32 dots to the em.
TEST(TrueTypePeer, WritesTheScriptLines) {
    const char* out = std::getenv("TAVLEN_TT_PEER_DIR");
    const char* table = std::getenv("TAVLEN_TT_LINES");
    if (out == nullptr || table == nullptr) GTEST_SKIP() << "run by the truetype_scripts tests";
    const std::filesystem::path folder(out);
    const Library& lib = Lib();
    ScratchDir scratch;
    const std::string all = ReadFile(table);
    ASSERT_FALSE(all.empty()) << table;
    int lines = 0;
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        const std::string row = all.substr(at, end - at);
        at = end + 1;
        if (row.empty() || row[0] == '#') continue;
        std::vector<std::string> fields;
        for (std::size_t from = 0;;) {
            const std::size_t tab = row.find('\t', from);
            fields.push_back(row.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        ASSERT_EQ(fields.size(), 4u) << row;
        SCOPED_TRACE(fields[0]);
        const Text16 face = TableText(fields[1]), text = TableText(fields[2]);
        ASSERT_EQ(lib.OpenPort(0), 0);
        ASSERT_EQ(lib.LBL_DrawTextTrueTypeW(100, 100, -32, 0, face.c_str(), 1, 0, 0, 0, 0, TX("txt"), text.c_str()), 0);
        lib.ClosePort();
        const Sent s = Split(ReadFile(scratch.path() / "PBuffi.txt"));
        ASSERT_TRUE(Decode(s.file).ok);
        WriteFile(folder / (fields[0] + ".pcx"), s.file);
        ++lines;
    }
    EXPECT_GT(lines, 0);
}

}  // namespace
}  // namespace tavlen::test
