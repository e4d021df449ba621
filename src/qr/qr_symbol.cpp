// Masking, format information, penalty scoring and the encoder entry point.
//
// The eight mask candidates are scored on bit-packed row and column images:
// the fixed (function) modules, the data bits and the maskable area are
// packed once, each candidate is composed from them with precomputed mask
// lines, and the four penalty rules are evaluated 64 modules at a time.
#include <bit>
#include <cstring>

#include "base/bitmap.h"
#include "qr/qr_encoder.h"
#include "qr/qr_data.h"
#include "qr/qr_ecc.h"
#include "qr/qr_layout.h"
#include "qr/qr_symbol.h"
#include "qr/qr_tables.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#  include <immintrin.h>
#  define TAVLEN_QR_FOUR_AT_ONCE 1
#endif

namespace tavlen::qr {
namespace {

using Line = std::uint64_t[kLineWords];

// The data mask conditions of ISO/IEC 18004, i = row, j = column.
constexpr bool MaskCondition(int pattern, int i, int j) {
    switch (pattern) {
        case 0: return (i + j) % 2 == 0;
        case 1: return i % 2 == 0;
        case 2: return j % 3 == 0;
        case 3: return (i + j) % 3 == 0;
        case 4: return (i / 2 + j / 3) % 2 == 0;
        case 5: return (i * j) % 2 + (i * j) % 3 == 0;
        case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
        default: return ((i * j) % 3 + (i + j) % 2) % 2 == 0;
    }
}

// Every condition repeats after 12 rows and after 12 columns.
constexpr int kMaskPeriod = 12;

// Mask lines [pattern][row or column mod 12][word]: for rows, bit x of the
// line of row y is the condition at (x, y); for columns, bit y of the line of
// column x is the condition at (x, y).
struct MaskLines {
    std::uint64_t v[8][kMaskPeriod][kLineWords];
};

constexpr MaskLines MakeMaskLines(bool columns) {
    MaskLines m{};
    for (int p = 0; p < 8; ++p) {
        for (int r = 0; r < kMaskPeriod; ++r) {
            for (int k = 0; k < 64 * kLineWords; ++k) {
                const bool dark = columns ? MaskCondition(p, k, r) : MaskCondition(p, r, k);
                if (dark) m.v[p][r][k / 64] |= std::uint64_t{1} << (k % 64);
            }
        }
    }
    return m;
}

constexpr MaskLines kMaskRows = MakeMaskLines(false);
constexpr MaskLines kMaskCols = MakeMaskLines(true);

// [pattern][row mod 12][column mod 12]: the condition as 0 or 1.
struct MaskGrid {
    std::uint8_t v[8][kMaskPeriod][kMaskPeriod];
};

constexpr MaskGrid MakeMaskGrid() {
    MaskGrid g{};
    for (int p = 0; p < 8; ++p)
        for (int i = 0; i < kMaskPeriod; ++i)
            for (int j = 0; j < kMaskPeriod; ++j) g.v[p][i][j] = MaskCondition(p, i, j) ? 1 : 0;
    return g;
}

constexpr MaskGrid kMaskGrid = MakeMaskGrid();

// Error correction level indicators for L, M, Q, H.
constexpr std::uint32_t kLevelIndicator[4] = {1, 0, 3, 2};

// Module of format bit k (0..14) in copy 0 (around the top left finder) or
// copy 1 (split between the other two finders).
struct Pos {
    std::int32_t x, y;
};

constexpr Pos FormatPosition(std::int32_t n, int copy, int k) {
    if (copy == 0) {
        if (k <= 5) return {8, k};
        if (k == 6) return {8, 7};
        if (k == 7) return {8, 8};
        if (k == 8) return {7, 8};
        return {14 - k, 8};
    }
    if (k <= 7) return {n - 1 - k, 8};
    return {8, n - 15 + k};
}

inline void SetBit(std::uint64_t* line, std::int32_t k) { line[k >> 6] |= std::uint64_t{1} << (k & 63); }
inline void ClearBit(std::uint64_t* line, std::int32_t k) { line[k >> 6] &= ~(std::uint64_t{1} << (k & 63)); }

// Word i of line v moved by K places: K > 0 gives bit b = v[b + K], K < 0
// gives bit b = v[b - |K|]; bits moved in from outside the line are 0
// (light), which is how modules beyond the symbol edge count.
template <int W, int K>
inline std::uint64_t Sh(const std::uint64_t* v, int i) {
    if constexpr (K == 0) {
        return v[i];
    } else if constexpr (K > 0) {
        std::uint64_t r = v[i] >> K;
        if (i + 1 < W) r |= v[i + 1] << (64 - K);
        return r;
    } else {
        constexpr int k = -K;
        std::uint64_t r = v[i] << k;
        if (i > 0) r |= v[i - 1] >> (64 - k);
        return r;
    }
}

// Set bits of a word. Without the POPCNT instruction in the target, the
// library call that std::popcount becomes costs more than counting here;
// `Hw` says the code is built for a processor that has the instruction.
template <bool Hw>
[[gnu::always_inline]] inline std::int32_t Pop(std::uint64_t v) {
#if defined(__POPCNT__)
    return static_cast<std::int32_t>(std::popcount(v));
#else
    if constexpr (Hw) {
        return __builtin_popcountll(v);
    } else {
        v = v - ((v >> 1) & 0x5555555555555555u);
        v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
        v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
        return static_cast<std::int32_t>((v * 0x0101010101010101u) >> 56);
    }
#endif
}

// Rules 1 and 3 on one line.  A maximal run of length L >= 5 contains L - 4
// windows of five equal modules and adds L - 2, so the rule is the number of
// such windows plus 2 for each group of consecutive windows.
template <int W, bool Hw>
[[gnu::always_inline]] inline std::int32_t LineScore(const std::uint64_t* L, const std::uint64_t* pairs) {
    std::uint64_t eq[W];
    std::uint64_t w5[W];
    for (int i = 0; i < W; ++i) eq[i] = ~(L[i] ^ Sh<W, 1>(L, i)) & pairs[i];
    for (int i = 0; i < W; ++i) {
        w5[i] = eq[i] & Sh<W, 1>(eq, i) & Sh<W, 2>(eq, i) & Sh<W, 3>(eq, i);
    }
    std::int32_t windows = 0;
    std::int32_t runs = 0;
    std::int32_t finders = 0;
    for (int i = 0; i < W; ++i) {
        windows += Pop<Hw>(w5[i]);
        runs += Pop<Hw>(w5[i] & ~Sh<W, -1>(w5, i));
        // dark light dark dark dark light dark, light on both sides, and
        // three more light modules before or after.
        const std::uint64_t core = L[i] & ~Sh<W, 1>(L, i) & Sh<W, 2>(L, i) & Sh<W, 3>(L, i) & Sh<W, 4>(L, i) &
                                   ~Sh<W, 5>(L, i) & Sh<W, 6>(L, i) & ~Sh<W, -1>(L, i) & ~Sh<W, 7>(L, i);
        // Few words hold the core at all; the margins are looked at only
        // for those.
        if (core != 0) {
            const std::uint64_t before = Sh<W, -2>(L, i) | Sh<W, -3>(L, i) | Sh<W, -4>(L, i);
            const std::uint64_t after = Sh<W, 8>(L, i) | Sh<W, 9>(L, i) | Sh<W, 10>(L, i);
            finders += Pop<Hw>(core & ~(before & after));
        }
    }
    return windows + 2 * runs + 40 * finders;
}

template <int W, bool Hw>
[[gnu::always_inline]] inline std::int32_t ScoreImages(const Line* rows, const Line* cols, std::int32_t n) {
    // pairs: bit b set for b = 0..n-2, the starts of two neighbouring modules.
    std::uint64_t pairs[W];
    for (int i = 0; i < W; ++i) {
        const std::int32_t lo = 64 * i;
        const std::int32_t count = n - 1 - lo;
        pairs[i] = count >= 64 ? ~std::uint64_t{0} : count <= 0 ? 0 : (std::uint64_t{1} << count) - 1;
    }
    std::int32_t score = 0;
    std::int32_t blocks = 0;
    std::int32_t dark = 0;
    for (std::int32_t y = 0; y < n; ++y) {
        score += LineScore<W, Hw>(rows[y], pairs);
        score += LineScore<W, Hw>(cols[y], pairs);
        for (int i = 0; i < W; ++i) dark += Pop<Hw>(rows[y][i]);
        if (y + 1 < n) {
            const std::uint64_t* r0 = rows[y];
            const std::uint64_t* r1 = rows[y + 1];
            std::uint64_t same[W];
            std::uint64_t across[W];
            for (int i = 0; i < W; ++i) {
                same[i] = ~(r0[i] ^ r1[i]);
                across[i] = r0[i];
            }
            for (int i = 0; i < W; ++i) {
                blocks += Pop<Hw>(same[i] & Sh<W, 1>(same, i) & ~(across[i] ^ Sh<W, 1>(across, i)) & pairs[i]);
            }
        }
    }
    const std::int32_t total = n * n;
    const std::int32_t light = total - dark;
    const std::int32_t percent = 100 * light / total;
    const std::int32_t deviation = percent > 50 ? percent - 50 : 50 - percent;
    return score + 3 * blocks + 10 * (deviation / 5);
}

template <bool Hw>
[[gnu::always_inline]] inline std::int32_t ScoreAnyWidth(const QrEncoder& e) {
    const std::int32_t n = e.moduleCount;
    if (n <= 64) return ScoreImages<1, Hw>(e.score.rows, e.score.cols, n);
    if (n <= 128) return ScoreImages<2, Hw>(e.score.rows, e.score.cols, n);
    return ScoreImages<3, Hw>(e.score.rows, e.score.cols, n);
}

std::int32_t ScorePlain(const QrEncoder& e) { return ScoreAnyWidth<false>(e); }

#if defined(__x86_64__) && !defined(__POPCNT__) && (defined(__GNUC__) || defined(__clang__))
// Most processors count bits in one instruction; the score counts a lot of
// them, so it is built twice and the one this processor runs is chosen once.
[[gnu::target("popcnt")]] std::int32_t ScoreCounted(const QrEncoder& e) { return ScoreAnyWidth<true>(e); }
using Scorer = std::int32_t (*)(const QrEncoder&);
Scorer ChooseScorer() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("popcnt") ? ScoreCounted : ScorePlain;
}
std::int32_t ScoreImagesAnyWidth(const QrEncoder& e) {
    static const Scorer chosen = ChooseScorer();
    return chosen(e);
}
#else
std::int32_t ScoreImagesAnyWidth(const QrEncoder& e) { return ScorePlain(e); }
#endif

// Bit i of the result is the low bit of byte i of v (the other bits of v
// must be 0): each byte's bit lands in the top byte of the product at its
// own place, and no two partial products meet.
inline std::uint64_t GatherLowBits(std::uint64_t v) { return (v * 0x0102040810204080u) >> 56; }

// Fills the row images of one plane from its column images, 8 x 8 blocks
// at a time (Transpose8: bit 8a + b moves to bit 8b + a).
void RowsFromColumns(const Line* cols, Line* rows, std::int32_t n) {
    for (std::int32_t y0 = 0; y0 < n; y0 += 8) {
        const int wy = y0 >> 6;
        const int sy = y0 & 63;
        for (std::int32_t x0 = 0; x0 < n; x0 += 8) {
            // Byte j: column x0 + j, bit i of it row y0 + i.
            std::uint64_t block = 0;
            const std::int32_t xs = n - x0 < 8 ? n - x0 : 8;
            for (std::int32_t j = 0; j < xs; ++j) block |= (cols[x0 + j][wy] >> sy & 0xFFu) << (8 * j);
            block = Transpose8(block);
            const int wx = x0 >> 6;
            const int sx = x0 & 63;
            const std::int32_t ys = n - y0 < 8 ? n - y0 : 8;
            for (std::int32_t i = 0; i < ys; ++i) rows[y0 + i][wx] |= (block >> (8 * i) & 0xFFu) << sx;
        }
    }
}

#if defined(TAVLEN_QR_FOUR_AT_ONCE)
bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

// The column images of PackPlanes for n <= 64 with AVX2: the flags of 32
// modules at a time, each flag bit moved to the top of its byte and the
// tops gathered (bit 5 function, bit 4 dark function, bit 1 dark data).
template <int Shift>
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint64_t Tops(__m256i lo, __m256i hi) {
    const auto top = [](int mask) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(mask)); };
    return top(_mm256_movemask_epi8(_mm256_slli_epi16(lo, Shift))) |
           top(_mm256_movemask_epi8(_mm256_slli_epi16(hi, Shift))) << 32;
}

[[gnu::target("avx2")]] void PackColumnsNarrow(QrEncoder& e) {
    const std::int32_t n = e.moduleCount;
    QrScoreImages& s = e.score;
    const std::uint64_t valid = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
    for (std::int32_t x = 0; x < n; ++x) {
        // 64 bytes from the column's start lie inside its kMaxModules.
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e.modules[x]));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e.modules[x] + 32));
        const std::uint64_t function = Tops<2>(lo, hi) & valid;
        s.fixedDarkCols[x][0] = Tops<3>(lo, hi) & function;
        s.dataCols[x][0] = Tops<6>(lo, hi) & ~function & valid;
        s.maskableCols[x][0] = ~function & valid;
        for (int i = 1; i < kLineWords; ++i) {
            s.fixedDarkCols[x][i] = 0;
            s.dataCols[x][i] = 0;
            s.maskableCols[x][i] = 0;
        }
    }
}
#endif

// Packs the unmasked matrix into the fixed, data and maskable images.  The
// format modules are left light in the fixed image; each candidate adds its
// own.  Each column is packed 8 modules at a time, and the row images are
// its transpose.
void PackPlanes(QrEncoder& e) {
    const std::int32_t n = e.moduleCount;
    QrScoreImages& s = e.score;
    const std::size_t bytes = sizeof(Line) * static_cast<std::size_t>(n);
    std::memset(s.fixedDarkRows, 0, bytes);
    std::memset(s.dataRows, 0, bytes);
    std::memset(s.maskableRows, 0, bytes);
    constexpr std::uint64_t kLow = 0x0101010101010101u;
#if defined(TAVLEN_QR_FOUR_AT_ONCE)
    const bool narrow = n <= 64 && HasAvx2();
    if (narrow) PackColumnsNarrow(e);
#else
    constexpr bool narrow = false;
#endif
    for (std::int32_t x = 0; x < n && !narrow; ++x) {
        const std::uint8_t* column = e.modules[x];
        std::uint64_t fixedCol[kLineWords] = {};
        std::uint64_t dataCol[kLineWords] = {};
        std::uint64_t freeCol[kLineWords] = {};
        for (std::int32_t y = 0; y < n; y += 8) {
            const std::int32_t count = n - y < 8 ? n - y : 8;
            std::uint8_t eight[8] = {};
            std::memcpy(eight, column + y, static_cast<std::size_t>(count));
            // The flags of module y + i in byte i.
            std::uint64_t v = 0;
            for (int i = 0; i < 8; ++i) v |= std::uint64_t{eight[i]} << (8 * i);
            const std::uint64_t valid = count == 8 ? kLow : kLow & ((std::uint64_t{1} << (8 * count)) - 1);
            const std::uint64_t function = v >> 5 & valid;
            const std::uint64_t fixed = v >> 4 & function;
            const std::uint64_t data = v >> 1 & valid & ~function;
            const std::uint64_t free = function ^ valid;
            fixedCol[y >> 6] |= GatherLowBits(fixed) << (y & 63);
            dataCol[y >> 6] |= GatherLowBits(data) << (y & 63);
            freeCol[y >> 6] |= GatherLowBits(free) << (y & 63);
        }
        for (int i = 0; i < kLineWords; ++i) {
            s.fixedDarkCols[x][i] = fixedCol[i];
            s.dataCols[x][i] = dataCol[i];
            s.maskableCols[x][i] = freeCol[i];
        }
    }
    RowsFromColumns(s.fixedDarkCols, s.fixedDarkRows, n);
    RowsFromColumns(s.dataCols, s.dataRows, n);
    RowsFromColumns(s.maskableCols, s.maskableRows, n);
    for (int copy = 0; copy < 2; ++copy) {
        for (int k = 0; k < 15; ++k) {
            const Pos p = FormatPosition(n, copy, k);
            ClearBit(s.fixedDarkRows[p.y], p.x);
            ClearBit(s.fixedDarkCols[p.x], p.y);
        }
    }
    ClearBit(s.fixedDarkRows[n - 8], 8);
    ClearBit(s.fixedDarkCols[8], n - 8);
}

// Only the W words that hold the symbol are composed.
template <int W>
void ComposeLines(QrScoreImages& s, std::int32_t n, std::int32_t pattern) {
    const auto& maskRows = kMaskRows.v[pattern];
    const auto& maskCols = kMaskCols.v[pattern];
    int r = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        std::uint64_t row[W];
        std::uint64_t col[W];
        for (int i = 0; i < W; ++i) {
            row[i] = s.fixedDarkRows[k][i] | (s.maskableRows[k][i] & (s.dataRows[k][i] ^ maskRows[r][i]));
            col[i] = s.fixedDarkCols[k][i] | (s.maskableCols[k][i] & (s.dataCols[k][i] ^ maskCols[r][i]));
        }
        for (int i = 0; i < W; ++i) {
            s.rows[k][i] = row[i];
            s.cols[k][i] = col[i];
        }
        if (++r == kMaskPeriod) r = 0;
    }
}

// Calls mark(x, y, bit) for every format module of the candidate whose
// format bits are `f` (bit 0 or 1; the dark module beside the lower left
// finder included). Every one lies in column 8 or in row 8
// (FormatPosition).
template <class Mark>
void MarkFormatModules(std::int32_t n, std::uint32_t f, Mark&& mark) {
    constexpr std::int32_t kDownColumn8[8] = {0, 1, 2, 3, 4, 5, 7, 8};  // copy 0, bits 0 to 7
    constexpr std::int32_t kAlongRow8[7] = {7, 5, 4, 3, 2, 1, 0};       // copy 0, bits 8 to 14
    for (int k = 0; k < 8; ++k) {
        const std::uint64_t bit = f >> k & 1u;
        mark(8, kDownColumn8[k], bit);
        // Copy 1: bit k along row 8 from the right edge.
        mark(n - 1 - k, 8, bit);
    }
    for (int k = 8; k < 15; ++k) {
        const std::uint64_t bit = f >> k & 1u;
        mark(kAlongRow8[k - 8], 8, bit);
        // Copy 1: bit k down column 8 to the bottom edge.
        mark(8, n - 15 + k, bit);
    }
    mark(8, n - 8, 1);
}

void ComposeCandidate(QrEncoder& e, std::int32_t pattern) {
    const std::int32_t n = e.moduleCount;
    QrScoreImages& s = e.score;
    if (n <= 64) {
        ComposeLines<1>(s, n, pattern);
    } else if (n <= 128) {
        ComposeLines<2>(s, n, pattern);
    } else {
        ComposeLines<3>(s, n, pattern);
    }
    MarkFormatModules(n, QrFormatBits(e.ecLevel, pattern), [&](std::int32_t x, std::int32_t y, std::uint64_t bit) {
        s.rows[y][x >> 6] |= bit << (x & 63);
        s.cols[x][y >> 6] |= bit << (y & 63);
    });
}

// Byte i of kSpread[b] is bit i of b.
struct SpreadTable {
    std::uint64_t v[256];
};
constexpr SpreadTable MakeSpread() {
    SpreadTable t{};
    for (int b = 0; b < 256; ++b) {
        for (int i = 0; i < 8; ++i) {
            if (b >> i & 1) t.v[b] |= std::uint64_t{1} << (8 * i);
        }
    }
    return t;
}
constexpr SpreadTable kSpread = MakeSpread();

// Writes the candidate's column images into `modules` as 1 (dark) and 0.
void UnpackColumns(QrEncoder& e) {
    const std::int32_t n = e.moduleCount;
    for (std::int32_t x = 0; x < n; ++x) {
        std::uint8_t* column = e.modules[x];
        for (std::int32_t y = 0; y < n; y += 8) {
            const std::uint64_t spread = kSpread.v[e.score.cols[x][y >> 6] >> (y & 63) & 0xFFu];
            std::uint8_t eight[8];
            for (int i = 0; i < 8; ++i) eight[i] = static_cast<std::uint8_t>(spread >> (8 * i));
            std::memcpy(column + y, eight, static_cast<std::size_t>(n - y < 8 ? n - y : 8));
        }
    }
}

#if defined(TAVLEN_QR_FOUR_AT_ONCE)
// Symbols of up to 64 modules a side (versions 1 to 11) are scored four
// candidates at a time with AVX2: lane p of a vector holds line k of
// candidate p, and the rules of ScoreImages run on the four lanes at once
// (each lane's shifts are its own, so every line is still bounded by light
// modules on both sides). Counts are kept as bytes (at most 72 a line) and
// summed into the lanes with one sum of absolute differences a line.
// The format modules of four candidates: lane p of line k holds those of
// candidate p in row (column) image k.
struct FourFormats {
    alignas(32) std::uint64_t rows[64][4];
    alignas(32) std::uint64_t cols[64][4];
};

// The mask lines of word 0 side by side: [half][row or column mod 12][lane],
// lane p being pattern 4 * half + p.
struct FourMasks {
    alignas(32) std::uint64_t v[2][kMaskPeriod][4];
};
constexpr FourMasks MakeFourMasks(const MaskLines& m) {
    FourMasks f{};
    for (int half = 0; half < 2; ++half)
        for (int r = 0; r < kMaskPeriod; ++r)
            for (int lane = 0; lane < 4; ++lane) f.v[half][r][lane] = m.v[4 * half + lane][r][0];
    return f;
}
constexpr FourMasks kFourMaskRows = MakeFourMasks(kMaskRows);
constexpr FourMasks kFourMaskCols = MakeFourMasks(kMaskCols);

// Line k of the four candidates (ComposeLines for each lane, with its format
// modules).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i FourComposed(const std::uint64_t* fixed,
                                                                        const std::uint64_t* maskable,
                                                                        const std::uint64_t* data,
                                                                        const std::uint64_t* mask,
                                                                        const std::uint64_t* format) {
    const __m256i masked =
        _mm256_and_si256(_mm256_set1_epi64x(static_cast<long long>(*maskable)),
                         _mm256_xor_si256(_mm256_set1_epi64x(static_cast<long long>(*data)),
                                          _mm256_load_si256(reinterpret_cast<const __m256i*>(mask))));
    return _mm256_or_si256(_mm256_or_si256(_mm256_set1_epi64x(static_cast<long long>(*fixed)), masked),
                           _mm256_load_si256(reinterpret_cast<const __m256i*>(format)));
}

// The set bits of each byte.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i BytePop(__m256i v) {
    const __m256i nibbles = _mm256_set1_epi8(0x0F);
    const __m256i bitsOf = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1,
                                            2, 2, 3, 2, 3, 3, 4);
    const __m256i lo = _mm256_and_si256(v, nibbles);
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibbles);
    return _mm256_add_epi8(_mm256_shuffle_epi8(bitsOf, lo), _mm256_shuffle_epi8(bitsOf, hi));
}

// Rules 1 and 3 of one line of each lane (as LineScore): the byte counts of
// its windows plus twice its runs, and its finder-like cores.
struct FourLineParts {
    __m256i counts;
    __m256i core;
};

[[gnu::target("avx2"), gnu::always_inline]] inline FourLineParts FourLine(__m256i L, __m256i pairs) {
    const __m256i eq = _mm256_andnot_si256(_mm256_xor_si256(L, _mm256_srli_epi64(L, 1)), pairs);
    const __m256i w5 = _mm256_and_si256(_mm256_and_si256(eq, _mm256_srli_epi64(eq, 1)),
                                        _mm256_and_si256(_mm256_srli_epi64(eq, 2), _mm256_srli_epi64(eq, 3)));
    const __m256i runs = BytePop(_mm256_andnot_si256(_mm256_slli_epi64(w5, 1), w5));
    const __m256i pos =
        _mm256_and_si256(_mm256_and_si256(_mm256_and_si256(L, _mm256_srli_epi64(L, 2)), _mm256_srli_epi64(L, 3)),
                         _mm256_and_si256(_mm256_srli_epi64(L, 4), _mm256_srli_epi64(L, 6)));
    const __m256i neg = _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi64(L, 1), _mm256_srli_epi64(L, 5)),
                                        _mm256_or_si256(_mm256_slli_epi64(L, 1), _mm256_srli_epi64(L, 7)));
    return {_mm256_add_epi8(BytePop(w5), _mm256_add_epi8(runs, runs)), _mm256_andnot_si256(neg, pos)};
}

// The byte counts of the cores without three light modules before or after.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i FourFinders(__m256i L, __m256i core) {
    const __m256i before =
        _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi64(L, 2), _mm256_slli_epi64(L, 3)), _mm256_slli_epi64(L, 4));
    const __m256i after =
        _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi64(L, 8), _mm256_srli_epi64(L, 9)), _mm256_srli_epi64(L, 10));
    return BytePop(_mm256_andnot_si256(_mm256_and_si256(before, after), core));
}

[[gnu::target("avx2")]] void ScoreFourNarrow(const QrScoreImages& s, const FourFormats& f, int half, std::int32_t n,
                                             std::int32_t out[4]) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i pairs = _mm256_set1_epi64x(static_cast<long long>((std::uint64_t{1} << (n - 1)) - 1));
    const auto& maskRows = kFourMaskRows.v[half];
    const auto& maskCols = kFourMaskCols.v[half];
    __m256i base = zero;
    __m256i finderCount = zero;
    __m256i dark = zero;
    __m256i below = FourComposed(s.fixedDarkRows[0], s.maskableRows[0], s.dataRows[0], maskRows[0], f.rows[0]);
    int r = 0;
    for (std::int32_t y = 0; y < n; ++y) {
        const __m256i R = below;
        const __m256i C = FourComposed(s.fixedDarkCols[y], s.maskableCols[y], s.dataCols[y], maskCols[r], f.cols[y]);
        if (++r == kMaskPeriod) r = 0;
        const FourLineParts row = FourLine(R, pairs);
        const FourLineParts col = FourLine(C, pairs);
        __m256i counts = _mm256_add_epi8(row.counts, col.counts);
        if (y + 1 < n) {
            below = FourComposed(s.fixedDarkRows[y + 1], s.maskableRows[y + 1], s.dataRows[y + 1], maskRows[r],
                                 f.rows[y + 1]);
            // Equal to the module below, and so is the right neighbour, and
            // equal to that neighbour: a 2 x 2 block starts here.
            const __m256i different = _mm256_xor_si256(R, below);
            const __m256i unlike = _mm256_or_si256(_mm256_or_si256(different, _mm256_srli_epi64(different, 1)),
                                                   _mm256_xor_si256(R, _mm256_srli_epi64(R, 1)));
            const __m256i block = BytePop(_mm256_andnot_si256(unlike, pairs));
            counts = _mm256_add_epi8(counts, _mm256_add_epi8(block, _mm256_add_epi8(block, block)));
        }
        base = _mm256_add_epi64(base, _mm256_sad_epu8(counts, zero));
        dark = _mm256_add_epi64(dark, _mm256_sad_epu8(BytePop(R), zero));
        if (!_mm256_testz_si256(_mm256_or_si256(row.core, col.core), _mm256_or_si256(row.core, col.core))) {
            const __m256i both = _mm256_add_epi8(FourFinders(R, row.core), FourFinders(C, col.core));
            finderCount = _mm256_add_epi64(finderCount, _mm256_sad_epu8(both, zero));
        }
    }
    alignas(32) std::uint64_t b[4];
    alignas(32) std::uint64_t fc[4];
    alignas(32) std::uint64_t d[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(b), base);
    _mm256_store_si256(reinterpret_cast<__m256i*>(fc), finderCount);
    _mm256_store_si256(reinterpret_cast<__m256i*>(d), dark);
    const std::int32_t total = n * n;
    for (int lane = 0; lane < 4; ++lane) {
        const std::int32_t percent = 100 * (total - static_cast<std::int32_t>(d[lane])) / total;
        const std::int32_t deviation = percent > 50 ? percent - 50 : 50 - percent;
        out[lane] = static_cast<std::int32_t>(b[lane] + 40 * fc[lane]) + 10 * (deviation / 5);
    }
}

// QrMaskScores for n <= 64 on a processor with AVX2: false otherwise.
bool ScoreNarrowFourAtOnce(QrEncoder& e, std::int32_t scores[8]) {
    const std::int32_t n = e.moduleCount;
    if (n > 64 || !HasAvx2()) return false;
    FourFormats formats;
    for (int half = 0; half < 2; ++half) {
        std::memset(&formats, 0, sizeof formats);
        for (int lane = 0; lane < 4; ++lane) {
            MarkFormatModules(n, QrFormatBits(e.ecLevel, 4 * half + lane),
                              [&](std::int32_t x, std::int32_t y, std::uint64_t bit) {
                                  formats.rows[y][lane] |= bit << x;
                                  formats.cols[x][lane] |= bit << y;
                              });
        }
        ScoreFourNarrow(e.score, formats, half, n, scores + 4 * half);
    }
    return true;
}
#else
bool ScoreNarrowFourAtOnce(QrEncoder&, std::int32_t*) { return false; }
#endif

}  // namespace

namespace {
// BCH (15,5) with generator 0x537, then the fixed XOR mask 0x5412.
constexpr std::uint32_t FormatBitsOf(std::int32_t ecLevel, std::int32_t pattern) {
    const std::uint32_t d = kLevelIndicator[ecLevel] << 3 | static_cast<std::uint32_t>(pattern);
    std::uint32_t r = d << 10;
    for (int bit = 14; bit >= 10; --bit) {
        if (r >> bit & 1u) r ^= 0x537u << (bit - 10);
    }
    return ((d << 10) | r) ^ 0x5412u;
}

struct FormatTable {
    std::uint32_t v[4][8];
};
constexpr FormatTable MakeFormatTable() {
    FormatTable t{};
    for (int level = 0; level < 4; ++level)
        for (int pattern = 0; pattern < 8; ++pattern) t.v[level][pattern] = FormatBitsOf(level, pattern);
    return t;
}
constexpr FormatTable kFormatBits = MakeFormatTable();
}  // namespace

std::uint32_t QrFormatBits(std::int32_t ecLevel, std::int32_t pattern) {
    if (ecLevel < 0 || ecLevel > 3 || pattern < 0 || pattern > 7) return 0;
    return kFormatBits.v[ecLevel][pattern];
}

void QrApplyMask(QrEncoder& encoder, std::int32_t pattern) {
    if (pattern < 0 || pattern > 7) return;
    const std::int32_t n = encoder.moduleCount;
    const auto& grid = kMaskGrid.v[pattern];
    int c = 0;
    for (std::int32_t x = 0; x < n; ++x) {
        std::uint8_t* column = encoder.modules[x];
        int r = 0;
        for (std::int32_t y = 0; y < n; ++y) {
            const std::uint8_t b = column[y];
            if (!(b & FunctionModule)) {
                column[y] = static_cast<std::uint8_t>((b & ~MaskedDark) | ((b >> 1 & 1) ^ grid[r][c]));
            }
            if (++r == kMaskPeriod) r = 0;
        }
        if (++c == kMaskPeriod) c = 0;
    }
}

void QrDrawFormatInfo(QrEncoder& encoder, std::int32_t pattern) {
    if (pattern < 0 || pattern > 7) return;
    const std::int32_t n = encoder.moduleCount;
    const std::uint32_t f = QrFormatBits(encoder.ecLevel, pattern);
    for (int copy = 0; copy < 2; ++copy) {
        for (int k = 0; k < 15; ++k) {
            const Pos p = FormatPosition(n, copy, k);
            encoder.modules[p.x][p.y] = (f >> k & 1u) ? FunctionModule | FunctionDark : FunctionModule;
        }
    }
    encoder.modules[8][n - 8] = FunctionModule | FunctionDark;
}

std::int32_t QrPenalty(QrEncoder& encoder) {
    const std::int32_t n = encoder.moduleCount;
    if (n < 21 || n > kMaxModules) return 0;
    QrScoreImages& s = encoder.score;
    const std::size_t bytes = sizeof(Line) * static_cast<std::size_t>(n);
    std::memset(s.rows, 0, bytes);
    std::memset(s.cols, 0, bytes);
    for (std::int32_t x = 0; x < n; ++x) {
        for (std::int32_t y = 0; y < n; ++y) {
            const std::uint32_t b = encoder.modules[x][y];
            if ((b | b >> 4) & 1u) {
                SetBit(s.rows[y], x);
                SetBit(s.cols[x], y);
            }
        }
    }
    return ScoreImagesAnyWidth(encoder);
}

void QrMaskScores(QrEncoder& encoder, std::int32_t scores[8]) {
    const std::int32_t n = encoder.moduleCount;
    if (n < 21 || n > kMaxModules || encoder.ecLevel < 0 || encoder.ecLevel > 3) {
        for (int p = 0; p < 8; ++p) scores[p] = 0;
        return;
    }
    PackPlanes(encoder);
    if (ScoreNarrowFourAtOnce(encoder, scores)) return;
    for (std::int32_t p = 0; p < 8; ++p) {
        ComposeCandidate(encoder, p);
        scores[p] = ScoreImagesAnyWidth(encoder);
    }
}

void QrBuildSymbol(QrEncoder& encoder) {
    const std::int32_t n = encoder.moduleCount;
    if (encoder.version < 1 || encoder.version > 40 || n != 4 * encoder.version + 17 || encoder.ecLevel < 0 ||
        encoder.ecLevel > 3 || encoder.mask < 0 || encoder.mask > 8) {
        return;
    }
    // Only the symbol's own columns are used.
    std::memset(encoder.modules, 0, sizeof encoder.modules[0] * static_cast<std::size_t>(n));
    QrDrawFunctionPatterns(encoder);
    QrPlaceCodewords(encoder);

    if (encoder.mask == 8) {
        std::int32_t scores[8];
        QrMaskScores(encoder, scores);
        encoder.mask = 0;
        for (std::int32_t p = 1; p < 8; ++p) {
            if (scores[p] < scores[encoder.mask]) encoder.mask = p;  // ties keep the lower
        }
        // The chosen candidate's column images are the finished symbol.
        ComposeCandidate(encoder, encoder.mask);
        UnpackColumns(encoder);
        return;
    }
    QrApplyMask(encoder, encoder.mask);
    QrDrawFormatInfo(encoder, encoder.mask);

    for (std::int32_t x = 0; x < n; ++x) {
        std::uint8_t* column = encoder.modules[x];
        for (std::int32_t y = 0; y < n; ++y) {
            column[y] = static_cast<std::uint8_t>((column[y] | column[y] >> 4) & 1);
        }
    }
}

std::int32_t QrEncodeText(QrEncoder& encoder, std::int32_t ecLevel, std::int32_t requestedVersion, std::int32_t mask,
                          const char* text) {
    return QrEncodeText(encoder, ecLevel, requestedVersion, mask, text, SIZE_MAX);
}

std::int32_t QrEncodeText(QrEncoder& encoder, std::int32_t ecLevel, std::int32_t requestedVersion, std::int32_t mask,
                          const char* text, std::size_t size) {
    if (ecLevel < 0 || ecLevel > 3 || requestedVersion < 0 || requestedVersion > 40 || mask < 0 || mask > 8 ||
        text == nullptr) {
        return 0;
    }
    encoder.mask = mask;
    encoder.ecLevel = ecLevel;
    if (!QrEncodeData(encoder, requestedVersion, text, size)) return 0;
    QrAssembleCodewords(encoder);
    encoder.moduleCount = 4 * encoder.version + 17;
    QrBuildSymbol(encoder);
    return 1;
}

}  // namespace tavlen::qr
