// Text in an installed font: the geometry of the turned bitmap, the PCX file
// that goes to the printer, the command sequence, the scratch file and every
// code, on the fake platform (whose "font" draws the top and left edges of
// the text box).
#include <cstring>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "fake/fake_trace.h"
#include "fake/fake_truetype.h"
#include "graphics/truetype.h"
#include "support/wide.h"
#include "transport/scoped.h"

namespace tavlen::test {
namespace {

using textgfx::Layout;

// ---- Geometry ---------------------------------------------------------------

struct LayoutCase {
    const char* what;
    std::int32_t orientation, x, y, cx, cy;
    Layout expected;  // escapement, w, h, tx, ty, gx, gy
};

TEST(TextLayout, OrientationsPlacementAndClipping) {
    // W = 112, H = 32 for an extent of 100 x 26 (and of 112 x 32).
    const LayoutCase cases[] = {
        {"1: as measured, rounded", 1, 7, 9, 100, 26, {0, 112, 32, 0, 0, 7, 9}},
        {"1: exact multiples stay", 1, 0, 0, 112, 32, {0, 112, 32, 0, 0, 0, 0}},
        {"1: a negative position passes", 1, -5, -6, 100, 26, {0, 112, 32, 0, 0, -5, -6}},
        {"2: reads downward", 2, 200, 100, 100, 26, {2700, 32, 112, 32, 0, 168, 100}},
        {"2: clipped at x 10", 2, 10, 50, 100, 26, {2700, 16, 112, 10, 0, 0, 50}},
        {"2: x exactly H is not clipped", 2, 32, 0, 100, 26, {2700, 32, 112, 32, 0, 0, 0}},
        {"2: y is not clipped", 2, 40, -3, 100, 26, {2700, 32, 112, 32, 0, 8, -3}},
        {"3: half a turn", 3, 500, 300, 100, 26, {1800, 112, 32, 112, 32, 388, 268}},
        {"3: clipped on both sides", 3, 40, 20, 100, 26, {1800, 48, 32, 40, 20, 0, 0}},
        {"4: reads upward", 4, 50, 300, 100, 26, {900, 32, 112, 0, 112, 50, 188}},
        {"4: clipped at y 17", 4, 50, 17, 100, 26, {900, 32, 32, 0, 17, 50, 0}},
        {"5: centred", 5, 200, 100, 100, 26, {0, 112, 32, 0, 0, 144, 84}},
        {"5: moved to the edge", 5, 30, 10, 100, 26, {0, 112, 32, 0, 0, 0, 0}},
        {"6: centred, turned", 6, 200, 100, 100, 26, {2700, 32, 112, 32, 0, 184, 44}},
        {"7: centred, half a turn", 7, 200, 100, 100, 26, {1800, 112, 32, 112, 32, 144, 84}},
        {"8: centred, upward, to the edge", 8, 5, 5, 100, 26, {900, 32, 112, 0, 112, 0, 0}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        Layout got{};
        ASSERT_TRUE(textgfx::ComputeLayout(c.orientation, c.x, c.y, c.cx, c.cy, got));
        const Layout& e = c.expected;
        EXPECT_EQ(got.escapement, e.escapement);
        EXPECT_EQ(got.width, e.width);
        EXPECT_EQ(got.height, e.height);
        EXPECT_EQ(got.tx, e.tx);
        EXPECT_EQ(got.ty, e.ty);
        EXPECT_EQ(got.gx, e.gx);
        EXPECT_EQ(got.gy, e.gy);
    }
}

TEST(TextLayout, NothingToDraw) {
    struct Case {
        const char* what;
        std::int32_t orientation, x, y, cx, cy;
    } cases[] = {
        {"orientation 0", 0, 10, 10, 100, 26},
        {"orientation 9", 9, 10, 10, 100, 26},
        {"no width", 1, 10, 10, 0, 26},
        {"no height", 1, 10, 10, 100, 0},
        {"2 at x 0", 2, 0, 10, 100, 26},
        {"3 at x -20", 3, -20, 100, 100, 26},
        {"3 at y 0", 3, 200, 0, 100, 26},
        {"4 at y -1", 4, 10, -1, 100, 26},
        {"wider than a PCX window", 1, 0, 0, 65537, 26},
        {"5 at the extreme corner", 5, INT32_MIN, INT32_MIN, 65537, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layout got{};
        EXPECT_FALSE(textgfx::ComputeLayout(c.orientation, c.x, c.y, c.cx, c.cy, got));
    }
    Layout widest{};
    EXPECT_TRUE(textgfx::ComputeLayout(5, INT32_MIN, INT32_MAX, 65536, 1, widest));
    EXPECT_EQ(widest.gx, 0);
    EXPECT_EQ(widest.gy, INT32_MAX - 8);
}

// A light text graphic of 16 x 16 dots.
Bitmap Light16() {
    Bitmap b;
    EXPECT_TRUE(b.Allocate(kProcessHeap, 16, 16));
    b.Fill(0xFF);
    return b;
}

// The dots of a 16 x 16 bitmap that are dark, as (x, y).
std::vector<std::pair<int, int>> DarkDots(const Bitmap& b) {
    const std::uint8_t* bits = b.bits();
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            if ((bits[y * 2 + x / 8] & (0x80 >> (x % 8))) == 0) out.emplace_back(x, y);
        }
    }
    return out;
}

TEST(TextLayout, DotsTurnAboutTheReferenceCorner) {
    // The text's first dot (0, 0), one further along the line (1, 0) and one
    // further across it (0, 1), drawn with the reference corner at (8, 8).
    struct Case {
        std::int32_t escapement;
        std::vector<std::pair<int, int>> dots;  // in row order
    } cases[] = {
        {0, {{8, 8}, {9, 8}, {8, 9}}},
        {2700, {{6, 8}, {7, 8}, {7, 9}}},  // along: down; across: left
        {1800, {{7, 6}, {6, 7}, {7, 7}}},  // along: left; across: up
        {900, {{8, 6}, {8, 7}, {9, 7}}},   // along: up; across: right
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escapement);
        Bitmap b = Light16();
        textgfx::DarkenTurned(b, c.escapement, 8, 8, 0, 0);
        textgfx::DarkenTurned(b, c.escapement, 8, 8, 1, 0);
        textgfx::DarkenTurned(b, c.escapement, 8, 8, 0, 1);
        EXPECT_EQ(DarkDots(b), c.dots);
    }
    // Dots beyond any side are dropped, not written elsewhere.
    Bitmap b = Light16();
    for (std::int32_t e : {0, 900, 1800, 2700}) {
        for (std::int32_t d : {16, 17, 100000}) {
            textgfx::DarkenTurned(b, e, 0, 0, d, 0);
            textgfx::DarkenTurned(b, e, 0, 0, 0, d);
            textgfx::DarkenTurned(b, e, 16, 16, d, 0);
            textgfx::DarkenTurned(b, e, 16, 16, 0, d);
        }
    }
    textgfx::DarkenTurned(b, 2700, 0, 0, 0, 0);
    textgfx::DarkenTurned(b, 1800, 0, 0, 0, 0);
    textgfx::DarkenTurned(b, 900, 0, 0, 0, 0);
    EXPECT_TRUE(DarkDots(b).empty());
}

TEST(TextLayout, RowsOfDotsLandWhereTheirDotsWould) {
    // A row of 10 dots, ink at 0, 2, 3, 7, 8 and 9 (a byte and a bit more,
    // with stray bits past its end), drawn with the reference corner at
    // (3, 1) of a 16 x 16 bitmap.
    const std::uint8_t row[] = {0xB1, 0xFF};
    struct Case {
        const char* what;
        std::int32_t escapement;
        std::int64_t u, v;
        std::vector<std::pair<int, int>> dots;  // in row order
    } cases[] = {
        {"on a byte boundary", 0, 5, 2, {{8, 3}, {10, 3}, {11, 3}, {15, 3}}},  // 16 and 17 fall off
        {"across bytes", 0, 0, 0, {{3, 1}, {5, 1}, {6, 1}, {10, 1}, {11, 1}, {12, 1}}},
        {"starting before the box", 0, -3, 4, {{3, 5}, {7, 5}, {8, 5}, {9, 5}}},  // dots 0 and 2 dropped
        {"beyond the bitmap's foot", 0, 0, 15, {}},
        {"above the box", 0, 0, -1, {}},
        {"a quarter turn", 2700, 1, 0, {{2, 2}, {2, 4}, {2, 5}, {2, 9}, {2, 10}, {2, 11}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bitmap b = Light16();
        textgfx::DarkenRow(b, c.escapement, 3, 1, c.u, c.v, row, 10);
        EXPECT_EQ(DarkDots(b), c.dots);
    }
}

// ---- The call ---------------------------------------------------------------

// A PCX file decoded: its header fields and its dots (true = dark).
struct Decoded {
    int version = 0, width = 0, height = 0, bytesPerLine = 0;
    std::vector<std::vector<bool>> dark;
};

Decoded DecodePcx(const std::string& file) {
    Decoded d;
    if (file.size() < 128) return d;
    auto u16 = [&](std::size_t at) {
        return static_cast<int>(static_cast<std::uint8_t>(file[at]) | static_cast<std::uint8_t>(file[at + 1]) << 8);
    };
    d.version = static_cast<std::uint8_t>(file[1]);
    d.width = u16(8) + 1;
    d.height = u16(10) + 1;
    d.bytesPerLine = u16(66);
    std::size_t at = 128;
    for (int y = 0; y < d.height; ++y) {
        std::string row;
        while (row.size() < static_cast<std::size_t>(d.bytesPerLine) && at < file.size()) {
            const auto b = static_cast<std::uint8_t>(file[at++]);
            if (b >= 0xC0 && at < file.size()) {
                row.append(b - 0xC0, file[at++]);
            } else {
                row += static_cast<char>(b);
            }
        }
        std::vector<bool> dots(static_cast<std::size_t>(d.width));
        for (int x = 0; x < d.width && static_cast<std::size_t>(x / 8) < row.size(); ++x) {
            dots[static_cast<std::size_t>(x)] = (static_cast<std::uint8_t>(row[x / 8]) & (0x80 >> (x % 8))) == 0;
        }
        d.dark.push_back(dots);
    }
    return d;
}

// What went out, cut into the three commands and the file between them.
struct Sequence {
    std::string del, store, file, place;
};

Sequence Split(const std::string& sent) {
    Sequence s;
    std::size_t at = sent.find("\r\n");
    if (at == std::string::npos) return s;
    s.del = sent.substr(0, at + 2);
    const std::size_t storeEnd = sent.find("\r\n", at + 2);
    if (storeEnd == std::string::npos) return s;
    s.store = sent.substr(at + 2, storeEnd + 2 - (at + 2));
    const std::size_t size = std::stoul(s.store.substr(s.store.rfind('"') + 1));
    s.file = sent.substr(storeEnd + 2, size);
    s.place = sent.substr(storeEnd + 2 + s.file.size());
    return s;
}

// "varnel-" and 16 lower-case hex digits, ".pcx".
bool IsScratchName(const std::u16string& name) {
    if (name.size() != 7 + 16 + 4 || name.rfind(u"varnel-", 0) != 0 || name.substr(23) != u".pcx") return false;
    for (std::size_t i = 7; i < 23; ++i) {
        if (!((name[i] >= u'0' && name[i] <= u'9') || (name[i] >= u'a' && name[i] <= u'f'))) return false;
    }
    return true;
}

const Text16 kFace = W(u"Face");
const Text16 kLogo = W(u"logo");
const Text16 kHello = W(u"Hello");

class TrueTypeCall : public CoreTest {
protected:
    fake::FakeTrueType& text() { return fake::TrueType(); }
    int32_t Draw(int32_t x, int32_t y, int32_t orientation, const tavlen_char16* name = kLogo.c_str(),
                 const tavlen_char16* what = kHello.c_str(), int32_t weight = 0) {
        return LBL_DrawTextTrueTypeW(x, y, -24, 0, kFace.c_str(), orientation, weight, 0, 0, 0, name, what);
    }
    // No font, bitmap, buffer or scratch file outlives the call; the command
    // buffer stays while the connection does.
    void ExpectReleased() {
        EXPECT_EQ(text().liveFonts, 0);
        EXPECT_EQ(fake().liveAllocations, ConnectionIsOpen() ? 1 : 0);
        EXPECT_TRUE(fake().openFiles.empty());
        for (const auto& [path, f] : fake().files) EXPECT_FALSE(f.scratch) << "left behind";
    }
};

TEST_F(TrueTypeCall, SendsDeleteStoreAndPlaceOfTheRenderedFile) {
    OpenCapture();
    StoreEarlierCode();
    ASSERT_EQ(Draw(7, 9, 1), 0);
    EXPECT_EQ(LBL_GetErrState(), 0);
    const Sequence s = Split(Sent());
    EXPECT_EQ(s.del, "GK\"logo\"\r\n");
    EXPECT_EQ(s.store, "GM\"logo\"" + std::to_string(s.file.size()) + "\r\n");
    EXPECT_EQ(s.place, "GG7,9,\"logo\"\r\n");

    // 100 x 26 gives a bitmap of 112 x 32: header bytes as the printer reads them.
    ASSERT_GE(s.file.size(), 128u);
    const std::string header = s.file.substr(0, 128);
    const std::string expectedHead("\x0A\x05\x01\x01\0\0\0\0\x6F\0\x1F\0", 12);
    EXPECT_EQ(header.substr(0, 12), expectedHead);
    EXPECT_EQ(header.substr(12, 53), std::string(53, '\0'));
    EXPECT_EQ(header.substr(65, 5), std::string("\x01\x0E\x00\x01\x00", 5));
    EXPECT_EQ(header.substr(70), std::string(58, '\0'));
    // The first row: 100 dark dots (12 bytes 0x00, then 0x0F for dots
    // 96-103 with 100-103 light) and 8 light dots, 0xFF escaped.
    EXPECT_EQ(s.file.substr(128, 5), std::string("\xCC\x00\x0F\xC1\xFF", 5));
    // Every other row: the left dot, then light; the last 6 rows are below the text.
    EXPECT_EQ(s.file.substr(133, 4), std::string("\xC1\x7F\xCD\xFF", 4));
    EXPECT_EQ(s.file.size(), 128u + 5 + 25 * 4 + 6 * 2);

    // The scratch file held exactly what went out, under a name of the process's own.
    ASSERT_EQ(text().closedContents.size(), 1u);
    EXPECT_EQ(text().closedContents[0], s.file);
    ASSERT_EQ(text().closedNames.size(), 1u);
    EXPECT_TRUE(IsScratchName(text().closedNames[0]))
        << std::string(text().closedNames[0].begin(), text().closedNames[0].end());
    ExpectReleased();
}

TEST_F(TrueTypeCall, EachOrientationPutsTheTextCornerWhereTheTurnTakesIt) {
    // The fake draws the top edge (along the line) and the left edge (across
    // it) of a 100 x 26 box; where the corner and the ends land shows the turn.
    // escapement: tenths of a degree counter-clockwise, as the font takes it.
    struct Case {
        std::int32_t orientation;
        std::int32_t escapement;
        int width, height;
        int cornerX, cornerY, alongX, alongY, acrossX, acrossY;
        const char* place;
    } cases[] = {
        {1, 0, 112, 32, 0, 0, 99, 0, 0, 25, "GG300,200,\"logo\"\r\n"},
        {2, 2700, 32, 112, 31, 0, 31, 99, 6, 0, "GG268,200,\"logo\"\r\n"},
        {3, 1800, 112, 32, 111, 31, 12, 31, 111, 6, "GG188,168,\"logo\"\r\n"},
        {4, 900, 32, 112, 0, 111, 0, 12, 25, 111, "GG300,88,\"logo\"\r\n"},
        {5, 0, 112, 32, 0, 0, 99, 0, 0, 25, "GG244,184,\"logo\"\r\n"},
        {6, 2700, 32, 112, 31, 0, 31, 99, 6, 0, "GG284,144,\"logo\"\r\n"},
        {7, 1800, 112, 32, 111, 31, 12, 31, 111, 6, "GG244,184,\"logo\"\r\n"},
        {8, 900, 32, 112, 0, 111, 0, 12, 25, 111, "GG284,144,\"logo\"\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        ResetCore();
        OpenCapture();
        ASSERT_EQ(Draw(300, 200, c.orientation), 0);
        const Sequence s = Split(Sent());
        EXPECT_EQ(s.place, c.place);
        const Decoded d = DecodePcx(s.file);
        EXPECT_EQ(d.version, 5);
        ASSERT_EQ(d.width, c.width);
        ASSERT_EQ(d.height, c.height);
        EXPECT_EQ(d.bytesPerLine, c.width / 8);
        int darkCount = 0;
        for (const auto& row : d.dark) {
            for (bool dot : row) darkCount += dot;
        }
        EXPECT_EQ(darkCount, 100 + 25);
        EXPECT_TRUE(d.dark[c.cornerY][c.cornerX]);
        EXPECT_TRUE(d.dark[c.alongY][c.alongX]);
        EXPECT_TRUE(d.dark[c.acrossY][c.acrossX]);
        ASSERT_EQ(text().fonts.size(), 1u);
        EXPECT_EQ(text().fonts[0].request.escapement, c.escapement);
        ASSERT_EQ(text().draws.size(), 1u);
        EXPECT_TRUE(text().draws[0].allLight);
        ExpectReleased();
    }
}

TEST_F(TrueTypeCall, ClippedTextKeepsItsPlaceOnTheLabel) {
    OpenCapture();
    ASSERT_EQ(Draw(10, 40, 2), 0);
    const Sequence s = Split(Sent());
    EXPECT_EQ(s.place, "GG0,40,\"logo\"\r\n");
    const Decoded d = DecodePcx(s.file);
    ASSERT_EQ(d.width, 16);
    ASSERT_EQ(d.height, 112);
    ASSERT_EQ(text().draws.size(), 1u);
    EXPECT_EQ(text().draws[0].tx, 10);
    // The line runs down column 9; the 16 dots of the box across it that lie
    // left of the label's origin are gone.
    EXPECT_TRUE(d.dark[0][9]);
    EXPECT_TRUE(d.dark[99][9]);
    EXPECT_TRUE(d.dark[0][0]);
    EXPECT_FALSE(d.dark[1][8]);
}

TEST_F(TrueTypeCall, FontRequestFollowsTheArguments) {
    OpenCapture();
    ASSERT_EQ(LBL_DrawTextTrueTypeW(200, 100, -30, 12, kFace.c_str(), 3, 0, 1, 0, 7, kLogo.c_str(), kHello.c_str()), 0);
    ASSERT_EQ(LBL_DrawTextTrueTypeW(0, 0, 40, 0, TX(""), 1, 700, 0, 2, 0, kLogo.c_str(), kHello.c_str()), 0);
    ASSERT_EQ(text().fonts.size(), 2u);
    const platform::FontRequest& a = text().fonts[0].request;
    EXPECT_EQ(a.height, -30);
    EXPECT_EQ(a.width, 12);
    EXPECT_EQ(a.escapement, 1800);
    EXPECT_EQ(a.weight, 400);
    EXPECT_TRUE(a.italic);
    EXPECT_FALSE(a.underline);
    EXPECT_TRUE(a.strikeOut);
    EXPECT_EQ(text().fonts[0].face, u"Face");
    const platform::FontRequest& b = text().fonts[1].request;
    EXPECT_EQ(b.height, 40);
    EXPECT_EQ(b.weight, 700);
    EXPECT_FALSE(b.italic);
    EXPECT_TRUE(b.underline);
    EXPECT_FALSE(b.strikeOut);
    EXPECT_EQ(text().fonts[1].face, u"");  // no face: the system's choice
    // The whole text, surrogate pairs and all, is measured and drawn.
    ResetCore();
    OpenCapture();
    const Text16 mixed = W(u"a\U0001F600b");
    ASSERT_EQ(Draw(0, 0, 1, kLogo.c_str(), mixed.c_str()), 0);
    EXPECT_EQ(text().measured, std::vector<std::u16string>{u"a\U0001F600b"});
    ASSERT_EQ(text().draws.size(), 1u);
    EXPECT_EQ(text().draws[0].text, u"a\U0001F600b");
}

// The next `count` names the scratch file will be offered, read from the
// fake's random source without using it up: "varnel-<16 hex digits>.pcx".
std::vector<std::u16string> NextScratchNames(int count) {
    const std::uint64_t state = fake::Fake().randomState;
    std::vector<std::u16string> names;
    for (int i = 0; i < count; ++i) {
        unsigned char bytes[8];
        EXPECT_TRUE(platform::RandomBytes(bytes, sizeof bytes));
        std::u16string name = u"varnel-";
        for (const unsigned char b : bytes) {
            name += u"0123456789abcdef"[b >> 4];
            name += u"0123456789abcdef"[b & 15];
        }
        names.push_back(name + u".pcx");
    }
    fake::Fake().randomState = state;
    return names;
}

TEST_F(TrueTypeCall, ScratchNamesAreRandomAndThoseInUseAreSkippedNeverOpened) {
    OpenCapture();
    // Names made of the process id and a count can be planted in advance:
    // they must not matter.
    for (unsigned i = 0; i < 200; ++i) {
        const std::string old = "varnel-4321-" + std::to_string(i) + ".pcx";
        text().existing.insert(std::u16string(old.begin(), old.end()));
    }
    ASSERT_EQ(Draw(0, 0, 1), 0);
    ASSERT_EQ(text().scratchTried.size(), 1u);
    EXPECT_TRUE(IsScratchName(text().scratchTried[0]));

    // Each call draws fresh names; names someone else holds are passed over.
    const std::vector<std::u16string> next = NextScratchNames(3);
    EXPECT_NE(next[0], text().scratchTried[0]);
    text().existing = {next[0], next[1]};
    text().scratchTried.clear();
    ASSERT_EQ(Draw(0, 0, 1), 0);
    EXPECT_EQ(text().scratchTried, next);
    EXPECT_EQ(text().closedNames.back(), next[2]);

    // A hundred names in a row that are taken end the call, as does a system
    // without random bytes.
    const std::vector<std::u16string> hundred = NextScratchNames(100);
    text().existing.insert(hundred.begin(), hundred.end());
    text().scratchTried.clear();
    fake().writes.clear();
    EXPECT_EQ(Draw(0, 0, 1), -2022);
    EXPECT_EQ(LBL_GetErrState(), -2022);
    EXPECT_EQ(text().scratchTried, hundred);
    fake().faults.FailAlways(fake::Op::kRandomBytes, true);
    EXPECT_EQ(Draw(0, 0, 1), -2022);
    EXPECT_EQ(Sent(), "");
    ExpectReleased();
}

TEST_F(TrueTypeCall, ScratchFileGoesIntoTheFolderTheEnvironmentNames) {
    OpenCapture();
    auto& env = fake::Environment().variables;
    struct Cleared {
        ~Cleared() { fake::Environment().variables.clear(); }
    } cleared;
    struct Case {
        const char* folder;
        const char16_t* prefix;
    };
    for (const Case c : {Case{"/var/tmp/labels", u"/var/tmp/labels/"}, Case{"/var/tmp/", u"/var/tmp/"},
                         Case{"C:\\Temp\\", u"C:\\Temp\\"}, Case{"", u""}}) {
        SCOPED_TRACE(c.folder);
        env["TAVLEN_TMPDIR"] = std::u16string(c.folder, c.folder + std::char_traits<char>::length(c.folder));
        text().scratchTried.clear();
        ASSERT_EQ(Draw(0, 0, 1), 0);
        ASSERT_EQ(text().scratchTried.size(), 1u);
        const std::u16string& tried = text().scratchTried[0];
        const std::u16string prefix(c.prefix);
        EXPECT_EQ(tried.substr(0, prefix.size()), prefix);
        EXPECT_TRUE(IsScratchName(tried.substr(prefix.size()))) << "the name follows the folder directly";
        EXPECT_EQ(text().closedNames.back(), tried) << "and is gone after the call";
    }
    // A folder too long for a whole path is refused, never cut.
    env["TAVLEN_TMPDIR"] = std::u16string(1010, u'd');
    text().scratchTried.clear();
    fake().writes.clear();
    EXPECT_EQ(Draw(0, 0, 1), -2022);
    EXPECT_TRUE(text().scratchTried.empty());
    EXPECT_EQ(Sent(), "");
    ExpectReleased();
}

TEST_F(TrueTypeCall, RefusalsSendNothing) {
    const Text16 empty;
    const Refused cases[] = {
        {"no text",
         [] { return LBL_DrawTextTrueTypeW(0, 0, -24, 0, kFace.c_str(), 1, 0, 0, 0, 0, kLogo.c_str(), nullptr); },
         -2020},
        {"no face name",
         [] { return LBL_DrawTextTrueTypeW(0, 0, -24, 0, nullptr, 1, 0, 0, 0, 0, kLogo.c_str(), kHello.c_str()); },
         -2020},
        {"empty text",
         [&] {
             return LBL_DrawTextTrueTypeW(0, 0, -24, 0, kFace.c_str(), 1, 0, 0, 0, 0, kLogo.c_str(), empty.c_str());
         },
         -2020},
        {"orientation 0",
         [] {
             return LBL_DrawTextTrueTypeW(0, 0, -24, 0, kFace.c_str(), 0, 0, 0, 0, 0, kLogo.c_str(), kHello.c_str());
         },
         -2020},
        {"orientation 9",
         [] {
             return LBL_DrawTextTrueTypeW(0, 0, -24, 0, kFace.c_str(), 9, 0, 0, 0, 0, kLogo.c_str(), kHello.c_str());
         },
         -2020},
        {"clipped away",
         [] {
             return LBL_DrawTextTrueTypeW(0, 5, -24, 0, kFace.c_str(), 2, 0, 0, 0, 0, kLogo.c_str(), kHello.c_str());
         },
         -2020},
        {"no display",
         [] {
             fake::Fake().faults.FailAlways(fake::Op::kOpenTextFont, true);
             return LBL_DrawTextTrueTypeW(0, 0, -24, 0, kFace.c_str(), 1, 0, 0, 0, 0, kLogo.c_str(), kHello.c_str());
         },
         -2018},
        {"no memory surface",
         [] {
             fake::Fake().faults.FailAlways(fake::Op::kDrawTextBits, true);
             return LBL_DrawTextTrueTypeW(0, 0, -24, 0, kFace.c_str(), 1, 0, 0, 0, 0, kLogo.c_str(), kHello.c_str());
         },
         -2018},
        {"measuring fails",
         [] {
             fake::Fake().faults.FailAlways(fake::Op::kMeasureText, true);
             return LBL_DrawTextTrueTypeW(0, 0, -24, 0, kFace.c_str(), 1, 0, 0, 0, 0, kLogo.c_str(), kHello.c_str());
         },
         -2020},
        {"empty extent (no fonts)",
         [] {
             fake::TrueType().cx = 0;
             fake::TrueType().cy = 0;
             return LBL_DrawTextTrueTypeW(0, 0, -24, 0, kFace.c_str(), 1, 0, 0, 0, 0, kLogo.c_str(), kHello.c_str());
         },
         -2020},
        {"no bitmap memory",
         [] {
             fake::Fake().faults.FailNth(fake::Op::kAllocate, fake::Fake().allocations + 1);
             return LBL_DrawTextTrueTypeW(0, 0, -24, 0, kFace.c_str(), 1, 0, 0, 0, 0, kLogo.c_str(), kHello.c_str());
         },
         -2019},
        {"no line memory",
         [] {
             fake::Fake().faults.FailNth(fake::Op::kAllocate, fake::Fake().allocations + 2);
             return LBL_DrawTextTrueTypeW(0, 0, -24, 0, kFace.c_str(), 1, 0, 0, 0, 0, kLogo.c_str(), kHello.c_str());
         },
         -2023},
        {"no scratch file",
         [] {
             fake::Fake().faults.FailAlways(fake::Op::kCreateScratchFile, true);
             return LBL_DrawTextTrueTypeW(0, 0, -24, 0, kFace.c_str(), 1, 0, 0, 0, 0, kLogo.c_str(), kHello.c_str());
         },
         -2022},
        {"no memory for the scratch name",
         [] {
             fake::Fake().faults.FailAlways(fake::Op::kScratchPathMemory, true);
             return LBL_DrawTextTrueTypeW(0, 0, -24, 0, kFace.c_str(), 1, 0, 0, 0, 0, kLogo.c_str(), kHello.c_str());
         },
         -2022},
        {"header cannot be written",
         [] {
             fake::Fake().faults.FailFromByte(fake::Op::kWriteFile, 100);
             return LBL_DrawTextTrueTypeW(0, 0, -24, 0, kFace.c_str(), 1, 0, 0, 0, 0, kLogo.c_str(), kHello.c_str());
         },
         -2022},
        {"a row cannot be written",
         [] {
             fake::Fake().faults.FailFromByte(fake::Op::kWriteFile, 140);
             return LBL_DrawTextTrueTypeW(0, 0, -24, 0, kFace.c_str(), 1, 0, 0, 0, 0, kLogo.c_str(), kHello.c_str());
         },
         -2022},
    };
    for (const Refused& c : cases) {
        ExpectRefused(c);
        EXPECT_EQ(fake::TrueType().liveFonts, 0);
        EXPECT_TRUE(fake().openFiles.empty());
    }
    // Nothing is even asked of the platform for arguments refused outright.
    ResetCore();
    OpenCapture();
    EXPECT_EQ(Draw(0, 0, 9), -2020);
    EXPECT_TRUE(text().fonts.empty());
    EXPECT_TRUE(text().scratchTried.empty());
}

TEST_F(TrueTypeCall, RowsThatEncodeLongerThanTheLineBufferAreRefused) {
    // Alternating dark and light bytes do not compress: each pair of bytes
    // encodes to three. 5408 dots (676 bytes, 1014 encoded) fit; 5600 dots
    // (700 bytes, 1050 encoded) do not.
    struct Case {
        std::int32_t cx;
        std::int32_t result;
    } cases[] = {{5408, 0}, {5600, -2024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cx);
        ResetCore();
        OpenCapture();
        text().cx = c.cx;
        text().cy = 16;
        text().ink = [](std::int32_t u, std::int32_t) { return u % 16 < 8; };
        EXPECT_EQ(Draw(0, 0, 1), c.result);
        EXPECT_EQ(LBL_GetErrState(), c.result);
        if (c.result != 0) {
            EXPECT_EQ(Sent(), "");
        }
        ExpectReleased();
    }
}

TEST_F(TrueTypeCall, StoringFailuresEndTheCallWithoutAPlaceCommand) {
    const Text16 name17 = Repeat(17, TX('N'));
    struct Case {
        const char* what;
        const tavlen_char16* name;
        std::vector<fake::WriteOutcome> outcomes;
        int failAllocationAfterOpen;  // 0: none
        std::int32_t result;
        std::string sent;  // what went out before the failure ("*": not compared)
    } cases[] = {
        // The delete is refused and ignored; the store refuses the name.
        {"17-byte name", name17.c_str(), {}, 0, -2047, ""},
        {"no name", nullptr, {}, 0, -2047, ""},
        {"no memory for the store's name", kLogo.c_str(), {}, 4, -2044, "GK\"logo\"\r\n"},
        // A delete that went out cut short is a broken command, not a
        // graphic that did not exist.
        {"the delete is cut short", kLogo.c_str(), {{fake::WriteOutcome::Kind::kPartial, 3}}, 0, -2043, "GK\""},
        {"the GM line does not go out", kLogo.c_str(), {{}, {fake::WriteOutcome::Kind::kPartial, 1}}, 0, -2048, "*"},
        {"the file does not go out", kLogo.c_str(), {{}, {}, {fake::WriteOutcome::Kind::kPartial, 1}}, 0, -2049, "*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        OpenCapture();
        for (const auto& o : c.outcomes) fake().outcomes.push_back(o);
        if (c.failAllocationAfterOpen != 0)
            fake().faults.FailNth(fake::Op::kAllocate, fake().allocations + c.failAllocationAfterOpen);
        EXPECT_EQ(Draw(0, 0, 1, c.name), c.result);
        EXPECT_EQ(LBL_GetErrState(), c.result);
        if (std::string(c.sent) != "*") {
            EXPECT_EQ(Sent(), c.sent);
        }
        EXPECT_EQ(Sent().find("GG"), std::string::npos);
        // A store cut after its first byte ends the connection.
        EXPECT_EQ(ConnectionIsOpen(), std::string(c.sent) != "*");
        // The file was written in full before the store and is gone.
        ASSERT_EQ(text().closedContents.size(), 1u);
        EXPECT_EQ(text().closedContents[0].size(), 128u + 5 + 25 * 4 + 6 * 2);
        ExpectReleased();
    }
}

// A text far longer than any graphic side is refused after measuring a
// small part of it; a text that fits is measured once, whole.
TEST_F(TrueTypeCall, MeasuringStopsOnceTheExtentPassesTheLargestSide) {
    OpenCapture();
    text().cxPerUnit = 700;  // about the advance of a character 1442 dots high
    const Text16 huge(100000, static_cast<tavlen_char16>(u'W'));
    EXPECT_EQ(Draw(0, 0, 1, kLogo.c_str(), huge.c_str()), -2020);
    std::size_t measured = 0;
    for (const auto& m : text().measured) measured += m.size();
    EXPECT_LE(measured, 2000u);
    EXPECT_TRUE(text().draws.empty());
    EXPECT_EQ(Sent(), "");

    // Just inside the largest side: every prefix fits, the whole is measured
    // last and drawn.
    ResetCore();
    OpenCapture();
    text().cxPerUnit = 1;
    text().cy = 16;
    const Text16 fits(65536, static_cast<tavlen_char16>(u'i'));
    EXPECT_EQ(Draw(0, 0, 1, kLogo.c_str(), fits.c_str()), 0);
    ASSERT_FALSE(text().measured.empty());
    EXPECT_EQ(text().measured.back().size(), 65536u);
    EXPECT_EQ(text().draws.size(), 1u);

    // A surrogate pair across a prefix's end is kept whole.
    ResetCore();
    OpenCapture();
    text().cxPerUnit = 700;
    Text16 pairs(4000, static_cast<tavlen_char16>(u'a'));
    pairs[1023] = 0xD83D;
    pairs[1024] = 0xDE00;
    EXPECT_EQ(Draw(0, 0, 1, kLogo.c_str(), pairs.c_str()), -2020);
    ASSERT_EQ(text().measured.size(), 1u);
    EXPECT_EQ(text().measured[0].size(), 1025u);
}

TEST_F(TrueTypeCall, ConnectionAndPlaceCodes) {
    // Not open: refused before any work.
    EXPECT_EQ(Draw(0, 0, 1), -3012);
    EXPECT_EQ(LBL_GetErrState(), -3012);
    EXPECT_TRUE(text().fonts.empty());
    // The place command that does not go out fails the call with its code.
    OpenCapture();
    fake().outcomes = {{}, {}, {}, {fake::WriteOutcome::Kind::kPartial, 1}};
    EXPECT_EQ(Draw(0, 0, 1), -2052);
    EXPECT_EQ(LBL_GetErrState(), -2052);
    ExpectReleased();
    // After the close the call is not open again.
    ::ClosePort();
    EXPECT_EQ(Draw(0, 0, 1), -3012);
}

}  // namespace
}  // namespace tavlen::test
