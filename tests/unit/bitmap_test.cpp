// The one-bit bitmap: its rows and memory, the block transpose, the turns
// (whole, in bands, dot by dot) against plain dot-by-dot versions kept
// here, and the blit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "base/bitmap.h"

namespace tavlen::test {
namespace {

// The C heap, counting its blocks; `refuseFrom` bytes and more are refused.
struct CountedHeap {
    static inline int live = 0;
    static inline int made = 0;
    static inline std::size_t refuseFrom = SIZE_MAX;
    static void* AllocateZeroed(std::size_t bytes) {
        if (bytes >= refuseFrom) return nullptr;
        void* p = std::calloc(1, bytes);
        if (p != nullptr) ++live, ++made;
        return p;
    }
    static void Release(void* p) {
        if (p != nullptr) --live;
        std::free(p);
    }
};
constexpr BitmapMemory kHeap{&CountedHeap::AllocateZeroed, &CountedHeap::Release};

class BitmapTest : public ::testing::Test {
protected:
    void SetUp() override {
        CountedHeap::live = CountedHeap::made = 0;
        CountedHeap::refuseFrom = SIZE_MAX;
    }
    void TearDown() override { EXPECT_EQ(CountedHeap::live, 0) << "a block was not given back"; }
};

std::vector<std::uint8_t> Bytes(const Bitmap& b) { return {b.bits(), b.bits() + b.size()}; }

void FillRandom(Bitmap& b, std::mt19937& random) {
    for (std::size_t i = 0; i < b.size(); ++i) b.bits()[i] = static_cast<std::uint8_t>(random());
}

TEST_F(BitmapTest, AllocatesZeroedRowsOfTheAskedAlignment) {
    const struct {
        std::uint32_t width, align, rowBytes;
    } cases[] = {{1, 1, 1}, {8, 1, 1},  {9, 1, 2},  {70, 1, 9},       {70, 2, 10},
                 {1, 4, 4}, {32, 4, 4}, {33, 4, 8}, {65536, 4, 8192}, {0xFFFFFFFF, 1, 0x20000000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " dots, rows aligned to " << c.align);
        EXPECT_EQ(RowBytesOf(c.width, c.align), c.rowBytes);
        if (c.width > 65536) continue;
        Bitmap b;
        ASSERT_TRUE(b.Allocate(kHeap, c.width, 3, c.align));
        EXPECT_EQ(b.rowBytes(), c.rowBytes);
        EXPECT_EQ(b.size(), 3u * c.rowBytes);
        EXPECT_EQ(Bytes(b), std::vector<std::uint8_t>(b.size(), 0));
        // The corners, and the dots past them, which are dropped.
        b.Set(0, 0);
        b.Set(c.width - 1, 2);
        b.Set(c.width, 0);
        b.Set(0, 3);
        EXPECT_EQ(b.Row(0)[0] & 0x80, 0x80);
        EXPECT_TRUE(b.Dot(c.width - 1, 2));
        EXPECT_FALSE(b.Dot(c.width, 2));
        EXPECT_FALSE(b.Dot(0, 3));
        std::size_t set = 0;
        for (std::uint8_t byte : Bytes(b)) set += static_cast<std::size_t>(__builtin_popcount(byte));
        EXPECT_EQ(set, 2u);
        b.Clear(0, 0);
        EXPECT_FALSE(b.Dot(0, 0));
    }
}

TEST_F(BitmapTest, MemoryIsTakenOnceReusedAndGivenBack) {
    Bitmap b;
    ASSERT_TRUE(b.Allocate(kHeap, 100, 100));
    b.Fill(0xA5);
    // A smaller picture reuses the block, cleared.
    ASSERT_TRUE(b.Allocate(kHeap, 50, 60));
    EXPECT_EQ(CountedHeap::made, 1);
    EXPECT_EQ(Bytes(b), std::vector<std::uint8_t>(7 * 60, 0));
    // A larger one the memory refuses: false, and nothing held.
    CountedHeap::refuseFrom = 2000;
    EXPECT_FALSE(b.Allocate(kHeap, 200, 100));
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(b.width(), 0u);
    EXPECT_EQ(CountedHeap::live, 0);
    // A turn that finds no memory leaves the picture as it was.
    CountedHeap::refuseFrom = SIZE_MAX;
    ASSERT_TRUE(b.Allocate(kHeap, 40, 30));
    b.Set(3, 4);
    CountedHeap::refuseFrom = 1;
    EXPECT_FALSE(b.Turn(1));
    EXPECT_EQ(b.width(), 40u);
    EXPECT_TRUE(b.Dot(3, 4));
    CountedHeap::refuseFrom = SIZE_MAX;
    // Moving hands the block over; it is given back once.
    Bitmap moved(std::move(b));
    EXPECT_TRUE(b.empty());
    EXPECT_TRUE(moved.Dot(3, 4));
    Bitmap other;
    ASSERT_TRUE(other.Allocate(kHeap, 8, 8));
    other = std::move(moved);
    EXPECT_EQ(CountedHeap::live, 1);
    EXPECT_TRUE(other.Dot(3, 4));
    // A copy keeps the rows' length.
    const std::uint8_t rows[] = {0xF0, 0x01, 0x02, 0x0F, 0x03, 0x04};
    Bitmap copy;
    ASSERT_TRUE(copy.Assign(kHeap, BitmapView{rows, 9, 2, 3}));
    EXPECT_EQ(copy.rowBytes(), 3u);
    EXPECT_EQ(Bytes(copy), std::vector<std::uint8_t>(rows, rows + 6));
}

TEST_F(BitmapTest, ADescribedPictureHasSidesAndNoDots) {
    Bitmap b;
    ASSERT_TRUE(b.Allocate(kHeap, 30, 20));
    b.Describe(24, 10, 3);
    EXPECT_EQ(CountedHeap::live, 0);
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(b.width(), 24u);
    EXPECT_EQ(b.rowBytes(), 3u);
    b.Set(1, 1);
    b.Fill(0xFF);
    EXPECT_FALSE(b.Dot(1, 1));
    ASSERT_TRUE(b.Turn(1));
    EXPECT_EQ(b.width(), 10u);
    EXPECT_EQ(b.height(), 24u);
    // Copied, it stays without bytes.
    Bitmap copy;
    ASSERT_TRUE(copy.Assign(kHeap, b.View()));
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(copy.height(), 24u);
    EXPECT_EQ(CountedHeap::made, 1);
}

TEST(Transpose8, BitOfRowAColumnBMovesToRowBColumnA) {
    // Literal blocks: one full row, one full column, the diagonal.
    EXPECT_EQ(Transpose8(0x00000000000000FFu), 0x0101010101010101u);
    EXPECT_EQ(Transpose8(0x0101010101010101u), 0x00000000000000FFu);
    EXPECT_EQ(Transpose8(0x8040201008040201u), 0x8040201008040201u);
    EXPECT_EQ(Transpose8(0x0000000000000002u), 0x0000000000000100u);
    std::mt19937_64 random(5);
    for (int n = 0; n < 1000; ++n) {
        const std::uint64_t v = random();
        std::uint64_t expected = 0;
        for (int a = 0; a < 8; ++a) {
            for (int b = 0; b < 8; ++b) expected |= (v >> (8 * a + b) & 1u) << (8 * b + a);
        }
        ASSERT_EQ(Transpose8(v), expected) << std::hex << v;
    }
}

TEST(Turns, DotsLandWhereAClockwiseTurnPutsThem) {
    // A picture 3 wide and 2 high; its top-left, top-right and bottom-left
    // dots.
    const struct {
        std::uint32_t turns;
        std::int64_t x, y, tx, ty;
    } cases[] = {
        {1, 0, 0, 1, 0}, {1, 2, 0, 1, 2}, {1, 0, 1, 0, 0},  // clockwise: the top row becomes the right column
        {2, 0, 0, 2, 1}, {2, 2, 0, 0, 1}, {2, 0, 1, 2, 0},  // upside down
        {3, 0, 0, 0, 2}, {3, 2, 0, 0, 0}, {3, 0, 1, 1, 2},  // counter-clockwise: the top row becomes the left column
        {4, 2, 1, 2, 1}, {0, 1, 1, 1, 1},
    };
    for (const auto& c : cases) {
        const DotPlace p = TurnedInPicture(c.turns, 3, 2, c.x, c.y);
        EXPECT_EQ(p.x, c.tx) << c.turns << " turns of (" << c.x << ", " << c.y << ")";
        EXPECT_EQ(p.y, c.ty) << c.turns << " turns of (" << c.x << ", " << c.y << ")";
    }
    // About a corner, the dot right of it and the one below it.
    EXPECT_EQ(TurnedAboutCorner(1, 0, 0).x, -1);
    EXPECT_EQ(TurnedAboutCorner(1, 5, 0).y, 5);
    EXPECT_EQ(TurnedAboutCorner(3, 0, 5).x, 5);
    // Each turn puts every dot of a 5 x 3 picture on a dot of its own in the
    // turned picture, and four turns bring it back.
    for (std::uint32_t turns = 0; turns < 4; ++turns) {
        const std::uint32_t tw = turns % 2 ? 3 : 5, th = turns % 2 ? 5 : 3;
        std::vector<int> hits(15, 0);
        for (std::int64_t y = 0; y < 3; ++y) {
            for (std::int64_t x = 0; x < 5; ++x) {
                const DotPlace p = TurnedInPicture(turns, 5, 3, x, y);
                ASSERT_TRUE(p.x >= 0 && p.x < tw && p.y >= 0 && p.y < th);
                ++hits[static_cast<std::size_t>(p.y * tw + p.x)];
                DotPlace back{x, y};
                std::uint32_t w = 5, h = 3;
                for (int k = 0; k < 4; ++k) {
                    back = TurnedInPicture(turns, w, h, back.x, back.y);
                    if (turns % 2) std::swap(w, h);
                }
                EXPECT_EQ(back.x, x);
                EXPECT_EQ(back.y, y);
            }
        }
        EXPECT_EQ(hits, std::vector<int>(15, 1));
    }
}

// The picture turned dot by dot, rows of RowBytesOf(turned width, align).
std::vector<std::uint8_t> TurnedDotByDot(const Bitmap& b, std::uint32_t turns, std::uint32_t rowBytes) {
    const std::uint32_t w = b.width(), h = b.height();
    const std::uint32_t tw = turns % 2 ? h : w, th = turns % 2 ? w : h;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(rowBytes) * th, 0);
    for (std::uint32_t r = 0; r < th; ++r) {
        for (std::uint32_t c = 0; c < tw; ++c) {
            const bool dot = turns == 1   ? b.Dot(r, h - 1 - c)
                             : turns == 2 ? b.Dot(w - 1 - c, h - 1 - r)
                             : turns == 3 ? b.Dot(w - 1 - r, c)
                                          : b.Dot(c, r);
            if (dot) out[static_cast<std::size_t>(r) * rowBytes + c / 8] |= static_cast<std::uint8_t>(0x80 >> (c % 8));
        }
    }
    return out;
}

TEST_F(BitmapTest, TurnsMatchTheDotByDotTurn) {
    // Sizes below, at and past bytes, 16-row and 64-dot tiles, 32-dot words
    // and bands of 8 tiles; rows of 1, 2 and 4-byte multiples, and rows
    // longer than their dots need.
    const struct {
        std::uint32_t w, h;
    } sizes[] = {{1, 1},   {1, 70},   {70, 1},   {7, 9},     {8, 8},    {9, 17},    {31, 33}, {64, 16},
                 {65, 17}, {127, 47}, {129, 65}, {333, 129}, {575, 33}, {1100, 47}, {513, 64}};
    std::mt19937 random(9);
    for (const auto& size : sizes) {
        for (const std::uint32_t align : {1u, 2u, 4u, 0u}) {
            Bitmap source;
            if (align == 0) {
                // Rows 5 bytes longer than the dots need, from a copy.
                std::vector<std::uint8_t> rows(static_cast<std::size_t>(RowBytesOf(size.w, 1) + 5) * size.h);
                for (auto& byte : rows) byte = static_cast<std::uint8_t>(random());
                ASSERT_TRUE(source.Assign(kHeap, BitmapView{rows.data(), size.w, size.h, RowBytesOf(size.w, 1) + 5}));
            } else {
                ASSERT_TRUE(source.Allocate(kHeap, size.w, size.h, align));
                FillRandom(source, random);  // the spare bits too: they are no dots
            }
            for (std::uint32_t turns = 0; turns <= 4; ++turns) {
                SCOPED_TRACE(testing::Message() << size.w << " x " << size.h << ", rows aligned to " << align << ", "
                                                << turns << " turns");
                Bitmap turned;
                ASSERT_TRUE(turned.Assign(kHeap, source.View()));
                ASSERT_TRUE(turned.Turn(turns));
                const bool quarter = turns % 2 == 1;
                ASSERT_EQ(turned.width(), quarter ? size.h : size.w);
                ASSERT_EQ(turned.height(), quarter ? size.w : size.h);
                const std::uint32_t rowBytes = quarter ? RowBytesOf(size.h, 1) : source.rowBytes();
                ASSERT_EQ(turned.rowBytes(), rowBytes);
                if (turns % 4 == 0) {
                    EXPECT_EQ(Bytes(turned), Bytes(source));
                    continue;
                }
                EXPECT_EQ(Bytes(turned), TurnedDotByDot(source, turns, rowBytes));
                if (!quarter) continue;
                // The same rows made in bands of 8 source bytes, the way a
                // writer that encodes them as they come does.
                const bool clockwise = turns == 1;
                std::vector<std::uint8_t> band(static_cast<std::size_t>(64) * rowBytes);
                std::vector<std::uint8_t> rows;
                const std::uint32_t sourceBytes = (size.w + 7) / 8;
                for (std::uint32_t from = 0; from < sourceBytes; from += 8) {
                    const std::uint32_t to = std::min(from + 8, sourceBytes);
                    std::fill(band.begin(), band.end(), 0);
                    QuarterTurnBand{source.View(), clockwise, band.data(), static_cast<std::ptrdiff_t>(rowBytes)}
                        .Columns(from, to);
                    // The source's columns, each a turned row; counter-clockwise
                    // the last column is the first row.
                    const std::uint32_t columns = std::min(8 * to, size.w) - 8 * from;
                    std::vector<std::uint8_t> made(band.begin(), band.begin() + std::ptrdiff_t{columns} * rowBytes);
                    if (clockwise) {
                        rows.insert(rows.end(), made.begin(), made.end());
                    } else {
                        std::vector<std::uint8_t> reversed;
                        for (std::uint32_t c = columns; c-- > 0;) {
                            reversed.insert(reversed.end(), made.begin() + std::ptrdiff_t{c} * rowBytes,
                                            made.begin() + std::ptrdiff_t{c + 1} * rowBytes);
                        }
                        rows.insert(rows.begin(), reversed.begin(), reversed.end());
                    }
                }
                EXPECT_EQ(rows, Bytes(turned));
            }
        }
    }
}

// Blit works whole bytes at a time; a dot-by-dot copy is its reference, for
// every offset within a byte, pictures cut at each side and widths that
// are no whole number of bytes.
TEST_F(BitmapTest, BlitMatchesADotByDotCopy) {
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        const auto sw = static_cast<std::uint32_t>(1 + random() % 40),
                   sh = static_cast<std::uint32_t>(1 + random() % 5);
        Bitmap source;
        ASSERT_TRUE(source.Allocate(kHeap, sw, sh));
        FillRandom(source, random);
        Bitmap target;
        ASSERT_TRUE(target.Allocate(kHeap, static_cast<std::uint32_t>(1 + random() % 50),
                                    static_cast<std::uint32_t>(1 + random() % 6)));
        for (std::size_t i = 0; i < target.size(); ++i)
            target.bits()[i] = static_cast<std::uint8_t>(random() & random());
        const std::int64_t x = static_cast<std::int64_t>(random() % 70) - 20;
        const std::int64_t y = static_cast<std::int64_t>(random() % 9) - 3;
        Bitmap expected;
        ASSERT_TRUE(expected.Assign(kHeap, target.View()));
        for (std::uint32_t sy = 0; sy < sh; ++sy) {
            for (std::uint32_t sx = 0; sx < sw; ++sx) {
                const std::int64_t tx = x + sx, ty = y + sy;
                if (source.Dot(sx, sy) && tx >= 0 && ty >= 0) {
                    expected.Set(static_cast<std::uint32_t>(tx), static_cast<std::uint32_t>(ty));
                }
            }
        }
        target.Blit(source.View(), x, y);
        ASSERT_EQ(Bytes(target), Bytes(expected))
            << "round " << round << ": " << sw << "x" << sh << " at " << x << "," << y;
    }
}

}  // namespace
}  // namespace tavlen::test
