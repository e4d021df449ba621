// BMP to PCX conversion and the BMP download call, on the fake platform:
// exact PCX bytes, the threshold, palettes, turns, refusals, failures.
#include <functional>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "support/bmp_files.h"
#include "support/wide.h"

namespace tavlen::test {
namespace {

using Kind = fake::WriteOutcome::Kind;

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};

// Tests work through the fake's file table: a BMP is put in as bytes, the download call runs, and
// the PCX bytes are taken back out of the same table. Table-driven tests call ResetCore first in
// each case, because faults, created files and port writes are judged per case and must not carry
// over.
class BmpDownload : public CoreTest {
protected:
    // Puts `bmp` at img.bmp, converts and stores it as G, and returns the
    // call's result; the converted file is then in Pcx().
    int32_t Convert(const std::string& bmp, std::uint32_t rotation = 0) {
        fake().files[u"img.bmp"].content = bmp;
        return LBL_BmpGraphicsDownload(TX("G"), TX("img.bmp"), rotation);
    }
    // An absent file and an empty one both give an empty string. Tests of failed conversions rely
    // on this: they pass the result to ReadPcx and expect `ok` to be false.
    std::string Pcx() const {
        // Looked up with find, not operator[], which would add an empty entry for a file that was
        // never made and so falsify later counts of the table.
        const auto it = fake::Fake().files.find(u"img.bmp.pcx");
        return it == fake::Fake().files.end() ? std::string() : it->second.content;
    }
    // Scans the whole table, not just the BMP and its PCX, so a temporary file left open is
    // noticed too.
    bool AnyFileOpen() const {
        for (const auto& [path, f] : fake::Fake().files) {
            if (f.open) return true;
        }
        return false;
    }
};

TEST_F(BmpDownload, ColourBmpBecomesExactPcxBytesAndIsStored) {
    // 10 x 2: the top row dark from x = 3 on, the bottom row light but x = 9.
    // Each file row holds 30 pixel bytes and 2 padding bytes.
    BmpLayout layout;
    layout.width = 10;
    layout.height = 2;
    layout.colourCount = 0;
    const std::string bmp = MakeBmp(layout, [](int x, int y) { return (y == 0 ? x >= 3 : x == 9) ? kBlack : kWhite; });
    // 54 is the 14-byte file header plus the 40-byte info header; a colour count of 0 puts no
    // palette between them and the pixels.
    ASSERT_EQ(bmp.size(), 54u + 2 * 32);
    OpenCapture();
    StoreEarlierCode();
    ASSERT_EQ(Convert(bmp), 0);
    // The conversion's result is stored, 0 included.
    EXPECT_EQ(LBL_GetErrState(), 0);

    // The PCX header is 128 bytes and starts at zero, so any field not set below is expected to be
    // zero. The first four bytes are the PCX mark, version 2, run-length encoding and 1 bit per
    // pixel.
    std::string expected(128, '\0');
    expected.replace(0, 4, "\x0A\x02\x01\x01");
    // The right and bottom edges are inclusive and little-endian: 10 x 2 gives 9 and 1. The length
    // 4 is passed because a string built from the bare literal would end at its first zero byte.
    expected.replace(8, 4, std::string("\x09\x00\x01\x00", 4));
    // One colour plane, followed by the bytes per line: 10 dots need 2 bytes, but lines are padded
    // to a multiple of 4.
    expected[65] = 1;
    expected.replace(66, 4, std::string("\x04\x00\x01\x00", 4));
    // Lines of 4 bytes, 0 = dark; the bits past the width are 1 too, as
    // every bit of a colour image is flipped.
    expected += "\xC1\xE0\x3F\xC2\xFF";  // E0 3F FF FF
    // Dot 9 is bit 0x40 of the second byte, hence BF. A byte of C0 or more must be sent as a run
    // even when single (C1 FF), since its top two bits would read as a count; BF and 3F are below
    // that and stand as they are. Runs end with the line: the two FFs closing the first line are
    // not joined with the FF that opens this one.
    expected += "\xC1\xFF\xBF\xC2\xFF";  // FF BF FF FF
    EXPECT_EQ(Pcx(), expected);
    // The command carries the length in decimal, here 128 + 5 + 5 = 138, and then the raw file
    // bytes with nothing after them.
    EXPECT_EQ(Sent(), "GM\"G\"" + std::to_string(expected.size()) + "\r\n" + expected);
    EXPECT_FALSE(AnyFileOpen());
}

// The edge lies between 127 and 128: grey 127 prints and grey 128 does not. Each case is a picture
// of a single colour, so reading dot (0, 0) is enough.
TEST_F(BmpDownload, LuminanceThreshold) {
    const struct {
        const char* what;
        Rgb colour;
        bool dark;
    } cases[] = {
        {"grey 127", {127, 127, 127}, true},
        {"grey 128", {128, 128, 128}, false},
        {"red, 76", {255, 0, 0}, true},
        {"blue, 28", {0, 0, 255}, true},
        {"green, 150", {0, 255, 0}, false},
        {"yellow, 226", {255, 255, 0}, false},
        {"black", kBlack, true},
        {"white", kWhite, false},
        {"v = 127.5 rounds down", {128, 127, 127}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        OpenCapture();
        BmpLayout layout;
        ASSERT_EQ(Convert(MakeBmp(layout, [&](int, int) { return c.colour; })), 0);
        const PcxImage p = ReadPcx(Pcx());
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.Dark(0, 0), c.dark);
        ClosePort();
    }
}

TEST_F(BmpDownload, OneBitPalettes) {
    // The same picture (a dark diagonal) in both palette orders: the dark
    // dots end as 0 bits either way; the PCX palette is the BMP's, swapped.
    const struct {
        const char* what;
        Rgb entry0, entry1;
        // The count decides which entries reach the PCX palette, in reverse order: with 2, slot 0
        // gets entry 1 and slot 1 gets entry 0; with 1, entry 0 goes to slot 0 and slot 1 stays
        // zero. A count of 256 is treated as 2.
        std::uint32_t colourCount;
        std::string pcxPalette;  // header bytes 16 to 21
    } cases[] = {
        {"black, white", kBlack, kWhite, 2, std::string("\xFF\xFF\xFF\x00\x00\x00", 6)},
        {"white, black", kWhite, kBlack, 2, std::string("\x00\x00\x00\xFF\xFF\xFF", 6)},
        {"count 1 copies entry 0", kWhite, kBlack, 1, std::string("\xFF\xFF\xFF\x00\x00\x00", 6)},
        {"count 0 leaves it zero", kBlack, kWhite, 0, std::string(6, '\0')},
        {"count 256 copies the two read", {1, 2, 3}, kWhite, 256, std::string("\xFF\xFF\xFF\x01\x02\x03", 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        OpenCapture();
        BmpLayout layout;
        layout.bitCount = 1;
        layout.width = 11;
        layout.height = 7;
        layout.colourCount = c.colourCount;
        // Both entries are given whatever the count says, because the dots must come out the same
        // even where the count leaves an entry out of the PCX palette.
        layout.palette[0] = c.entry0;
        layout.palette[1] = c.entry1;
        // One entry is white in every case, so the other is the dark one; {1, 2, 3} counts as dark
        // here as well.
        const int darkIndex = c.entry0.r == 255 ? 1 : 0;
        ASSERT_EQ(Convert(MakeBmp(layout, nullptr, [&](int x, int y) { return x == y ? darkIndex : 1 - darkIndex; })),
                  0);
        const PcxImage p = ReadPcx(Pcx());
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.width, 11);
        EXPECT_EQ(p.height, 7);
        EXPECT_EQ(p.bytesPerLine, 4);
        EXPECT_EQ(p.palette.substr(0, 6), c.pcxPalette);
        // The header's palette has room for 48 bytes. A two-colour image uses the first 6, and the
        // other 42 must stay zero.
        EXPECT_EQ(p.palette.substr(6), std::string(42, '\0'));
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 11; ++x) EXPECT_EQ(p.Dark(x, y), x == y) << x << "," << y;
        ClosePort();
    }
}

// A picture with no symmetry: a dark dot where (3x + 5y) % 7 < 2, and the
// top-left dot dark.
bool Picture(int x, int y) { return (x == 0 && y == 0) || (3 * x + 5 * y) % 7 < 2; }

TEST_F(BmpDownload, TurnsAndRowOrder) {
    // The sides differ, so a turn that forgets to swap them fails, and neither is a multiple of 8,
    // so dots misplaced by the spare bits at a row's end show up.
    constexpr int w = 37, h = 13;
    const struct {
        const char* what;
        // Counts clockwise quarter turns, but only 1, 2 and 3 turn anything. The value is not
        // reduced modulo 4: 7 means no turn, although 7 % 4 would be 3.
        std::uint32_t rotation;
        // Changes only the order of the rows in the file. `dot` speaks of the picture as seen, so
        // both orders expect the same result.
        bool topDown;
        int bitCount;
        int width, height;
        // The source dot that lands on (c, r).
        std::function<bool(int, int)> dot;
    } cases[] = {
        {"none", 0, false, 24, w, h, [](int c, int r) { return Picture(c, r); }},
        {"none, top-down", 0, true, 24, w, h, [](int c, int r) { return Picture(c, r); }},
        {"7 is none", 7, false, 1, w, h, [](int c, int r) { return Picture(c, r); }},
        {"quarter clockwise", 1, false, 24, h, w, [](int c, int r) { return Picture(r, h - 1 - c); }},
        {"quarter clockwise, top-down 1-bit", 1, true, 1, h, w, [](int c, int r) { return Picture(r, h - 1 - c); }},
        {"half", 2, false, 1, w, h, [](int c, int r) { return Picture(w - 1 - c, h - 1 - r); }},
        {"quarter counter-clockwise", 3, false, 24, h, w, [](int c, int r) { return Picture(w - 1 - r, c); }},
        {"quarter counter-clockwise, top-down", 3, true, 24, h, w, [](int c, int r) { return Picture(w - 1 - r, c); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        OpenCapture();
        BmpLayout layout;
        layout.width = w;
        layout.height = h;
        layout.topDown = c.topDown;
        layout.bitCount = c.bitCount;
        // Both callbacks draw the same picture, one as colours for 24 bits and one as palette
        // indices for 1 bit. Index 0 is taken as dark, which needs the layout's default palette to
        // have its dark entry first.
        const std::string bmp = MakeBmp(
            layout, [](int x, int y) { return Picture(x, y) ? kBlack : kWhite; },
            [](int x, int y) { return Picture(x, y) ? 0 : 1; });
        ASSERT_EQ(Convert(bmp, c.rotation), 0);
        const PcxImage p = ReadPcx(Pcx());
        ASSERT_TRUE(p.ok);
        // The sides are asserted before the loops, which would otherwise ask for dots outside the
        // image.
        ASSERT_EQ(p.width, c.width);
        ASSERT_EQ(p.height, c.height);
        // Lines are padded to 32 dots after the turn, by the new width: 37 dots take 8 bytes, 13
        // dots take 4.
        EXPECT_EQ(p.bytesPerLine, (c.width + 31) / 32 * 4);
        for (int r = 0; r < c.height; ++r)
            for (int col = 0; col < c.width; ++col) ASSERT_EQ(p.Dark(col, r), c.dot(col, r)) << col << "," << r;
        ClosePort();
    }
}

TEST_F(BmpDownload, QuarterTurnOfA100By50Image) {
    // Only the bottom-left dot is dark; it becomes the top-left one.
    BmpLayout layout;
    layout.width = 100;
    layout.height = 50;
    OpenCapture();
    // With y counted from the top, a clockwise turn sends (x, y) to (49 - y, x), so (0, 49) lands
    // on (0, 0).
    ASSERT_EQ(Convert(MakeBmp(layout, [](int x, int y) { return x == 0 && y == 49 ? kBlack : kWhite; }), 1), 0);
    const PcxImage p = ReadPcx(Pcx());
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.width, 50);
    EXPECT_EQ(p.height, 100);
    EXPECT_EQ(p.bytesPerLine, 8);
    EXPECT_TRUE(p.Dark(0, 0));
    // Counting over the whole picture shows that the turn adds no dark dots of its own, for
    // instance from the 14 spare bits that end each 8-byte line.
    int dark = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 50; ++x) dark += p.Dark(x, y);
    EXPECT_EQ(dark, 1);
}

// A file that lacks at most its last row converts, the missing dots light;
// one that lacks more is damaged: refused before any image is made, with
// nothing written or sent, so a small file cannot ask for huge work.
TEST_F(BmpDownload, ShortFilesEndInLightDotsOrAreRefusedAsDamaged) {
    const struct {
        const char* what;
        int bitCount;
        Rgb entry0;
        // A 24-bit row of 8 dots is 24 bytes, a 1-bit row is 1 byte padded to 4. Cutting 20 leaves
        // 4 bytes of the last row, so one whole dot survives; cutting 3 from a 1-bit row takes
        // only padding, so all its dots stay dark.
        std::size_t cut;  // bytes taken off the end
    } cases[] = {
        {"24-bit, half the last row gone", 24, kBlack, 20},
        {"24-bit, the whole last row gone", 24, kBlack, 24},
        {"1-bit black, white: a row gone", 1, kBlack, 4},
        {"1-bit white, black: 3 bytes of the row gone", 1, kWhite, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        OpenCapture();
        BmpLayout layout;
        layout.bitCount = c.bitCount;
        layout.width = 8;
        layout.height = 5;
        layout.palette[0] = c.entry0;
        layout.palette[1] = c.entry0.r == 0 ? kWhite : kBlack;
        const int dark = c.entry0.r == 0 ? 0 : 1;
        // Every dot dark; the file's top rows come last (bottom-up).
        std::string bmp = MakeBmp(
            layout, [](int, int) { return kBlack; }, [&](int, int) { return dark; });
        // Kept from before the cut, because the start of the pixels is counted back from the uncut
        // end.
        const std::size_t fullSize = bmp.size();
        bmp.resize(fullSize - c.cut);
        ASSERT_EQ(Convert(bmp), 0);
        const PcxImage p = ReadPcx(Pcx());
        ASSERT_TRUE(p.ok);
        // The pixels still in the file are dark, the rest light.
        const std::size_t pixelStart = fullSize - (c.bitCount == 1 ? 4 : 24) * 5;
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 8; ++x) {
                const std::size_t fileRow = 4 - y;
                // The file offset just past the last byte this dot needs; the dot is dark only if
                // the cut file reaches that far. At 1 bit, all 8 dots of a row share its first
                // byte.
                const std::size_t end =
                    c.bitCount == 1 ? pixelStart + fileRow * 4 + 1 : pixelStart + fileRow * 24 + 3 * (x + 1);
                EXPECT_EQ(p.Dark(x, y), end <= bmp.size()) << x << "," << y;
            }
        }
        ClosePort();
    }
}

TEST_F(BmpDownload, FilesLackingMoreThanTheirLastRowAreRefused) {
    const struct {
        const char* what;
        int bitCount;
        // Rows are 24 and 4 bytes as in the test above, so 25 is one byte past what is tolerated,
        // 120 removes every pixel, and 6 is a row and a half.
        std::size_t cut;
    } cases[] = {
        {"24-bit, a byte more than the last row", 24, 25},
        {"24-bit, only the header", 24, 5 * 24},
        {"1-bit, a row and a half gone", 1, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        OpenCapture();
        BmpLayout layout;
        layout.bitCount = c.bitCount;
        layout.width = 8;
        layout.height = 5;
        std::string bmp = MakeBmp(
            layout, [](int, int) { return kBlack; }, [](int, int) { return 1; });
        bmp.resize(bmp.size() - c.cut);
        EXPECT_EQ(Convert(bmp), -2055);
        EXPECT_EQ(LBL_GetErrState(), -2055);
        // No file was created, not even a temporary one, so the refusal comes before any output is
        // begun.
        EXPECT_TRUE(fake().created.empty());
        EXPECT_TRUE(fake().writes.empty());
        EXPECT_FALSE(AnyFileOpen());
    }

    // 200 bytes that announce 65536 x 65536 at 1 bit: refused at once, with
    // no 512 MiB image made.
    ResetCore();
    OpenCapture();
    BmpLayout small;
    small.bitCount = 1;
    std::string bmp = MakeBmp(small, nullptr, [](int, int) { return 0; });
    bmp.resize(200, '\0');
    // Width and height fields of the info header.
    for (int i = 0; i < 4; ++i) {
        // Little-endian fields at 14 + 4 for the width and 14 + 8 for the height; 65536 is stored
        // as 00 00 01 00. That side is still within the limit, as 65537 is the first one refused,
        // so it is the missing pixel data that gets this file turned down.
        bmp[18 + i] = static_cast<char>((65536 >> (8 * i)) & 0xFF);
        bmp[22 + i] = static_cast<char>((65536 >> (8 * i)) & 0xFF);
    }
    EXPECT_EQ(Convert(bmp, 1), -2055);
    EXPECT_TRUE(fake().created.empty());
    EXPECT_TRUE(fake().writes.empty());
}

TEST_F(BmpDownload, LongerInfoHeadersPlaceThePaletteAfterThem) {
    BmpLayout layout;
    layout.bitCount = 1;
    // The palette then starts at 14 + 124 = 138 instead of 54. A reader that assumed a 40-byte
    // header would take header fields for colours.
    layout.infoSize = 124;
    layout.width = 3;
    layout.palette[0] = kWhite;
    layout.palette[1] = kBlack;
    OpenCapture();
    ASSERT_EQ(Convert(MakeBmp(layout, nullptr, [](int x, int) { return x == 1 ? 1 : 0; })), 0);
    const PcxImage p = ReadPcx(Pcx());
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.palette.substr(0, 6), std::string("\x00\x00\x00\xFF\xFF\xFF", 6));
    EXPECT_FALSE(p.Dark(0, 0));
    EXPECT_TRUE(p.Dark(1, 0));
    EXPECT_FALSE(p.Dark(2, 0));
}

TEST_F(BmpDownload, RefusedBmpsWriteAndSendNothing) {
    // Starts from a valid 4 x 3 picture and applies one change, so each refusal can be put down to
    // that change alone.
    auto with = [](auto change) {
        BmpLayout layout;
        layout.width = 4;
        layout.height = 3;
        change(layout);
        return MakeBmp(
            layout, [](int, int) { return kBlack; }, [](int, int) { return 0; });
    };
    std::string header16 = with([](BmpLayout&) {});
    // One byte short of the 54 that the two headers take together.
    header16.resize(53);
    std::string minHeight = with([](BmpLayout&) {});
    // Written straight into the height field. This is -2147483648, whose positive counterpart does
    // not fit in 32 signed bits, so a reader cannot simply negate it to get the number of rows.
    Put32(minHeight, 22, 0x80000000u);
    const struct {
        const char* what;
        std::string bmp;
        int32_t code;
    } cases[] = {
        {"8 bits per pixel", with([](BmpLayout& s) { s.bitCount = 8; }), -2055},
        {"32 bits per pixel", with([](BmpLayout& s) { s.bitCount = 32; }), -2055},
        {"0 bits per pixel", with([](BmpLayout& s) { s.bitCount = 0; }), -2055},
        {"run-length compressed", with([](BmpLayout& s) { s.compression = 1; }), -2055},
        {"bit fields", with([](BmpLayout& s) { s.compression = 3; }), -2055},
        {"core header of 12 bytes", with([](BmpLayout& s) { s.infoSize = 12; }), -2055},
        {"width 0", with([](BmpLayout& s) { s.width = 0; }), -2055},
        {"negative width", with([](BmpLayout& s) { s.width = -4; }), -2055},
        {"width 65537", with([](BmpLayout& s) { s.width = 65537; }), -2055},
        {"height 0", with([](BmpLayout& s) { s.height = 0; }), -2055},
        {"height -65537", with([](BmpLayout& s) { s.height = 65537, s.topDown = true; }), -2055},
        {"height of the least 32-bit value", minHeight, -2055},
        {"header cut short", header16, -2055},
        {"empty file", "", -2055},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        OpenCapture();
        EXPECT_EQ(Convert(c.bmp), c.code);
        EXPECT_EQ(LBL_GetErrState(), c.code);
        EXPECT_TRUE(fake().created.empty());
        EXPECT_TRUE(fake().writes.empty());
        EXPECT_FALSE(AnyFileOpen());
        ClosePort();
    }
}

TEST_F(BmpDownload, CallRefusalsAndFailures) {
    BmpLayout layout;
    const std::string bmp = MakeBmp(layout, [](int, int) { return kBlack; });
    const Text16 name17 = Repeat(17, TX('N'));
    const struct {
        const char* what;
        const tavlen_char16* name;
        const tavlen_char16* path;
        // Runs after the reset and after the BMP is in place; null means no fault. The write fault
        // at byte 130 lies just past the 128-byte PCX header, so the file breaks off in its image
        // data.
        std::function<void(fake::FakePlatform&)> setup;
        int32_t code;
        bool converted;      // the PCX file was written whole
        // The command header and the data are separate writes: a cut header gives 1, as the data
        // is then never tried, and cut data gives 2.
        std::size_t writes;  // commands and pieces sent
    } cases[] = {
        {"missing BMP", TX("G"), TX("missing.bmp"), nullptr, -2140, false, 0},
        {"BMP read fails", TX("G"), TX("img.bmp"),
         [](fake::FakePlatform& f) { f.faults.FailFromByte(fake::Op::kReadFile, 10); }, -2140, false, 0},
        {"null path", TX("G"), nullptr, nullptr, -2054, false, 0},
        {"null name", nullptr, TX("img.bmp"), nullptr, -2057, false, 0},
        {"no memory for the path", TX("G"), TX("img.bmp"),
         [](fake::FakePlatform& f) { f.faults.FailAlways(fake::Op::kReadPathMemory, true); }, -2054, false, 0},
        {"no memory", TX("G"), TX("img.bmp"),
         [](fake::FakePlatform& f) { f.faults.FailAlways(fake::Op::kAllocate, true); }, -2054, false, 0},
        {"converted file cannot be created", TX("G"), TX("img.bmp"),
         [](fake::FakePlatform& f) { f.faults.FailAlways(fake::Op::kCreateFile, true); }, -2056, false, 0},
        {"converted file cannot be written whole", TX("G"), TX("img.bmp"),
         [](fake::FakePlatform& f) { f.faults.FailFromByte(fake::Op::kWriteFile, 130); }, -2056, false, 0},
        // The name is tested after the conversion, which stays on disk.
        {"17-byte name", name17.c_str(), TX("img.bmp"), nullptr, -2057, true, 0},
        {"empty name", TX(""), TX("img.bmp"), nullptr, -2057, true, 0},
        {"header not sent", TX("G"), TX("img.bmp"),
         [](fake::FakePlatform& f) {
             // Only 2 bytes of the first write are accepted, which counts as a failure and is not
             // continued with a second attempt.
             f.outcomes.push_back({Kind::kPartial, 2});
         },
         -2058, true, 1},
        {"data not sent", TX("G"), TX("img.bmp"),
         [](fake::FakePlatform& f) {
             // Outcomes are used up in order, so the header needs a full one first for the short
             // one to meet the data.
             f.outcomes.push_back({Kind::kAll});
             f.outcomes.push_back({Kind::kPartial, 2});
         },
         -2059, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        OpenCapture();
        StoreEarlierCode();
        fake().files[u"img.bmp"].content = bmp;
        if (c.setup) c.setup(fake());
        EXPECT_EQ(LBL_BmpGraphicsDownload(c.name, c.path, 0), c.code);
        EXPECT_EQ(LBL_GetErrState(), c.code);
        // Lifted before the files are read back and the port is closed, so the fault touches only
        // the call under test.
        fake().faults.FailAlways(fake::Op::kAllocate, false);
        EXPECT_EQ(fake().writes.size(), c.writes);
        EXPECT_EQ(ReadPcx(Pcx()).ok, c.converted);
        EXPECT_FALSE(AnyFileOpen());
        ClosePort();
    }
}

TEST_F(BmpDownload, ConvertedFileIsThePathWithPcxAppendedAndIsReplaced) {
    OpenCapture();
    BmpLayout layout;
    const std::u16string path = u"C:\\img\\a folder with a long name\\" + std::u16string(120, u'x') + u".bmp";
    fake().files[path].content = MakeBmp(layout, [](int, int) { return kBlack; });
    // Longer content is already there, so leftovers would show if the new file were written over
    // the old one in place.
    fake().files[path + u".pcx"].content = "an older, longer conversion of the same file";
    ASSERT_EQ(LBL_BmpGraphicsDownload(TX("G"), W(path).c_str(), 0), 0);
    // Written under a fresh name beside it, then renamed over it.
    ASSERT_EQ(fake().created.size(), 1u);
    const std::u16string fresh = fake().created[0];
    EXPECT_EQ(fresh.rfind(path + u".pcx.", 0), 0u);
    // The name is the final path, a dot, 16 characters and ".tmp". Being in the same folder, it
    // can take the final name by a plain rename.
    EXPECT_EQ(fresh.size(), path.size() + 4 + 1 + 16 + 4);
    EXPECT_EQ(fresh.substr(fresh.size() - 4), u".tmp");
    EXPECT_EQ(fake().renames, (std::vector<std::pair<std::u16string, std::u16string>>{{fresh, path + u".pcx"}}));
    // The temporary name must be gone from the table, which shows a move and not a copy.
    EXPECT_EQ(fake().files.count(fresh), 0u);
    const PcxImage p = ReadPcx(fake().files[path + u".pcx"].content);
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.Dark(0, 0));
}

// What is sent is read back through the handle that wrote it, never by
// opening <bmp>.pcx again, so a file swapped in there is not what goes out.
// A conversion that fails leaves <bmp>.pcx as it was and no new file behind.
TEST_F(BmpDownload, SendsWhatItWroteAndLeavesNothingHalfDone) {
    OpenCapture();
    BmpLayout layout;
    fake().files[u"a.bmp"].content = MakeBmp(layout, [](int, int) { return kBlack; });
    ASSERT_EQ(LBL_BmpGraphicsDownload(TX("G"), TX("a.bmp"), 0), 0);
    const std::string written = fake().files[u"a.bmp.pcx"].content;
    EXPECT_EQ(Sent(), "GM\"G\"" + std::to_string(written.size()) + "\r\n" + written);
    EXPECT_EQ(fake().readOpens, std::vector<std::u16string>{u"a.bmp"}) << "the converted file was opened by name";
    EXPECT_TRUE(fake().openFiles.empty());

    const struct {
        const char* what;
        // The faults hit different steps: a write that stops inside the PCX header leaves a
        // partial file to remove, while a failed rename leaves a complete one.
        std::function<void()> fault;
    } cases[] = {
        {"the write fails", [] { fake::Fake().faults.FailFromByte(fake::Op::kWriteFile, 10); }},
        {"the rename fails", [] { fake::Fake().faults.FailAlways(fake::Op::kReplaceFileName, true); }},
        {"no random bytes", [] { fake::Fake().faults.FailAlways(fake::Op::kRandomBytes, true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        OpenCapture();
        fake().files[u"a.bmp"].content = MakeBmp(layout, [](int, int) { return kBlack; });
        fake().files[u"a.bmp.pcx"].content = "the caller's older file";
        // Set only once both files are in place, so the call itself is the first to meet it.
        c.fault();
        EXPECT_EQ(LBL_BmpGraphicsDownload(TX("G"), TX("a.bmp"), 0), -2056);
        EXPECT_EQ(fake().files[u"a.bmp.pcx"].content, "the caller's older file");
        // The two are the BMP and the older PCX; a third would be a temporary file that the failed
        // call did not delete.
        EXPECT_EQ(fake().files.size(), 2u) << "a new file was left behind";
        EXPECT_TRUE(fake().openFiles.empty());
        EXPECT_TRUE(fake().writes.empty());
    }
}

}  // namespace
}  // namespace tavlen::test
