// The picture calls on the fake platform: scripted decoded pixels through
// the scaling, thresholds, dithering and turns, the sizes asked for, the
// library's own BMP reader, refusals and failed sends.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "fake/fake_answers.h"
#include "fake/fake_picture.h"
#include "support/bmp_files.h"
#include "support/wide.h"

namespace tavlen::test {
namespace {

using Pixel = std::function<std::uint32_t(std::uint32_t, std::uint32_t)>;  // 0xRRGGBBAA
using Kind = fake::WriteOutcome::Kind;

// A grey pixel v, v, v whose luminance is v.
std::uint32_t Grey(std::uint32_t v) { return v << 24 | v << 16 | v << 8 | 0xFF; }

// Dots as rows of '0' and '1'.
using Dots = std::vector<std::string>;

// The dots of a GW command: "GW<x>,<y>,<rowBytes>,<rows>" then the data.
// The data may begin with digits, so the row count is the prefix of the
// last field that leaves exactly rowBytes x rows bytes.
Dots DrawnDots(const std::string& sent, int width) {
    // Steps past the third comma, so that `at` is the first digit of the row count. In "GW0,0,2,2"
    // followed by data it points at the last 2.
    std::size_t at = sent.find(',', sent.find(',', sent.find(',') + 1) + 1) + 1;
    int fields[4] = {0, 0, (width + 7) / 8, -1};
    // Everything up to the second comma is taken as sent, so this compares the row byte count
    // alone with the one the width calls for. Width 10 needs (10 + 7) / 8 = 2.
    EXPECT_EQ(sent.substr(0, at),
              sent.substr(0, sent.find(',', sent.find(',') + 1) + 1) + std::to_string(fields[2]) + ",");
    // Each further digit makes the row count no smaller and the rest of the data one byte shorter,
    // so at most one prefix can fit. With 2 bytes a row, "2" followed by 4 bytes fits at once, as
    // 4 = 2 x 2, even if the data itself starts with a digit.
    for (std::size_t k = at, value = 0; k < sent.size() && sent[k] >= '0' && sent[k] <= '9'; ++k) {
        value = value * 10 + static_cast<std::size_t>(sent[k] - '0');
        if (sent.size() - (k + 1) == value * static_cast<std::size_t>(fields[2])) {
            fields[3] = static_cast<int>(value);
            at = k + 1;
            break;
        }
    }
    EXPECT_GE(fields[3], 0) << "no row count fits the data";
    // Without a row count the data cannot be split, so the caller gets no rows and its own size
    // check fails too.
    if (fields[3] < 0) return {};
    const int rowBytes = fields[2], rows = fields[3];
    Dots dots;
    // The second condition keeps the reads inside the string should the data be shorter than the
    // rows announced.
    for (int y = 0; y < rows && at + static_cast<std::size_t>((y + 1) * rowBytes) <= sent.size(); ++y) {
        std::string row;
        for (int x = 0; x < width; ++x) {
            // The leftmost dot is the highest bit of its byte: x = 3 is bit 4 of byte 0, and x = 9
            // is bit 6 of byte 1.
            const auto byte = static_cast<std::uint8_t>(sent[at + y * rowBytes + x / 8]);
            row += ((byte >> (7 - x % 8)) & 1) ? '1' : '0';
        }
        // Spare bits stay 0.
        if (width % 8 != 0) {
            // For width 10 the last byte carries 2 dots, and the mask (1 << 6) - 1 = 0x3F covers
            // the 6 bits left over.
            EXPECT_EQ(static_cast<std::uint8_t>(sent[at + y * rowBytes + rowBytes - 1]) & ((1u << (8 - width % 8)) - 1),
                      0u);
        }
        dots.push_back(row);
    }
    return dots;
}

// The reference scaling: each dot's grey is the mean of the luminance under
// its area, rounded half up. Pixel i covers [i/w, (i+1)/w) of the width and
// dot X covers [X/W, (X+1)/W); both are multiplied by w * W here so that the
// overlaps are whole numbers.
std::vector<std::vector<int>> ReferenceGreys(const std::vector<std::vector<int>>& lum, std::uint64_t W,
                                             std::uint64_t H) {
    // The picture must have at least one row, and its rows must be equally long, because the width
    // is read from the first.
    const std::uint64_t h = lum.size(), w = lum[0].size();
    auto overlap = [](std::uint64_t a0, std::uint64_t a1, std::uint64_t b0, std::uint64_t b1) -> std::uint64_t {
        // The values are unsigned, so hi - lo would wrap for ranges that do not meet; the test
        // before the subtraction turns that case into 0.
        const std::uint64_t lo = std::max(a0, b0), hi = std::min(a1, b1);
        return hi > lo ? hi - lo : 0;
    };
    std::vector<std::vector<int>> out(H, std::vector<int>(W));
    for (std::uint64_t Y = 0; Y < H; ++Y) {
        for (std::uint64_t X = 0; X < W; ++X) {
            std::uint64_t sum = 0;
            for (std::uint64_t j = 0; j < h; ++j) {
                // On the vertical axis the common unit is h * H: pixel row j covers [j * H, (j +
                // 1) * H) and dot row Y covers [Y * h, (Y + 1) * h).
                const std::uint64_t oy = overlap(j * H, (j + 1) * H, Y * h, (Y + 1) * h);
                // A pixel row that does not touch this dot row adds nothing, which spares the
                // inner loop; the strip of 10000 rows gains most from that.
                if (oy == 0) continue;
                for (std::uint64_t i = 0; i < w; ++i)
                    sum += lum[j][i] * oy * overlap(i * W, (i + 1) * W, X * w, (X + 1) * w);
            }
            // In the scaled units a dot is w wide and h high, so the weights of the pixels under
            // it add up to exactly w * h.
            const std::uint64_t area = w * h;
            // Adding half the divisor before the whole-number division rounds half up. Two pixels
            // 100 and 101 under one dot give sum 201 and area 2, so (402 + 2) / 4 = 101.
            out[Y][X] = static_cast<int>((2 * sum + area) / (2 * area));
        }
    }
    return out;
}

// Fixture for the picture tests. Script puts a file and its decoded pixels on the fake platform,
// and Draw sends that file through LBL_DrawImage and reads the dots back from the bytes sent. Draw
// needs an open port, so a test calls OpenCapture first.
class Picture : public CoreTest {
protected:
    // A picture file at `path` whose codec decodes `pixel`.
    void Script(const std::u16string& path, std::uint32_t w, std::uint32_t h, const Pixel& pixel) {
        // The content is not a BMP, so the pixels can come from the scripted codec alone.
        fake().files[path].content = "picture";
        // Scripting a path again replaces its size and pixels; other fields of the entry, such as
        // openStatus and failAtRow, keep what they had.
        fake::FakePicture& p = fake::Pictures().byPath[path];
        p.width = w;
        p.height = h;
        // Starting the product with a size_t keeps it from being worked out in 32 bits.
        p.rgba.resize(std::size_t{4} * w * h);
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint32_t v = pixel(x, y);
                char* q = p.rgba.data() + 4 * (std::size_t{y} * w + x);
                // The highest byte of 0xRRGGBBAA goes first, so the buffer holds red, green, blue,
                // alpha in that order.
                q[0] = static_cast<char>(v >> 24), q[1] = static_cast<char>(v >> 16);
                q[2] = static_cast<char>(v >> 8), q[3] = static_cast<char>(v);
            }
        }
    }
    // Draws `path` and returns its dots; `width` is the label width expected.
    Dots Draw(const char16_t* path, int width, std::int32_t wd, std::int32_t hd, std::int32_t rotation,
              std::int32_t mode) {
        // Earlier commands are dropped so that Sent() holds this one GW command, which is what
        // DrawnDots expects to parse.
        fake().writes.clear();
        const std::int32_t r =
            LBL_DrawImage(0, 0, reinterpret_cast<const tavlen_char16*>(path), wd, hd, rotation, mode);
        EXPECT_EQ(r, 0);
        // An ASSERT cannot be used in a function that returns a value, so a failed call is
        // recorded above and ends here with no rows.
        if (r != 0) return {};
        // The call must have closed the picture by the time it returns, not when the port closes.
        EXPECT_EQ(fake::Pictures().live, 0);
        return DrawnDots(Sent(), width);
    }
};

// The share of black dots, from 0 to 1. With no dots at all it is 0.0 / 0.0, a NaN, and the
// comparisons made with it then fail instead of passing by chance.
double Share(const Dots& dots) {
    std::size_t set = 0, all = 0;
    for (const std::string& row : dots) {
        // The comma makes both counts part of the loop body: `set` grows for a '1', `all` for
        // every dot.
        for (char c : row) set += c == '1', ++all;
    }
    return static_cast<double>(set) / static_cast<double>(all);
}

TEST_F(Picture, ScalingIsTheMeanOverEachDotsArea) {
    const struct {
        const char* what;
        std::uint32_t w, h;
        std::int32_t wd, hd;
        // In the strip case the width follows from the aspect: 1 x 100 / 10000 would round to 0
        // and is raised to 1.
        std::uint32_t W, H;  // the size that comes out
    } cases[] = {
        {"down", 10, 7, 3, 4, 3, 4},           {"up", 3, 2, 7, 5, 7, 5},
        {"same size", 5, 5, 0, 0, 5, 5},       {"down unevenly", 9, 9, 4, 7, 4, 7},
        {"one pixel up", 1, 1, 4, 3, 4, 3},    {"strip of 1 x 10000 to 1 x 100", 1, 10000, 0, 100, 1, 100},
        {"one row across", 17, 1, 5, 2, 5, 2},
    };
    OpenCapture();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<int>> lum(c.h, std::vector<int>(c.w));
        for (std::uint32_t y = 0; y < c.h; ++y) {
            // The x * y term makes rows differ by more than a constant, so a dot taken from the
            // wrong row or column is likely to change.
            for (std::uint32_t x = 0; x < c.w; ++x) lum[y][x] = static_cast<int>((x * 97 + y * 61 + x * y * 13) % 256);
        }
        Script(u"p.png", c.w, c.h, [&](std::uint32_t x, std::uint32_t y) { return Grey(lum[y][x]); });
        // The reference greys depend on the size alone, so they are worked out once and serve all
        // the thresholds.
        const auto greys = ReferenceGreys(lum, c.W, c.H);
        // The ends 1 and 255 single out pure black and pure white, and the pair 128 and 129 shows
        // whether a grey of exactly 128 falls on the right side.
        for (const int threshold : {1, 64, 128, 129, 200, 255}) {
            SCOPED_TRACE(threshold);
            const Dots dots = Draw(u"p.png", static_cast<int>(c.W), c.wd, c.hd, 0, threshold);
            // This has to stop the test, since the loops below index dots by the expected height.
            ASSERT_EQ(dots.size(), c.H);
            for (std::uint32_t y = 0; y < c.H; ++y) {
                for (std::uint32_t x = 0; x < c.W; ++x) {
                    // A dot is black when its grey is strictly below the threshold: grey 128 is
                    // white at threshold 128 and black at 129.
                    EXPECT_EQ(dots[y][x], greys[y][x] < threshold ? '1' : '0') << x << "," << y;
                }
            }
        }
    }
}

TEST_F(Picture, SizesOnTheLabelKeepTheAspectWhenOneSideIsZero) {
    const struct {
        const char* what;
        std::uint32_t w, h;
        // wd and hd are measured on the label, after the turn. For 20 x 10 at rotation 3 the
        // picture stands 10 x 20, so width 5 gives height 10.
        std::int32_t wd, hd, rotation;
        // The size that must come out. With one side given the other keeps the aspect: height 3
        // for 20 x 10 gives 20 x 3 / 10 = 6.
        int labelW, labelH;
    } cases[] = {
        {"both 0: the picture's size", 20, 10, 0, 0, 0, 20, 10},
        {"both 0, turned", 20, 10, 0, 0, 1, 10, 20},
        {"width given", 20, 10, 7, 0, 0, 7, 4},  // 3.5 rounds up
        {"height given", 20, 10, 0, 3, 0, 6, 3},
        {"width given, turned: the label width is the picture's height", 20, 10, 5, 0, 3, 5, 10},
        {"height given, half turn", 20, 10, 0, 40, 2, 80, 40},
        {"a side that would round to 0 is 1", 1, 1000, 0, 10, 0, 1, 10},
        {"both given: stretched", 20, 10, 4, 30, 0, 4, 30},
    };
    OpenCapture();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An all-black picture stays black at any scale, so only the size can go wrong here.
        Script(u"p.png", c.w, c.h, [](std::uint32_t, std::uint32_t) { return Grey(0); });
        const Dots dots = Draw(u"p.png", c.labelW, c.wd, c.hd, c.rotation, 128);
        ASSERT_EQ(static_cast<int>(dots.size()), c.labelH);
        // The row byte count settles the width only up to the next multiple of 8. A solid row
        // rules out a narrower result, and the spare-bit check in DrawnDots rules out a wider one:
        // 8 dots where 7 are due would set a spare bit.
        EXPECT_EQ(dots[0], std::string(c.labelW, '1'));
    }
}

TEST_F(Picture, DitheringAFlatHalfGreySetsAboutHalfTheDots) {
    OpenCapture();
    // Grey 128 is (255 - 128) / 255 = 0.498 black. The picture is drawn at its own size, so
    // scaling has no part in the share.
    Script(u"grey.png", 96, 96, [](std::uint32_t, std::uint32_t) { return Grey(128); });
    const struct {
        const char* what;
        std::int32_t mode;
    } modes[] = {{"Floyd-Steinberg", TAVLEN_IMAGE_FLOYD_STEINBERG},
                 {"Atkinson", TAVLEN_IMAGE_ATKINSON},
                 {"ordered", TAVLEN_IMAGE_ORDERED}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.what);
        const Dots dots = Draw(u"grey.png", 96, 0, 0, 0, m.mode);
        // The tolerance of 0.02 is about 184 of the 9216 dots; it leaves room for the losses at
        // the edges and for the steps of an ordered pattern.
        EXPECT_NEAR(Share(dots), 0.5, 0.02);
        // Black and white stay solid.
        Script(u"black.png", 16, 16, [](std::uint32_t, std::uint32_t) { return Grey(0); });
        Script(u"white.png", 16, 16, [](std::uint32_t, std::uint32_t) { return Grey(255); });
        // The comparison is exact: one stray dot in a solid area fails it.
        EXPECT_EQ(Share(Draw(u"black.png", 16, 0, 0, 0, m.mode)), 1.0);
        EXPECT_EQ(Share(Draw(u"white.png", 16, 0, 0, 0, m.mode)), 0.0);
    }
    // A ramp: darker columns get more dots, whichever mode.
    Script(u"ramp.png", 256, 64, [](std::uint32_t x, std::uint32_t) { return Grey(x); });
    // The grey of a column is its number, so the left half averages 63.5 and the right half 191.5.
    for (const auto& m : modes) {
        SCOPED_TRACE(m.what);
        const Dots dots = Draw(u"ramp.png", 256, 0, 0, 0, m.mode);
        Dots left, right;
        // Cuts each row at column 128, so both halves keep all 64 rows.
        for (const std::string& row : dots) left.push_back(row.substr(0, 128)), right.push_back(row.substr(128));
        // The halves should differ by about 0.5; the lower bound of 0.4 has to hold for Atkinson
        // as well, which skips the closer checks below.
        EXPECT_GT(Share(left), Share(right) + 0.4);
        // Atkinson passes on only 3/4 of the error, by design, so its
        // shadows and highlights come out stronger than the mean.
        if (m.mode != TAVLEN_IMAGE_ATKINSON) {
            // The expected share is 1 - 63.5 / 255 = 0.751 on the left and 1 - 191.5 / 255 = 0.249
            // on the right.
            EXPECT_NEAR(Share(left), 0.75, 0.03);
            EXPECT_NEAR(Share(right), 0.25, 0.03);
        }
    }
}

TEST_F(Picture, AutomaticThresholdSeparatesTwoTones) {
    OpenCapture();
    // Four of the eleven remainders are dark, so the two tones cover unequal areas and a threshold
    // that merely halves the dots would not pass.
    const auto pattern = [](std::uint32_t x, std::uint32_t y) { return (x * 7 + y * 3) % 11 < 4; };
    const struct {
        const char* what;
        // A fixed threshold of 128 would leave the light pair all white and the dark pair all
        // black. For 100 and 101 the single threshold that works is 101, since a dot is black when
        // its grey is below it.
        std::uint32_t dark, light;
    } tones[] = {{"both light", 150, 220}, {"both dark", 20, 60}, {"adjacent greys", 100, 101}};
    for (const auto& t : tones) {
        SCOPED_TRACE(t.what);
        Script(u"two.png", 30, 20,
               [&](std::uint32_t x, std::uint32_t y) { return Grey(pattern(x, y) ? t.dark : t.light); });
        const Dots dots = Draw(u"two.png", 30, 0, 0, 0, TAVLEN_IMAGE_OTSU);
        // Stops before the loops index rows that did not arrive.
        ASSERT_EQ(dots.size(), 20u);
        for (std::uint32_t y = 0; y < 20; ++y) {
            for (std::uint32_t x = 0; x < 30; ++x) EXPECT_EQ(dots[y][x] == '1', pattern(x, y)) << x << "," << y;
        }
        // The picture is read twice, and closed each time.
        EXPECT_EQ(fake::Pictures().live, 0);
    }
}

TEST_F(Picture, TransparentPixelsAreWhite) {
    OpenCapture();
    // Black at alpha 0, 64, 128, 255: luminance 255, 191, 127, 0.
    Script(u"a.png", 4, 1, [](std::uint32_t x, std::uint32_t) {
        // Red, green and blue stay 0, and only the alpha byte changes. Laid over white, black at
        // alpha 64 becomes 255 - 64 = 191.
        return std::uint32_t{x == 0 ? 0u : x == 1 ? 64u : x == 2 ? 128u : 255u};
    });
    // Luminance 127 is just below 128, so the third pixel is black; at threshold 127 it is no
    // longer below and turns white.
    EXPECT_EQ(Draw(u"a.png", 4, 0, 0, 0, 128), Dots{"0011"});
    EXPECT_EQ(Draw(u"a.png", 4, 0, 0, 0, 127), Dots{"0001"});
    // 191 is below 192, so the second pixel joins in. The fully transparent one stays white at
    // 255.
    EXPECT_EQ(Draw(u"a.png", 4, 0, 0, 0, 192), Dots{"0111"});
}

// The turns follow the BMP conversion's: the same 24-bit BMP through both.
TEST_F(Picture, TurnsAgreeWithTheBmpConversion) {
    BmpLayout layout;
    // Neither 11 nor 5 is a multiple of 8, so spare bits occur in the rows at every turn, and the
    // unequal sides show a quarter turn in the size.
    layout.width = 11;
    layout.height = 5;
    layout.colourCount = 0;
    // The pattern changes under a half turn: (3, 0) is dark, as 9 % 7 = 2, while the opposite
    // pixel (7, 4) is light, as 61 % 7 = 5. Two turns that are 180 degrees apart therefore cannot
    // be mistaken for each other.
    const auto dark = [](int x, int y) { return (x * x + 3 * y) % 7 < 3 || (x == 10 && y == 0); };
    const std::string bmp = MakeBmp(layout, [&](int x, int y) {
        return dark(x, y) ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
    });
    OpenCapture();
    for (std::int32_t rotation = 0; rotation <= 3; ++rotation) {
        SCOPED_TRACE(rotation);
        fake().files[u"t.bmp"].content = bmp;
        // The conversion turns the picture and stores the result under the input's name with
        // ".pcx" added, where the next line picks it up.
        ASSERT_EQ(LBL_BmpGraphicsDownload(TX("G"), TX("t.bmp"), static_cast<std::uint32_t>(rotation)), 0);
        const PcxImage pcx = ReadPcx(fake().files[u"t.bmp.pcx"].content);
        ASSERT_TRUE(pcx.ok);
        // No codec is scripted for t.bmp, so the library's own BMP reader supplies the pixels. The
        // turned PCX gives the width to expect, which for rotations 1 and 3 is the picture's
        // height.
        const Dots dots = Draw(u"t.bmp", pcx.width, 0, 0, rotation, 128);
        ASSERT_EQ(static_cast<int>(dots.size()), pcx.height);
        for (int y = 0; y < pcx.height; ++y) {
            for (int x = 0; x < pcx.width; ++x) EXPECT_EQ(dots[y][x] == '1', pcx.Dark(x, y)) << x << "," << y;
        }
    }
}

TEST_F(Picture, BothCallsSendTheBinaryGraphicsCommands) {
    OpenCapture();
    // 10 x 2: the top row dark from x = 3, the bottom row at x = 9 only.
    Script(u"p.png", 10, 2,
           [](std::uint32_t x, std::uint32_t y) { return Grey((y == 0 ? x >= 3 : x == 9) ? 0 : 255); });
    // Sets an error code beforehand, so the check below can tell that two successful calls leave
    // the stored code alone.
    StoreEarlierCode();
    EXPECT_EQ(LBL_DrawImage(-3, 40, TX("p.png"), 0, 0, 0, 128), 0);
    EXPECT_EQ(LBL_ImageDownload(TX("LOGO"), TX("p.png"), 0, 0, 0, 128), 0);
    EXPECT_EQ(LBL_GetErrState(), kEarlierCode);
    // Ten dots take 2 bytes a row. Dots 3 to 9 are 00011111 11000000 = 1F C0, and dot 9 alone is
    // 00 40. The length is given because the data holds a zero byte.
    const std::string bits("\x1F\xC0\x00\x40", 4);
    // Both commands end in "2,2", the bytes a row and the rows, followed directly by the same
    // bitmap. The download first sends BK with the same name on a line of its own, then GD.
    EXPECT_EQ(Sent(), "GW-3,40,2,2" + bits + "BK\"LOGO\"\r\nGD\"LOGO\"2,2," + bits);
    // The bitmap goes out in one piece after its header.
    ASSERT_EQ(fake().writes.size(), 5u);
    // The five writes are the GW header, its bitmap, the BK line, the GD header and its bitmap, so
    // index 1 is the first bitmap.
    EXPECT_EQ(fake().writes[1].bytes, bits);
}

TEST_F(Picture, LargePicturesAreReadInBands) {
    OpenCapture();
    // Decoded, this is 3000 x 700 x 4 = 8400000 bytes, several times the limit of a band.
    Script(u"big.png", 3000, 700, [](std::uint32_t x, std::uint32_t y) { return Grey((x + y) % 256); });
    // The mode matters for the row count below: error diffusion goes through the picture once,
    // whereas the automatic threshold reads it twice.
    Draw(u"big.png", 300, 300, 0, 0, TAVLEN_IMAGE_FLOYD_STEINBERG);
    const auto& bands = fake::Pictures().bands;
    ASSERT_GT(bands.size(), 1u);
    std::uint64_t rows = 0;
    for (const std::uint32_t b : bands) {
        // One row is 12000 bytes, so a band of 1 MiB holds at most 87 rows. The product is taken
        // in 64 bits so that a huge band cannot wrap to a small number.
        EXPECT_LE(std::uint64_t{b} * 4 * 3000, 1u << 20);
        rows += b;
    }
    // The bands together cover each row once, with none skipped or read again.
    EXPECT_EQ(rows, 700u);
}

// One refused call for the table-driven tests: setUp changes the fake platform, call makes the
// call, and code is both its return value and the error state expected after it. Both steps are
// stored as functions because they must run after the core is reset and the port opened.
struct Refusal {
    const char* what;
    std::function<void(fake::FakePlatform&)> setUp;
    std::function<int32_t()> call;
    int32_t code;
    // How LBL_GetLastErrorDetail ends: the argument refused and why, or the
    // file; empty: the meaning alone.
    std::string note = {};
};

// Fetches the text of the last error through the C interface; the buffer size is passed along, and
// the result is read as a zero-terminated string.
std::string LastDetail() {
    char line[1024];
    LBL_GetLastErrorDetail(line, sizeof line);
    return line;
}

TEST_F(Picture, RefusalsSendNothingAndLeaveNothingOpen) {
    using Status = platform::PictureOpenResult::Status;
    // Returns a function that makes the call later, not the result. It captures by value because
    // these parameters are gone when the returned function runs. The defaults are valid, so a case
    // spells out just the argument it gets wrong.
    const auto draw = [](const char16_t* path, std::int32_t wd = 0, std::int32_t hd = 0, std::int32_t rotation = 0,
                         std::int32_t mode = 128) {
        return
            [=] { return LBL_DrawImage(0, 0, reinterpret_cast<const tavlen_char16*>(path), wd, hd, rotation, mode); };
    };
    // The same for the download, with valid size, rotation and mode, so that the name or the path
    // decides the outcome.
    const auto store = [](const tavlen_char16* name, const char16_t* path) {
        return [=] { return LBL_ImageDownload(name, reinterpret_cast<const tavlen_char16*>(path), 0, 0, 0, 128); };
    };
    const auto none = [](fake::FakePlatform&) {};
    // Unless a case changes it, p.png is 30 x 20. That is how height 50000 leads to a refusal: the
    // width would be 50000 x 30 / 20 = 75000, above 65535.
    const Refusal cases[] = {
        {"null path", none, draw(nullptr), -4202, "path: null"},
        {"null name", none, store(nullptr, u"p.png"), -4202, "graphicName: null"},
        {"empty name", none, store(TX(""), u"p.png"), -4203},
        {"name of 17 bytes", none, store(TX("ABCDEFGHIJKLMNOPQ"), u"p.png"), -4203},
        {"negative width", none, draw(u"p.png", -1), -4209, "widthDots: -1 is negative"},
        {"negative height", none, draw(u"p.png", 0, -5), -4209, "heightDots: -5 is negative"},
        {"rotation 4", none, draw(u"p.png", 0, 0, 4), -4210, "rotation: 4 is not 0 to 3"},
        {"rotation -1", none, draw(u"p.png", 0, 0, -1), -4210, "rotation: -1 is not 0 to 3"},
        {"mode 256", none, draw(u"p.png", 0, 0, 0, 256), -4211, "mode: 256 is not -3 to 255"},
        {"mode -4", none, draw(u"p.png", 0, 0, 0, -4), -4211, "mode: -4 is not -3 to 255"},
        {"missing file", none, draw(u"missing.png"), -4204, "path: 'missing.png': fake error 2"},
        {"not a regular file",
         [](fake::FakePlatform& f) { f.files[u"fifo.png"].kind = platform::FileAccess::Kind::kFifo; },
         draw(u"fifo.png"), -4204, "path: 'fifo.png': not a regular file"},
        {"no codec and not a BMP", [](fake::FakePlatform& f) { f.files[u"notes.png"].content = "some text\n"; },
         draw(u"notes.png"), -4205, "path: 'notes.png'"},
        {"header the codec cannot read",
         [](fake::FakePlatform&) { fake::Pictures().byPath[u"p.png"].openStatus = Status::kDamaged; }, draw(u"p.png"),
         -4206, "path: 'p.png'"},
        {"pixels damaged part-way", [](fake::FakePlatform&) { fake::Pictures().byPath[u"p.png"].failAtRow = 5; },
         draw(u"p.png"), -4206, "path: 'p.png'"},
        {"no memory in the codec",
         [](fake::FakePlatform&) {
             // The codec fails at the first row, with lack of memory as the reason in place of
             // damage, and the code must follow: -4212 and not -4206.
             fake::Pictures().byPath[u"p.png"].failAtRow = 0;
             fake::Pictures().byPath[u"p.png"].failure = platform::PictureRead::kNoMemory;
         },
         draw(u"p.png"), -4212},
        {"100000 x 100000",
         [](fake::FakePlatform&) {
             // Only the reported size grows; the pixels behind it remain those of 30 x 20. That is
             // enough because the call has to refuse before it reads a row.
             fake::Pictures().byPath[u"p.png"].width = 100000;
             fake::Pictures().byPath[u"p.png"].height = 100000;
         },
         draw(u"p.png"), -4207, "path: 'p.png'"},
        {"10001 x 10000, one pixel past the limit",
         [](fake::FakePlatform&) {
             fake::Pictures().byPath[u"p.png"].width = 10001;
             fake::Pictures().byPath[u"p.png"].height = 10000;
         },
         draw(u"p.png"), -4207, "path: 'p.png'"},
        {"result wider than 65535 dots", none, draw(u"p.png", 65536), -4208},
        {"aspect makes a side above 65535 dots", none, draw(u"p.png", 0, 50000), -4208},
        {"no memory for the result", [](fake::FakePlatform& f) { f.faults.FailNth(fake::Op::kAllocate, 2); },
         draw(u"p.png"), -4212},
        {"no memory for the band", [](fake::FakePlatform& f) { f.faults.FailNth(fake::Op::kAllocate, 4); },
         draw(u"p.png"), -4212},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        // A case may leave a damaged picture, an odd file or a pending fault behind, so each one
        // starts from a reset core.
        ResetCore();
        OpenCapture();
        // 30 x 20, dark; the download's name and path are valid unless a case
        // says otherwise.
        fake().files[u"p.png"].content = "picture";
        fake::FakePicture& p = fake::Pictures().byPath[u"p.png"];
        p.width = 30, p.height = 20, p.rgba.assign(30 * 20 * 4, '\0');
        // Taken before the call, so the limit on allocations further down counts what this case
        // used and not what opening the port took.
        const int allocationsBefore = fake().allocations;
        // Runs after the valid picture is in place, because several cases change single fields of
        // that entry.
        c.setUp(fake());
        EXPECT_EQ(c.call(), c.code);
        // The code has to be stored as well as returned, since the detail text below is built for
        // the last error.
        EXPECT_EQ(LBL_GetErrState(), c.code);
        // The detail names the one call that failed (not both picture calls),
        // its meaning there, and the argument or file.
        const std::string detail = LastDetail();
        // The name is read from the start of the text. If the text names anything else,
        // LBL_DrawImage is assumed and the full comparison below fails.
        const char* const call = detail.starts_with("LBL_ImageDownload: ") ? "LBL_ImageDownload" : "LBL_DrawImage";
        const codes::Meaning* meaning = codes::Find(call, c.code);
        // The meaning is dereferenced next, so a code without an entry for this call has to end
        // the test here.
        ASSERT_NE(meaning, nullptr);
        // The whole text is compared. For width -1 it is "LBL_DrawImage: -4209 ", the meaning,
        // then ": widthDots: -1 is negative"; without a note it ends at the meaning.
        EXPECT_EQ(detail, std::string(call) + ": " + std::to_string(c.code) + " " + meaning->text +
                              (c.note.empty() ? "" : ": " + c.note));
        EXPECT_TRUE(Sent().empty()) << Sent().size() << " bytes sent";
        // Holds for pictures that failed part-way as well: a codec opened before the failure must
        // be closed again.
        EXPECT_EQ(fake::Pictures().live, 0);
        EXPECT_TRUE(fake().openFiles.empty());
        if (c.code == -4207) {
            // Refused from the header alone: no pixels read, nothing taken
            // but the small records of the call.
            EXPECT_TRUE(fake::Pictures().bands.empty());
            // At most one allocation is allowed, so a buffer for the result or a band cannot have
            // been taken before the size was refused.
            EXPECT_LE(fake().allocations - allocationsBefore, 1);
        }
        ::ClosePort();
        // Checked after ClosePort, when neither the call nor the port may still hold memory.
        EXPECT_EQ(fake().liveAllocations, 0);
    }
}

TEST_F(Picture, NotOpenAndSendFailures) {
    fake().files[u"p.png"].content = "picture";
    fake::FakePicture& p = fake::Pictures().byPath[u"p.png"];
    // 9 x 3 gives 2 bytes a row and 6 bytes of bitmap, enough for a write to be cut short in the
    // middle.
    p.width = 9, p.height = 3, p.rgba.assign(9 * 3 * 4, '\0');
    // No port is open yet. The file is valid, so the code can come only from that, and each call
    // has its own.
    EXPECT_EQ(LBL_DrawImage(0, 0, TX("p.png"), 0, 0, 0, 128), -4200);
    EXPECT_EQ(LBL_ImageDownload(TX("G"), TX("p.png"), 0, 0, 0, 128), -4201);
    EXPECT_EQ(LBL_GetErrState(), -4201);
    const struct {
        const char* what;
        // One outcome for each write, in order. The download writes BK, the GD header and the
        // data, so two full writes before a partial one make the data fail.
        std::vector<fake::WriteOutcome> outcomes;
        std::function<int32_t()> call;
        int32_t code;
    } cases[] = {
        {"GW header", {{Kind::kPartial, 1}}, [] { return LBL_DrawImage(0, 0, TX("p.png"), 0, 0, 0, 128); }, -2069},
        {"GW data",
         {{Kind::kAll, 0}, {Kind::kPartial, 2}},
         [] { return LBL_DrawImage(0, 0, TX("p.png"), 0, 0, 0, 128); },
         -2070},
        {"BK", {{Kind::kPartial, 0}}, [] { return LBL_ImageDownload(TX("G"), TX("p.png"), 0, 0, 0, 128); }, -2063},
        {"GD data",
         {{Kind::kAll, 0}, {Kind::kAll, 0}, {Kind::kPartial, 1}},
         [] { return LBL_ImageDownload(TX("G"), TX("p.png"), 0, 0, 0, 128); },
         -2065},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenCapture();
        // Queued after the port is open, so that the first outcome applies to the first write of
        // the call under test.
        for (const auto& o : c.outcomes) fake().outcomes.push_back(o);
        EXPECT_EQ(c.call(), c.code);
        EXPECT_EQ(LBL_GetErrState(), c.code);
        // A failed send must not leave the picture open either.
        EXPECT_EQ(fake::Pictures().live, 0);
        ::ClosePort();
    }
}

// BMP files go to the library's own reader when no codec takes them.
std::string Bmp(std::uint32_t infoSize, std::int32_t width, std::int32_t height, std::uint32_t bits,
                std::uint32_t compression, const std::string& extra, const std::string& rows) {
    // The 14-byte file header and the info header start as zeros, so any field not set below, such
    // as the colour count at offset 46, reads as 0 until a test patches it.
    std::string f(14 + infoSize, '\0');
    f[0] = 'B', f[1] = 'M';
    // The offset of the pixel data counts `extra`, which holds the palette or the colour masks
    // between header and rows.
    Put32(f, 10, static_cast<std::uint32_t>(14 + infoSize + extra.size()));
    Put32(f, 14, infoSize);
    // The 12-byte core header has 16-bit sizes at other offsets and no compression field, so
    // `compression` is ignored for it.
    if (infoSize == 12) {
        Put16(f, 18, static_cast<std::uint32_t>(width));
        Put16(f, 20, static_cast<std::uint32_t>(height));
        Put16(f, 22, 1);
        Put16(f, 24, bits);
    } else {
        Put32(f, 18, static_cast<std::uint32_t>(width));
        // A negative height keeps its two's complement bits through the cast, which is how a BMP
        // says that its rows run top-down.
        Put32(f, 22, static_cast<std::uint32_t>(height));
        Put16(f, 26, 1);
        Put16(f, 28, bits);
        Put32(f, 30, compression);
    }
    return f + extra + rows;
}

TEST_F(Picture, OwnBmpReaderTakesEveryDepth) {
    // Palette entries are blue, green, red and a zero byte: white, black, then grey 128. At
    // threshold 128 that grey counts as white, since it is not below it.
    const std::string bgr0Palette = std::string("\xFF\xFF\xFF\x00\x00\x00\x00\x00\x80\x80\x80\x00", 12);
    const struct {
        const char* what;
        std::string file;
        // Rows from the top, whatever the order in the file. In the core header case the bytes 7F
        // 00 are the indices 0, seven 1s and 0, and entry 0 is black, hence 100000001.
        Dots dots;  // threshold 128
    } cases[] = {
        // 4 bits, bottom-up: indices 0 white, 1 black, 2 grey 128; 3 is past
        // the three-entry palette (its count at offset 46) and is black.
        {"4 bits, palette of 3",
         [&] {
             // The first row in the file is the bottom one: 01 23 holds the indices 0, 1, 2, 3 and
             // gives 0101. The second, 10 00, gives the top row 1000. Each row is padded to 4
             // bytes.
             std::string f = Bmp(40, 4, 2, 4, 0, bgr0Palette, std::string("\x01\x23\x00\x00\x10\x00\x00\x00", 8));
             Put32(f, 46, 3);
             return f;
         }(),
         {"1000", "0101"}},
        {"8 bits, top-down",
         Bmp(40, 3, -2, 8, 0, bgr0Palette + std::string(1012, '\0'),
             std::string("\x01\x00\x02\x00\x02\x01\x01\x00", 8)),
         {"100", "011"}},
        {"16 bits 555", Bmp(40, 2, 1, 16, 0, "", std::string("\x00\x00\xFF\x7F", 4)), {"10"}},
        {"16 bits 565 fields",
         Bmp(40, 2, 1, 16, 3, std::string("\x00\xF8\x00\x00\xE0\x07\x00\x00\x1F\x00\x00\x00", 12),
             std::string("\xFF\xFF\x1F\x00", 4)),
         {"01"}},
        {"32 bits: the fourth byte is not alpha",
         Bmp(40, 2, 1, 32, 0, "", std::string("\x00\x00\x00\x00\xFF\xFF\xFF\x00", 8)),
         {"10"}},
        {"32 bits with an alpha mask: transparent black is white",
         Bmp(56, 2, 1, 32, 3, "", std::string("\x00\x00\x00\x00\x00\x00\x00\xFF", 8)),
         {"01"}},
        {"core header, 1 bit",
         Bmp(12, 9, 1, 1, 0, std::string("\x00\x00\x00\xFF\xFF\xFF", 6), std::string("\x7F\x00\x00\x00", 4)),
         {"100000001"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        OpenCapture();
        // The table is const, so the masks are patched into a copy.
        std::string file = c.file;
        // The case is picked by the words in its title, so renaming it would leave its masks at 0.
        if (std::string(c.what).find("alpha mask") != std::string::npos) {
            // Masks of a 56-byte header: red, green, blue, alpha.
            Put32(file, 54, 0x00FF0000), Put32(file, 58, 0x0000FF00), Put32(file, 62, 0x000000FF);
            // Alpha sits in the highest byte. The first pixel is then black at alpha 0, which
            // draws as white, and the second is solid black.
            Put32(file, 66, 0xFF000000);
        }
        fake().files[u"b.bmp"].content = file;
        // The expected width comes from the first row of the case; the size arguments are 0, so
        // the picture keeps its own.
        const Dots dots = Draw(u"b.bmp", static_cast<int>(c.dots[0].size()), 0, 0, 0, 128);
        EXPECT_EQ(dots, c.dots);
    }
}

TEST_F(Picture, OwnBmpReaderRefusals) {
    // Two pixels at 24 bits take 6 bytes, padded to 8, so this is exactly one row of a 2 x 2
    // picture. A file with a single copy of it lacks the other row.
    const std::string row(8, '\0');
    const struct {
        // The codes tell two things apart: -4205 for a format the reader does not take, and -4206
        // for a BMP whose contents are cut short or make no sense.
        const char* what;
        std::string file;
        // The 100000 x 100000 file also lacks nearly all its rows, yet the size is what gets
        // reported, so it is tested first.
        int32_t code;
    } cases[] = {
        {"run-length encoded", Bmp(40, 2, 2, 8, 1, std::string(1024, '\0'), row), -4205},
        {"bits per pixel 2", Bmp(40, 2, 2, 2, 0, std::string(16, '\0'), row), -4205},
        {"rows missing", Bmp(40, 2, 2, 24, 0, "", row), -4206},
        {"palette cut short", Bmp(40, 2, 2, 8, 0, std::string(100, '\0'), ""), -4206},
        {"zero width", Bmp(40, 0, 2, 24, 0, "", row + row), -4206},
        {"100000 x 100000", Bmp(40, 100000, 100000, 24, 0, "", row), -4207},
        {"header cut short", std::string("BM\x00\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00", 18),
         -4206},
        {"two bytes", "BM", -4205},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        OpenCapture();
        // No codec is scripted for this name, which leaves the file to the library's own reader.
        fake().files[u"b.bmp"].content = c.file;
        EXPECT_EQ(LBL_DrawImage(0, 0, TX("b.bmp"), 0, 0, 0, 128), c.code);
        EXPECT_EQ(Sent(), "");
        EXPECT_TRUE(fake().openFiles.empty());
        ::ClosePort();
        // A reader that gives up part-way must also have released its buffers.
        EXPECT_EQ(fake().liveAllocations, 0);
    }
}

// ---- Pictures in memory: LBL_DrawPixels and LBL_PixelsDownload.

// `pixel` (0xRRGGBBAA) as `format` bytes a pixel, each row `stride` bytes.
// The bytes past a row's pixels are 0, black, so a reader that strays into
// them shows in the dots.
std::vector<std::uint8_t> Rows(std::uint32_t w, std::uint32_t h, std::int32_t format, std::size_t stride,
                               const Pixel& pixel) {
    std::vector<std::uint8_t> rows(stride * h, 0);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t v = pixel(x, y);
            // The format constant is used as the number of bytes a pixel, 1, 3 or 4, and x steps
            // by it; y steps by the stride, padding included.
            std::uint8_t* q = rows.data() + stride * y + static_cast<std::size_t>(format) * x;
            // The one-byte format keeps the red byte alone, so it stands for the same picture only
            // if the pixel function returns greys.
            q[0] = static_cast<std::uint8_t>(v >> 24);
            // Both assignments hang on this test, joined by the comma; the grey format must write
            // neither, as the next byte belongs to its neighbour.
            if (format >= 3) q[1] = static_cast<std::uint8_t>(v >> 16), q[2] = static_cast<std::uint8_t>(v >> 8);
            if (format == 4) q[3] = static_cast<std::uint8_t>(v);
        }
    }
    return rows;
}

// The same pixels from memory and from a file give the same bytes, for
// every format, size, turn and mode; the rows carry padding.
TEST_F(Picture, PixelsInMemoryGiveTheBytesOfTheSamePictureFile) {
    // The width is no multiple of 8 or 4, so the rows end within a byte of dots.
    const std::uint32_t w = 37, h = 23;
    const struct {
        const char* what;
        std::int32_t format;
        Pixel pixel;
    } formats[] = {
        {"grey", TAVLEN_PIXELS_GREY,
         [](std::uint32_t x, std::uint32_t y) { return Grey((x * 29 + y * 41 + x * y) % 256); }},
        {"RGB", TAVLEN_PIXELS_RGB,
         [](std::uint32_t x, std::uint32_t y) {
             return ((x * 53) % 256) << 24 | ((y * 71 + x) % 256) << 16 | ((x * y * 7) % 256) << 8 | 0xFFu;
         }},
        {"RGBA", TAVLEN_PIXELS_RGBA,
         [](std::uint32_t x, std::uint32_t y) {
             // Alpha varies from pixel to pixel here, so the blend with white has to agree between
             // the two ways in; the RGB pixels above are solid.
             return ((x * 53) % 256) << 24 | ((y * 71 + x) % 256) << 16 | ((x * y * 7) % 256) << 8 |
                    ((x * 17 + y * 90) % 256);
         }},
    };
    const struct {
        // The requests run through all four rotations and the different kinds of mode, mixing
        // sizes that shrink, grow and stretch the picture.
        std::int32_t wd, hd, rotation, mode;
    } requests[] = {
        {0, 0, 0, 128},
        {7, 0, 1, TAVLEN_IMAGE_OTSU},
        {0, 33, 2, TAVLEN_IMAGE_FLOYD_STEINBERG},
        {40, 25, 3, TAVLEN_IMAGE_ATKINSON},
        {13, 0, 0, TAVLEN_IMAGE_ORDERED},
        {90, 0, 0, 200},
    };
    OpenCapture();
    for (const auto& f : formats) {
        SCOPED_TRACE(f.what);
        Script(u"p.png", w, h, f.pixel);
        // Five bytes of padding follow each row: for RGB the stride is 37 x 3 + 5 = 116.
        const std::size_t stride = w * static_cast<std::uint32_t>(f.format) + 5;
        const std::vector<std::uint8_t> rows = Rows(w, h, f.format, stride, f.pixel);
        for (const auto& q : requests) {
            SCOPED_TRACE(testing::Message() << q.wd << "x" << q.hd << " turn " << q.rotation << " mode " << q.mode);
            fake().writes.clear();
            // Both file calls run before the bytes are taken, so fromFile holds the GW command
            // followed by BK and GD, and the calls from memory must repeat that sequence.
            ASSERT_EQ(LBL_DrawImage(4, 5, TX("p.png"), q.wd, q.hd, q.rotation, q.mode), 0);
            ASSERT_EQ(LBL_ImageDownload(TX("G"), TX("p.png"), q.wd, q.hd, q.rotation, q.mode), 0);
            const std::string fromFile = Sent();
            fake().writes.clear();
            ASSERT_EQ(LBL_DrawPixels(4, 5, rows.data(), w, h, static_cast<std::int32_t>(stride), f.format, q.wd, q.hd,
                                     q.rotation, q.mode),
                      0);
            ASSERT_EQ(LBL_PixelsDownload(TX("G"), rows.data(), w, h, static_cast<std::int32_t>(stride), f.format, q.wd,
                                         q.hd, q.rotation, q.mode),
                      0);
            EXPECT_EQ(Sent(), fromFile);
        }
    }
}

TEST_F(Picture, GreyPixelsAndTheirColoursGiveTheSameDots) {
    OpenCapture();
    // 10 x 2: the top row dark from x = 3, the bottom row at x = 9 only;
    // the dark greys differ, all below 128, the light ones all above.
    const Pixel pixel = [](std::uint32_t x, std::uint32_t y) {
        // Dark dots run from 30 to 90 and light ones from 130 to 226, so threshold 128 parts them
        // and no value leaves the range of a byte.
        return Grey((y == 0 ? x >= 3 : x == 9) ? 10 * x : 130 + 12 * x);
    };
    const std::string bits("\x1F\xC0\x00\x40", 4);
    StoreEarlierCode();
    for (const std::int32_t format : {TAVLEN_PIXELS_GREY, TAVLEN_PIXELS_RGB, TAVLEN_PIXELS_RGBA}) {
        SCOPED_TRACE(format);
        // The stride is exactly one row of pixels, so this covers rows without padding.
        const std::vector<std::uint8_t> rows = Rows(10, 2, format, 10 * static_cast<std::size_t>(format), pixel);
        fake().writes.clear();
        EXPECT_EQ(LBL_DrawPixels(-3, 40, rows.data(), 10, 2, 10 * format, format, 0, 0, 0, 128), 0);
        EXPECT_EQ(LBL_PixelsDownload(TX("LOGO"), rows.data(), 10, 2, 10 * format, format, 0, 0, 0, 128), 0);
        EXPECT_EQ(Sent(), "GW-3,40,2,2" + bits + "BK\"LOGO\"\r\nGD\"LOGO\"2,2," + bits);
    }
    // Checked after all the formats: none of the six successful calls may touch the stored code.
    EXPECT_EQ(LBL_GetErrState(), kEarlierCode);
}

TEST_F(Picture, PixelsAreReadWhereTheyAreNotCopiedWhole) {
    OpenCapture();
    // The grey picture takes 2100000 bytes and the RGB one 6300000, both above the 1 MiB that a
    // band may use, so a full copy of either would show.
    const std::uint32_t w = 3000, h = 700;
    for (const std::int32_t format : {TAVLEN_PIXELS_GREY, TAVLEN_PIXELS_RGB}) {
        SCOPED_TRACE(format);
        const std::vector<std::uint8_t> rows =
            Rows(w, h, format, w * static_cast<std::size_t>(format),
                 [](std::uint32_t x, std::uint32_t y) { return Grey((x + y) % 256); });
        // Reset for each format, so that the largest allocation measured belongs to the call that
        // follows.
        fake().largestAllocation = 0;
        ASSERT_EQ(LBL_DrawPixels(0, 0, rows.data(), w, h, static_cast<std::int32_t>(w) * format, format, 300, 0, 0,
                                 TAVLEN_IMAGE_FLOYD_STEINBERG),
                  0);
        // RGB is widened in bands of at most 1 MiB; grey rows are not copied.
        EXPECT_LE(fake().largestAllocation, format == TAVLEN_PIXELS_GREY ? w * 16 : std::size_t{1} << 20);
    }
}

TEST_F(Picture, PixelRefusalsSendNothing) {
    // 64 bytes are enough for 4 x 4 at 4 bytes a pixel. The cases that claim larger pictures, such
    // as 10001 x 10000, rely on being refused before a pixel is read.
    static const std::uint8_t px[64] = {};
    const auto draw = [](const std::uint8_t* p, std::int32_t w, std::int32_t h, std::int32_t stride,
                         std::int32_t format, std::int32_t wd = 0, std::int32_t hd = 0, std::int32_t rotation = 0,
                         std::int32_t mode = 128) {
        return [=] { return LBL_DrawPixels(0, 0, p, w, h, stride, format, wd, hd, rotation, mode); };
    };
    const auto store = [](const tavlen_char16* name, const std::uint8_t* p, std::int32_t format) {
        // The picture is 4 x 4 with a stride that fits the format, so only the name, the pointer
        // or the format can be wrong.
        return [=] { return LBL_PixelsDownload(name, p, 4, 4, 4 * format, format, 0, 0, 0, 128); };
    };
    const auto none = [](fake::FakePlatform&) {};
    // Some cases are wrong in two ways to fix the order of the tests: a long name with null pixels
    // reports the name, and width -1 with format 9 reports the width. The stride of 11 is short
    // because four RGB pixels need 12.
    const Refusal cases[] = {
        {"null pixels", none, draw(nullptr, 4, 4, 4, 1), -4202},
        {"null pixels, stored", none, store(TX("G"), nullptr, 1), -4202},
        {"null name", none, store(nullptr, px, 1), -4202},
        {"name of 17 bytes, tested before the pixels", none, store(TX("ABCDEFGHIJKLMNOPQ"), nullptr, 1), -4203},
        {"format 0", none, draw(px, 4, 4, 4, 0), -4214},
        {"format 2 (grey and alpha is not taken)", none, draw(px, 4, 4, 8, 2), -4214},
        {"format 5", none, store(TX("G"), px, 5), -4214},
        {"width 0", none, draw(px, 0, 4, 4, 1), -4213},
        {"negative height", none, draw(px, 4, -1, 4, 1), -4213},
        {"stride one byte short of an RGB row", none, draw(px, 4, 4, 11, 3), -4213},
        {"negative stride", none, draw(px, 4, 4, -4, 1), -4213},
        {"65536 pixels wide", none, draw(px, 65536, 1, 65536, 1), -4207},
        {"10001 x 10000, one pixel past the limit", none, draw(px, 10001, 10000, 10001, 1), -4207},
        {"negative width in dots", none, draw(px, 4, 4, 4, 1, -1), -4209},
        {"rotation 4", none, draw(px, 4, 4, 4, 1, 0, 0, 4), -4210},
        {"mode -4", none, draw(px, 4, 4, 4, 1, 0, 0, 0, -4), -4211},
        {"the size is tested before the format", none, draw(px, 4, 4, 4, 9, -1), -4209},
        {"result wider than 65535 dots", none, draw(px, 4, 4, 4, 1, 65536), -4208},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        OpenCapture();
        // Does nothing for these cases, which all use `none`; the call is there because they share
        // the Refusal type.
        c.setUp(fake());
        EXPECT_EQ(c.call(), c.code);
        EXPECT_EQ(LBL_GetErrState(), c.code);
        EXPECT_TRUE(Sent().empty()) << Sent().size() << " bytes sent";
        ::ClosePort();
        EXPECT_EQ(fake().liveAllocations, 0);
    }
    // Whichever allocation fails, the call reports no memory and sends
    // nothing; the first run whose allocations all succeed sends the label.
    for (const std::int32_t format : {TAVLEN_PIXELS_GREY, TAVLEN_PIXELS_RGB}) {
        SCOPED_TRACE(format);
        bool sent = false;
        // Each round fails a later allocation, first the 1st, then the 2nd, until the call needs
        // fewer than n. The limit of 40 keeps the loop from running on if that never happens.
        for (int n = 1; n < 40 && !sent; ++n) {
            ResetCore();
            OpenCapture();
            // The fault counter already includes the allocations made while opening the port, so n
            // is added to it to aim at this call's own.
            const int before = fake().faults.Calls(fake::Op::kAllocate);
            fake().faults.FailNth(fake::Op::kAllocate, before + n);
            const std::int32_t r =
                LBL_DrawPixels(0, 0, px, 4, 4, 4 * format, format, 3, 0, 0, TAVLEN_IMAGE_FLOYD_STEINBERG);
            // The count stayed short of the one set to fail, so the fault was not reached and the
            // call must have succeeded.
            if (fake().faults.Calls(fake::Op::kAllocate) < before + n) {
                EXPECT_EQ(r, 0);
                EXPECT_FALSE(Sent().empty());
                sent = true;
            } else {
                // The failed allocation must surface as the code for no memory, whichever step of
                // the call needed it.
                EXPECT_EQ(r, -4212) << "allocation " << n;
                EXPECT_TRUE(Sent().empty());
            }
            ::ClosePort();
            EXPECT_EQ(fake().liveAllocations, 0);
        }
        // Fails if the loop ran out before a call got through, which would mean the success path
        // was not tested.
        EXPECT_TRUE(sent);
    }
    ResetCore();
    // After the reset no port is open, and the calls report the same two codes as their
    // counterparts that read a file.
    EXPECT_EQ(LBL_DrawPixels(0, 0, px, 4, 4, 4, 1, 0, 0, 0, 128), -4200);
    EXPECT_EQ(LBL_PixelsDownload(TX("G"), px, 4, 4, 4, 1, 0, 0, 0, 128), -4201);
    // A send that fails reports the binary graphics call's code.
    OpenCapture();
    // The first write, the GW header, goes out only in part, so the code is the one for the header
    // and not for the data.
    fake().outcomes.push_back({Kind::kPartial, 1});
    EXPECT_EQ(LBL_DrawPixels(0, 0, px, 4, 4, 4, 1, 0, 0, 0, 128), -2069);
    ::ClosePort();
}

}  // namespace
}  // namespace tavlen::test
