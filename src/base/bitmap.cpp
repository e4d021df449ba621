#include "base/bitmap.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#  include <emmintrin.h>
#endif

namespace tavlen {

namespace {

// Where the dots of a quarter turn go (see QuarterTurnBand): the turned
// rows are `step` bytes apart, from the row of source column `first` at
// `base`.
struct TurnRows {
    BitmapView source;
    bool clockwise;
    std::uint8_t* base;
    std::uint32_t first;
    std::ptrdiff_t step;
    // The source row that makes turned column c.
    const std::uint8_t* SourceRow(std::uint32_t c) const { return source.Row(clockwise ? source.height - 1 - c : c); }
    // The turned row that source column x makes.
    std::uint8_t* TurnedRow(std::uint32_t x) const {
        return base + (static_cast<std::ptrdiff_t>(x) - static_cast<std::ptrdiff_t>(first)) * step;
    }
};

// The turned bytes j in [bandFrom, bandTo) of the rows that source bytes
// [byteFrom, byteTo) make, through 8 x 8 block transposes. Rows past the
// source's bottom read as light, so the spare bits of the new rows stay 0;
// the source's own spare bits would land on rows past the end and are
// dropped.
void TurnBlocks(const TurnRows& t, std::uint32_t bandFrom, std::uint32_t bandTo, std::uint32_t byteFrom,
                std::uint32_t byteTo) {
    const std::uint32_t w = t.source.width;
    const std::uint32_t h = t.source.height;
    for (std::uint32_t j = bandFrom; j < bandTo; ++j) {
        const std::uint8_t* rows[8];
        for (std::uint32_t k = 0; k < 8; ++k) rows[k] = 8 * j + k < h ? t.SourceRow(8 * j + k) : nullptr;
        for (std::uint32_t i = byteFrom; i < byteTo; ++i) {
            std::uint64_t block = 0;
            for (std::uint32_t k = 0; k < 8; ++k) block = block << 8 | (rows[k] == nullptr ? 0 : rows[k][i]);
            block = Transpose8(block);
            const std::uint32_t limit = std::min<std::uint32_t>(8, w - 8 * i);
            for (std::uint32_t m = 0; m < limit; ++m) {
                t.TurnedRow(8 * i + m)[j] = static_cast<std::uint8_t>(block >> (56 - 8 * m));
            }
        }
    }
}

#if defined(__SSE2__)
// Tiles of 16 source rows by 8 source bytes, all inside the picture, for
// the tiles across in [tileFrom, tileTo) (tile n holds source bytes 8n to
// 8n + 7): the 16 rows' bytes are gathered by column with unpacks, and each
// of the 64 columns becomes two turned bytes through one movemask. Four
// tiles down go together, so that each turned row gets 8 bytes in one
// store. Returns how many leading 8-row bands it did; TurnBlocks does the
// rest.
std::uint32_t TurnTiles(const TurnRows& t, std::uint32_t tileFrom, std::uint32_t tileTo) {
    const std::uint32_t tilesDown = t.source.height / 16;
    if (tilesDown == 0 || tileFrom >= tileTo) return 0;
    const std::ptrdiff_t step = t.step;
    // Bands of 8 tiles across (a cache line of each source row) go down the
    // whole picture, so that the lines read and written stay in the cache
    // while they are used.
    for (std::uint32_t band = tileFrom; band < tileTo; band += 8) {
        const std::uint32_t bandEnd = std::min<std::uint32_t>(band + 8, tileTo);
        for (std::uint32_t first = 0; first < tilesDown; first += 4) {
            const std::uint32_t group = std::min<std::uint32_t>(4, tilesDown - first);
            // Lane l holds turned column 7 - l (l < 8) or 23 - l: movemask then
            // puts the first column of each byte in its top bit.
            const std::uint8_t* rows[4][16];
            for (std::uint32_t g = 0; g < group; ++g) {
                for (std::uint32_t l = 0; l < 16; ++l)
                    rows[g][l] = t.SourceRow(16 * (first + g) + (l < 8 ? 7 - l : 23 - l));
            }
            // The rows are far apart, which the processor does not foresee:
            // the lines of the group after next are fetched meanwhile.
            if (const std::uint32_t ahead = first + 8; ahead < tilesDown) {
                const std::uint32_t aheadRows = 16 * std::min<std::uint32_t>(4, tilesDown - ahead);
                for (std::uint32_t r = 0; r < aheadRows; ++r) {
                    const char* line = reinterpret_cast<const char*>(t.SourceRow(16 * ahead + r) + 8 * band);
                    _mm_prefetch(line, _MM_HINT_T0);
                    _mm_prefetch(line + 8 * (bandEnd - band) - 1, _MM_HINT_T0);
                }
            }
            for (std::uint32_t across = band; across < bandEnd; ++across) {
                std::uint8_t* const tileRows = t.TurnedRow(64 * across) + 2 * first;
                for (std::uint32_t g = 0; g < group; ++g) {
                    __m128i a[16];
                    for (std::uint32_t l = 0; l < 16; ++l) {
                        a[l] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[g][l] + 8 * across));
                    }
                    __m128i b[8], c[8], d[8];
                    for (std::uint32_t k = 0; k < 8; ++k) b[k] = _mm_unpacklo_epi8(a[2 * k], a[2 * k + 1]);
                    for (std::uint32_t k = 0; k < 4; ++k) {
                        c[2 * k] = _mm_unpacklo_epi16(b[2 * k], b[2 * k + 1]);      // bytes 0-3, lanes 4k..4k+3
                        c[2 * k + 1] = _mm_unpackhi_epi16(b[2 * k], b[2 * k + 1]);  // bytes 4-7
                    }
                    for (std::uint32_t half = 0; half < 2; ++half) {
                        // Bytes {0,1} and {2,3} (or {4,5} and {6,7}) of lanes 0-7, then of lanes 8-15.
                        d[4 * half + 0] = _mm_unpacklo_epi32(c[half], c[2 + half]);
                        d[4 * half + 1] = _mm_unpackhi_epi32(c[half], c[2 + half]);
                        d[4 * half + 2] = _mm_unpacklo_epi32(c[4 + half], c[6 + half]);
                        d[4 * half + 3] = _mm_unpackhi_epi32(c[4 + half], c[6 + half]);
                    }
                    // Each of the tile's 64 turned rows gets its 2 bytes; the
                    // top bit of each lane is its dot of the row, and doubling
                    // brings up the next.
                    std::uint8_t* to = tileRows + 2 * g;
                    for (std::uint32_t pair = 0; pair < 4; ++pair) {
                        const __m128i lo = d[4 * (pair / 2) + pair % 2], hi = d[4 * (pair / 2) + 2 + pair % 2];
                        const __m128i column[2] = {_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi)};
                        for (std::uint32_t e = 0; e < 2; ++e) {
                            // Source byte 2 * pair + e of the tile: its 8 dots, top bit first.
                            __m128i v = column[e];
                            for (std::uint32_t m = 0; m < 8; ++m, to += step) {
                                const auto bits = static_cast<std::uint16_t>(_mm_movemask_epi8(v));
                                std::memcpy(to, &bits, 2);
                                v = _mm_add_epi8(v, v);
                            }
                        }
                    }
                }
            }
        }
    }
    return 2 * tilesDown;
}
#endif

// The turned rows that source bytes [byteFrom, byteTo) make, whole: byteFrom
// is a multiple of 8, and byteTo too unless it is the row's last used byte.
void TurnColumns(const TurnRows& t, std::uint32_t byteFrom, std::uint32_t byteTo) {
    const std::uint32_t bands = (t.source.height + 7) / 8;
    std::uint32_t tileEnd = byteFrom / 8;
    std::uint32_t bandsDone = 0;
#if defined(__SSE2__)
    // Tiles only where all 64 dots of their bytes are in the picture.
    tileEnd = std::max(tileEnd, std::min(byteTo / 8, t.source.width / 64));
    bandsDone = TurnTiles(t, byteFrom / 8, tileEnd);
    if (bandsDone == 0) tileEnd = byteFrom / 8;
#endif
    TurnBlocks(t, 0, bandsDone, 8 * tileEnd, byteTo);
    TurnBlocks(t, bandsDone, bands, byteFrom, byteTo);
}

// The bits of each byte of `v` in reverse order, the bytes in place.
std::uint32_t ReverseBitsOfBytes(std::uint32_t v) {
    v = (v >> 1 & 0x55555555u) | (v & 0x55555555u) << 1;
    v = (v >> 2 & 0x33333333u) | (v & 0x33333333u) << 2;
    return (v >> 4 & 0x0F0F0F0Fu) | (v & 0x0F0F0F0Fu) << 4;
}

// The bytes [at, at + 4) of `row` (rowBytes long) as a number, byte at + 3
// in the top bits; bytes before the row's start are 0.
std::uint32_t LoadBackwards(const std::uint8_t* row, std::int64_t at) {
    if (at >= 0) {
        return static_cast<std::uint32_t>(row[at + 3]) << 24 | static_cast<std::uint32_t>(row[at + 2]) << 16 |
               static_cast<std::uint32_t>(row[at + 1]) << 8 | row[at];
    }
    std::uint32_t v = 0;
    for (std::int64_t k = 3; k >= 0; --k) v = v << 8 | (at + k >= 0 ? row[at + k] : 0u);
    return v;
}

}  // namespace

void QuarterTurnBand::Columns(std::uint32_t byteFrom, std::uint32_t byteTo) const {
    TurnColumns(TurnRows{source, clockwise, firstRow, 8 * byteFrom, step}, byteFrom, byteTo);
}

void HalfTurnRow(const BitmapView& source, std::uint32_t r, std::uint8_t* out) {
    // The source row's bits read backwards are a string whose bit j is the
    // row's bit 8 * rowBytes - 1 - j; dot c of the turned row is the
    // source's dot w - 1 - c, bit c + spare of that string. The string is
    // read a 32-bit word at a time from the row's end, 0 past its start.
    const std::uint32_t rowBytes = source.rowBytes;
    const std::uint64_t spare = 8 * std::uint64_t{rowBytes} - source.width;
    const std::uint64_t skip = spare / 32;
    const auto shift = static_cast<std::uint32_t>(spare % 32);
    const std::uint8_t* row = source.Row(source.height - 1 - r);
    const std::uint64_t words = (std::uint64_t{rowBytes} + 3) / 4;
    // Word n of the string; past its end, 0. Reversing the bits of the
    // word's bytes read the other way round reverses all 32 of them.
    auto reversed = [&](std::uint64_t n) -> std::uint32_t {
        if (n >= words) return 0;
        return ReverseBitsOfBytes(
            LoadBackwards(row, static_cast<std::int64_t>(rowBytes) - 4 * static_cast<std::int64_t>(n) - 4));
    };
    std::uint32_t next = reversed(skip);
    // Word `at / 4` of the turned row.
    auto turned = [&](std::uint32_t at) -> std::uint32_t {
        const std::uint32_t word = next;
        next = reversed(skip + at / 4 + 1);
        return shift == 0 ? word : word << shift | next >> (32 - shift);
    };
    // Whole words are stored 4 bytes at once, the bytes of a last part
    // word one by one.
    const std::uint32_t whole = rowBytes / 4 * 4;
    std::uint32_t at = 0;
    for (; at < whole; at += 4) {
        const std::uint32_t v = turned(at);
        out[at] = static_cast<std::uint8_t>(v >> 24);
        out[at + 1] = static_cast<std::uint8_t>(v >> 16);
        out[at + 2] = static_cast<std::uint8_t>(v >> 8);
        out[at + 3] = static_cast<std::uint8_t>(v);
    }
    if (at < rowBytes) {
        const std::uint32_t v = turned(at);
        for (std::uint32_t k = 0; at + k < rowBytes; ++k) out[at + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
    }
}

bool Bitmap::Allocate(const BitmapMemory& memory, std::uint32_t width, std::uint32_t height, std::uint32_t rowAlign) {
    if (!Make(memory, width, height, RowBytesOf(width, rowAlign))) return false;
    rowAlign_ = rowAlign == 0 ? 1 : rowAlign;
    return true;
}

bool Bitmap::Make(const BitmapMemory& memory, std::uint32_t width, std::uint32_t height, std::uint32_t rowBytes) {
    const std::uint64_t bytes = std::uint64_t{rowBytes} * height;
    if constexpr (sizeof(std::size_t) < sizeof(std::uint64_t)) {
        if (bytes > SIZE_MAX) {
            Free();
            return false;
        }
    }
    const auto size = static_cast<std::size_t>(bytes);
    if (memory_ != &memory || size > capacity_) {
        Free();
        if (size != 0) {
            bits_ = static_cast<std::uint8_t*>(memory.allocateZeroed(size));
            if (bits_ == nullptr) return false;
            memory_ = &memory;
            capacity_ = size;
        }
    } else if (size != 0) {
        std::memset(bits_, 0, size);
    }
    width_ = width;
    height_ = height;
    rowBytes_ = rowBytes;
    rowAlign_ = 1;
    return true;
}

bool Bitmap::Assign(const BitmapMemory& memory, const BitmapView& source) {
    if (source.bits == nullptr) {
        Describe(source.width, source.height, source.rowBytes);
        return true;
    }
    if (!Make(memory, source.width, source.height, source.rowBytes)) return false;
    if (size() != 0) std::memcpy(bits_, source.bits, size());
    return true;
}

void Bitmap::Describe(std::uint32_t width, std::uint32_t height, std::uint32_t rowBytes) {
    Free();
    width_ = width;
    height_ = height;
    rowBytes_ = rowBytes;
}

bool Bitmap::Turn(std::uint32_t quarterTurns) {
    quarterTurns %= 4;
    if (quarterTurns == 0) return true;
    Bitmap turned;
    if (bits_ == nullptr) {
        // No bytes: only the sides change.
        turned.width_ = quarterTurns == 2 ? width_ : height_;
        turned.height_ = quarterTurns == 2 ? height_ : width_;
        turned.rowBytes_ = quarterTurns == 2 ? rowBytes_ : RowBytesOf(turned.width_, rowAlign_);
    } else if (quarterTurns == 2) {
        if (!turned.Make(*memory_, width_, height_, rowBytes_)) return false;
        for (std::uint32_t r = 0; r < height_; ++r) HalfTurnRow(View(), r, turned.Row(r));
    } else {
        if (!turned.Make(*memory_, height_, width_, RowBytesOf(height_, rowAlign_))) return false;
        const bool clockwise = quarterTurns == 1;
        const auto step = static_cast<std::ptrdiff_t>(turned.rowBytes_);
        if (!turned.empty()) {
            QuarterTurnBand{View(), clockwise, turned.Row(clockwise ? 0 : width_ - 1), clockwise ? step : -step}
                .Columns(0, (width_ + 7) / 8);
        }
    }
    turned.rowAlign_ = rowAlign_;
    Swap(turned);
    return true;
}

void Bitmap::Free() {
    if (memory_ != nullptr) memory_->release(bits_);
    memory_ = nullptr;
    bits_ = nullptr;
    capacity_ = 0;
    width_ = height_ = rowBytes_ = 0;
    rowAlign_ = 1;
}

void Bitmap::Swap(Bitmap& other) noexcept {
    std::swap(memory_, other.memory_);
    std::swap(bits_, other.bits_);
    std::swap(capacity_, other.capacity_);
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    std::swap(rowBytes_, other.rowBytes_);
    std::swap(rowAlign_, other.rowAlign_);
}

void Bitmap::Fill(std::uint8_t byte) {
    if (bits_ != nullptr && size() != 0) std::memset(bits_, byte, size());
}

void OrDots(std::uint8_t* target, std::size_t at, const std::uint8_t* source, std::size_t from, std::size_t count) {
    if (count == 0) return;
    // The 8 dots of source that start at dot s; dots past the last one
    // asked for are masked below.
    const std::size_t sourceEnd = from + count;  // one past the last dot
    auto eight = [&](std::size_t s) -> unsigned {
        const std::size_t b = s / 8;
        const auto shift = static_cast<unsigned>(s % 8);
        unsigned v = static_cast<unsigned>(source[b]) << 8;
        if (shift != 0 && (b + 1) * 8 < sourceEnd) v |= source[b + 1];
        return (v << shift >> 8) & 0xFFu;
    };
    std::size_t d = at, s = from, left = count;
    // A first partial byte of target.
    if (d % 8 != 0) {
        const auto off = static_cast<unsigned>(d % 8);
        const std::size_t n = std::min<std::size_t>(8 - off, left);
        const unsigned dots = eight(s) >> off;
        const unsigned mask = (0xFFu >> off) & ~(0xFFu >> (off + n));
        target[d / 8] = static_cast<std::uint8_t>(target[d / 8] | (dots & mask));
        d += n;
        s += n;
        left -= n;
    }
    if (s % 8 == 0) {
        // Aligned: whole bytes at once.
        std::uint8_t* out = target + d / 8;
        const std::uint8_t* in = source + s / 8;
        const std::size_t whole = left / 8;
        for (std::size_t i = 0; i < whole; ++i) out[i] = static_cast<std::uint8_t>(out[i] | in[i]);
        d += whole * 8;
        s += whole * 8;
        left -= whole * 8;
    } else {
        while (left >= 8) {
            target[d / 8] = static_cast<std::uint8_t>(target[d / 8] | eight(s));
            d += 8;
            s += 8;
            left -= 8;
        }
    }
    if (left > 0) {
        const unsigned mask = ~(0xFFu >> left) & 0xFFu;
        target[d / 8] = static_cast<std::uint8_t>(target[d / 8] | (eight(s) & mask));
    }
}

void Bitmap::Blit(const BitmapView& source, std::int64_t x, std::int64_t y) {
    if (source.bits == nullptr || bits_ == nullptr) return;
    // The part of source that lands on the picture.
    const std::int64_t sx0 = std::max<std::int64_t>(0, -x);
    const std::int64_t sx1 = std::min<std::int64_t>(source.width, static_cast<std::int64_t>(width_) - x);
    const std::int64_t sy0 = std::max<std::int64_t>(0, -y);
    const std::int64_t sy1 = std::min<std::int64_t>(source.height, static_cast<std::int64_t>(height_) - y);
    if (sx0 >= sx1 || sy0 >= sy1) return;
    for (std::int64_t sy = sy0; sy < sy1; ++sy) {
        OrDots(Row(static_cast<std::uint32_t>(y + sy)), static_cast<std::size_t>(x + sx0),
               source.Row(static_cast<std::uint32_t>(sy)), static_cast<std::size_t>(sx0),
               static_cast<std::size_t>(sx1 - sx0));
    }
}

}  // namespace tavlen
