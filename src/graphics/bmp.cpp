#include "graphics/bmp.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "graphics/pcx.h"
#include "transport/scoped.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#  include <immintrin.h>
#  include <tmmintrin.h>
#endif

namespace tavlen::bmp {

namespace {

std::uint32_t Get16(const std::uint8_t* p) { return p[0] | static_cast<std::uint32_t>(p[1]) << 8; }
std::uint32_t Get32(const std::uint8_t* p) {
    return p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[3]) << 24;
}

// Reads up to `count` bytes at `offset`; `got` is below count only when the
// file ends first. False when a read fails.
bool ReadUpTo(Source& source, std::uint64_t offset, std::uint8_t* out, std::uint32_t count, std::uint32_t& got) {
    got = 0;
    while (got < count) {
        const std::int64_t n = source.Read(offset + got, out + got, count - got);
        if (n < 0 || n > count - got) return false;
        if (n == 0) break;
        got += static_cast<std::uint32_t>(n);
    }
    return true;
}

// A heap buffer released on every way out.
using Buffer = tavlen::HeapArray<std::uint8_t>;

// What the converter takes from the headers.
struct Layout {
    std::uint64_t pixelOffset;
    std::uint32_t width;
    std::uint32_t height;
    bool topDown;
    std::uint32_t bitCount;
    std::uint32_t colourCount;
    std::uint8_t palette[8];  // entries 0 and 1: blue, green, red, reserved
};

std::int32_t ReadLayout(Source& source, Layout& l) {
    std::uint8_t head[54];
    std::uint32_t got = 0;
    if (!ReadUpTo(source, 0, head, sizeof head, got)) return kReadFailed;
    if (got < sizeof head) return kUnsupported;

    l.bitCount = Get16(head + 28);
    if (l.bitCount != 1 && l.bitCount != 24) return kUnsupported;
    const std::uint32_t infoSize = Get32(head + 14);
    const std::uint32_t compression = Get32(head + 30);
    // Older core headers (12 bytes) lay the fields out differently, and
    // compressed pixels would be read as raw ones.
    if (infoSize < 40 || compression != 0) return kUnsupported;

    const auto width = static_cast<std::int32_t>(Get32(head + 18));
    const auto height = static_cast<std::int32_t>(Get32(head + 22));
    if (width < 1 || width > kMaxSide) return kUnsupported;
    // A negative height marks rows stored from the top.
    if (height == 0 || height < -kMaxSide || height > kMaxSide) return kUnsupported;
    l.width = static_cast<std::uint32_t>(width);
    l.topDown = height < 0;
    l.height = static_cast<std::uint32_t>(height < 0 ? -height : height);
    l.pixelOffset = Get32(head + 10);
    l.colourCount = Get32(head + 46);

    // The palette follows the info header, however long that is; a file
    // that ends before it has a zero palette.
    std::memset(l.palette, 0, sizeof l.palette);
    if (!ReadUpTo(source, 14 + static_cast<std::uint64_t>(infoSize), l.palette, sizeof l.palette, got)) {
        return kReadFailed;
    }
    return 0;
}

// Rows of a 1-bit file: the file's bits as they are, a bit choosing palette
// entry 0 or 1. Rows missing from a short file get `fill`.
std::int32_t ReadOneBitRows(Source& source, const Layout& l, std::uint8_t fill, Image& image) {
    const std::uint32_t stride = image.rowBytes();
    bool ended = false;
    for (std::uint32_t i = 0; i < l.height; ++i) {
        std::uint8_t* row = image.Row(l.topDown ? i : l.height - 1 - i);
        std::uint32_t got = 0;
        if (!ended) {
            if (!ReadUpTo(source, l.pixelOffset + static_cast<std::uint64_t>(i) * stride, row, stride, got)) {
                return kReadFailed;
            }
            ended = got < stride;
        }
        if (got < stride) std::memset(row + got, fill, stride - got);
    }
    return 0;
}

// One flag byte per pixel of blue, green, red: 1 where the luminance is
// below 128. The sum fits 16 bits, which lets the compiler work on many
// pixels at once.
void DarkFlagsOf(const std::uint8_t* pixels, std::uint8_t* flags, std::size_t count) {
    for (std::size_t x = 0; x < count; ++x) {
        const auto sum =
            static_cast<std::uint16_t>(30u * pixels[3 * x + 2] + 59u * pixels[3 * x + 1] + 11u * pixels[3 * x]);
        flags[x] = sum < 12800;
    }
}

// Flags of 0 and 1 packed 8 to a byte, the first in the top bit.
void PackFlags(const std::uint8_t* flags, std::uint8_t* row, std::uint32_t count) {
    std::uint32_t x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Flag k sits at bit 8k; the multiply moves it to bit 63 - k with
        // no two products on one bit, so nothing carries.
        for (; x + 8 <= count; x += 8) {
            std::uint64_t v;
            std::memcpy(&v, flags + x, sizeof v);
            row[x / 8] = static_cast<std::uint8_t>((v * 0x8040201008040201ull) >> 56);
        }
    }
    for (; x < count; ++x) row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | flags[x] << (7 - x % 8));
}

// A row of `count` pixels of blue, green, red into `row` (zeroed), 8 dots a
// byte, the first in the top bit, 1 where the pixel is dark; `flags` holds
// `count` bytes of room.
void PackDarkPlain(const std::uint8_t* pixels, std::uint8_t* flags, std::uint8_t* row, std::uint32_t count) {
    DarkFlagsOf(pixels, flags, count);
    PackFlags(flags, row, count);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// 16 pixels at a time with byte shuffles, which most processors have (the
// plain loop serves the rest; the wide version below those with AVX2): each 4 pixels of 12 bytes are spread to
// blue, green, red, 0 in the 4 bytes of a lane, in reverse order; one
// multiply-add of bytes gives 11 B + 59 G and 30 R of each (below 25,500,
// inside the signed 16 bits it works in), one of words their sum, and the
// compares' sign bits, gathered by movemask, are the 16 dots in the order
// the row stores them. Reads exactly the 48 bytes of each 16 pixels.
[[gnu::target("ssse3")]] void PackDarkShuffled(const std::uint8_t* pixels, std::uint8_t* flags, std::uint8_t* row,
                                               std::uint32_t count) {
    const __m128i spread = _mm_setr_epi8(9, 10, 11, -1, 6, 7, 8, -1, 3, 4, 5, -1, 0, 1, 2, -1);
    // The last 4 pixels of the 16 are the last 12 bytes of the third load.
    const __m128i spreadLast = _mm_setr_epi8(13, 14, 15, -1, 10, 11, 12, -1, 7, 8, 9, -1, 4, 5, 6, -1);
    const __m128i weights = _mm_setr_epi8(11, 59, 30, 0, 11, 59, 30, 0, 11, 59, 30, 0, 11, 59, 30, 0);
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i limit = _mm_set1_epi16(12800);
    std::uint32_t x = 0;
    for (; x + 16 <= count; x += 16) {
        const std::uint8_t* p = pixels + 3 * static_cast<std::size_t>(x);
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        // The luminance of pixels 3..0, 7..4, 11..8 and 15..12.
        const __m128i l0 = _mm_madd_epi16(_mm_maddubs_epi16(_mm_shuffle_epi8(a, spread), weights), ones);
        const __m128i l1 =
            _mm_madd_epi16(_mm_maddubs_epi16(_mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread), weights), ones);
        const __m128i l2 =
            _mm_madd_epi16(_mm_maddubs_epi16(_mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread), weights), ones);
        const __m128i l3 = _mm_madd_epi16(_mm_maddubs_epi16(_mm_shuffle_epi8(c, spreadLast), weights), ones);
        // Pixels 7..0 and 15..8.
        const __m128i first = _mm_packs_epi32(l1, l0);
        const __m128i second = _mm_packs_epi32(l3, l2);
        const __m128i dark = _mm_packs_epi16(_mm_cmplt_epi16(first, limit), _mm_cmplt_epi16(second, limit));
        const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(dark));
        row[x / 8] = static_cast<std::uint8_t>(bits);
        row[x / 8 + 1] = static_cast<std::uint8_t>(bits >> 8);
    }
    if (x < count) PackDarkPlain(pixels + 3 * static_cast<std::size_t>(x), flags, row + x / 8, count - x);
}
// The same 32 pixels at a time in the two halves of 256-bit registers,
// whose shuffles work within each half: the low half takes pixels 0..15,
// the high half 16..31, and movemask gives the 32 dots in row order.
[[gnu::target("avx2")]] void PackDarkWide(const std::uint8_t* pixels, std::uint8_t* flags, std::uint8_t* row,
                                          std::uint32_t count) {
    const __m256i spread = _mm256_setr_epi8(9, 10, 11, -1, 6, 7, 8, -1, 3, 4, 5, -1, 0, 1, 2, -1,  //
                                            9, 10, 11, -1, 6, 7, 8, -1, 3, 4, 5, -1, 0, 1, 2, -1);
    const __m256i spreadLast = _mm256_setr_epi8(13, 14, 15, -1, 10, 11, 12, -1, 7, 8, 9, -1, 4, 5, 6, -1,  //
                                                13, 14, 15, -1, 10, 11, 12, -1, 7, 8, 9, -1, 4, 5, 6, -1);
    const __m256i weights = _mm256_setr_epi8(11, 59, 30, 0, 11, 59, 30, 0, 11, 59, 30, 0, 11, 59, 30, 0,  //
                                             11, 59, 30, 0, 11, 59, 30, 0, 11, 59, 30, 0, 11, 59, 30, 0);
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i limit = _mm256_set1_epi16(12800);
    std::uint32_t x = 0;
    for (; x + 32 <= count; x += 32) {
        const std::uint8_t* p = pixels + 3 * static_cast<std::size_t>(x);
        const __m256i a =
            _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 48), reinterpret_cast<const __m128i*>(p));
        const __m256i b =
            _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 64), reinterpret_cast<const __m128i*>(p + 16));
        const __m256i c =
            _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 80), reinterpret_cast<const __m128i*>(p + 32));
        const __m256i l0 = _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(a, spread), weights), ones);
        const __m256i l1 = _mm256_madd_epi16(
            _mm256_maddubs_epi16(_mm256_shuffle_epi8(_mm256_alignr_epi8(b, a, 12), spread), weights), ones);
        const __m256i l2 = _mm256_madd_epi16(
            _mm256_maddubs_epi16(_mm256_shuffle_epi8(_mm256_alignr_epi8(c, b, 8), spread), weights), ones);
        const __m256i l3 = _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(c, spreadLast), weights), ones);
        const __m256i first = _mm256_packs_epi32(l1, l0);
        const __m256i second = _mm256_packs_epi32(l3, l2);
        const __m256i dark = _mm256_packs_epi16(_mm256_cmpgt_epi16(limit, first), _mm256_cmpgt_epi16(limit, second));
        const auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(dark));
        std::memcpy(row + x / 8, &bits, sizeof bits);
    }
    if (x < count) PackDarkShuffled(pixels + 3 * static_cast<std::size_t>(x), flags, row + x / 8, count - x);
}

using PackDarkRow = void (*)(const std::uint8_t*, std::uint8_t*, std::uint8_t*, std::uint32_t);
PackDarkRow ChoosePackDark() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return PackDarkWide;
    return __builtin_cpu_supports("ssse3") ? PackDarkShuffled : PackDarkPlain;
}
void PackDark(const std::uint8_t* pixels, std::uint8_t* flags, std::uint8_t* row, std::uint32_t count) {
    static const PackDarkRow chosen = ChoosePackDark();
    chosen(pixels, flags, row, count);
}
#else
void PackDark(const std::uint8_t* pixels, std::uint8_t* flags, std::uint8_t* row, std::uint32_t count) {
    PackDarkPlain(pixels, flags, row, count);
}
#endif

// Rows of a 24-bit file: blue, green, red per pixel, each row padded to 4
// bytes. A pixel is dark (bit set) when its luminance is below 128; pixels
// missing from a short file are white. Rows are read in blocks of about
// 1 MiB.
std::int32_t ReadColourRows(Source& source, const Layout& l, Image& image) {
    const std::uint32_t pixelBytes = 3 * l.width;
    const std::uint64_t stride = (static_cast<std::uint64_t>(pixelBytes) + 3) / 4 * 4;
    constexpr std::uint64_t kBlockBytes = 1u << 20;
    const std::uint32_t rowsPerBlock =
        static_cast<std::uint32_t>(stride >= kBlockBytes ? 1 : std::min<std::uint64_t>(kBlockBytes / stride, l.height));
    // A block holds whole strides but for the last row's padding.
    const std::uint64_t blockBytes = (rowsPerBlock - 1) * stride + pixelBytes;
    Buffer pixels(static_cast<std::size_t>(blockBytes));
    Buffer flags(l.width);
    if (pixels.get() == nullptr || flags.get() == nullptr) return kNoMemory;
    for (std::uint32_t first = 0; first < l.height; first += rowsPerBlock) {
        const std::uint32_t rows = std::min(rowsPerBlock, l.height - first);
        const auto want = static_cast<std::uint32_t>((rows - 1) * stride + pixelBytes);
        std::uint32_t got = 0;
        if (!ReadUpTo(source, l.pixelOffset + first * stride, pixels.get(), want, got)) return kReadFailed;
        for (std::uint32_t k = 0; k < rows; ++k) {
            const std::uint64_t at = k * stride;
            if (got <= at) return 0;  // the file ended: the rest stays white
            std::uint8_t* p = pixels.get() + at;
            if (got - at < pixelBytes) std::memset(p + (got - at), 0xFF, pixelBytes - (got - at));
            const std::uint32_t i = first + k;
            PackDark(p, flags.get(), image.Row(l.topDown ? i : l.height - 1 - i), l.width);
        }
        if (got < want) return 0;
    }
    return 0;
}

}  // namespace

std::int32_t ReadBmp(Source& source, std::uint32_t rotation, Converted& out) {
    Layout l{};
    if (const std::int32_t r = ReadLayout(source, l); r != 0) return r;

    const std::uint8_t* entry0 = l.palette;
    const std::uint8_t* entry1 = l.palette + 4;
    // 24-bit images hold 1 for a dark dot; 1-bit images whose entry 0 is
    // white hold 1 for black. Both are flipped on the way out.
    out.invert = l.bitCount == 24 || (entry0[0] == 255 && entry0[1] == 255 && entry0[2] == 255);
    std::memset(out.palette, 0, sizeof out.palette);
    // A count above 2 still has only the two entries that were read.
    if (l.colourCount == 1) {
        out.palette[0] = entry0[2], out.palette[1] = entry0[1], out.palette[2] = entry0[0];
    } else if (l.colourCount >= 2) {
        out.palette[0] = entry1[2], out.palette[1] = entry1[1], out.palette[2] = entry1[0];
        out.palette[3] = entry0[2], out.palette[4] = entry0[1], out.palette[5] = entry0[0];
    }

    // Work is bounded by the file: one that lacks more than its last row is
    // damaged, and is refused before an image of the size it claims is made.
    // The last byte before the last row must be there.
    if (l.height > 1) {
        const std::uint64_t stride = l.bitCount == 1 ? (static_cast<std::uint64_t>(l.width) + 31) / 32 * 4
                                                     : (3 * static_cast<std::uint64_t>(l.width) + 3) / 4 * 4;
        std::uint8_t probe = 0;
        std::uint32_t got = 0;
        if (!ReadUpTo(source, l.pixelOffset + (l.height - 1) * stride - 1, &probe, 1, got)) return kReadFailed;
        if (got == 0) return kUnsupported;
    }
    // Rows of whole 32-dot words, as the BMP's own and the PCX lines are.
    if (!out.image.Allocate(kProcessHeap, l.width, l.height, 4)) return kNoMemory;
    // Missing 1-bit rows come out light, whichever way the bits are read.
    const std::int32_t read = l.bitCount == 1 ? ReadOneBitRows(source, l, out.invert ? 0x00 : 0xFF, out.image)
                                              : ReadColourRows(source, l, out.image);
    if (read != 0) return read;
    if (rotation >= 1 && rotation <= 3 && !out.image.Turn(rotation)) return kNoMemory;
    return 0;
}

std::int32_t WritePcx(const Converted& converted, Sink& sink) { return WriteTurnedPcx(converted, 0, sink); }

std::int32_t WriteTurnedPcx(const Converted& converted, std::uint32_t rotation, Sink& sink) {
    const Image& image = converted.image;
    const std::uint32_t w = image.width();
    const std::uint32_t h = image.height();
    const bool quarter = rotation == 1 || rotation == 3;
    const std::uint32_t width = quarter ? h : w;
    const std::uint32_t height = quarter ? w : h;
    const std::uint32_t rowBytes = RowBytesOf(width, 4);
    pcx::HeaderFields fields{};
    fields.version = pcx::kVersionConvertedBmp;
    fields.width = width;
    fields.height = height;
    fields.bytesPerLine = static_cast<std::uint16_t>(rowBytes);
    std::memcpy(fields.palette, converted.palette, sizeof fields.palette);
    std::uint8_t header[pcx::kHeaderSize];
    pcx::WriteHeader(header, fields);
    if (!sink.Write(header, sizeof header)) return kWriteFailed;

    // Encoded lines are gathered and written in blocks of about 64 KiB.
    constexpr std::size_t kBlock = 65536;
    Buffer block(kBlock + 2 * static_cast<std::size_t>(rowBytes));
    if (block.get() == nullptr) return kNoMemory;
    std::size_t used = 0;
    const std::uint8_t flip = converted.invert ? 0xFF : 0x00;
    // Encodes one line of the output; false when a block cannot be written.
    auto put = [&](const std::uint8_t* row) {
        used += static_cast<std::size_t>(pcx::EncodeRow(block.get() + used, row, static_cast<std::int32_t>(rowBytes),
                                                        pcx::kEscapeFromConvertedBmp, flip));
        if (used < kBlock) return true;
        const bool written = sink.Write(block.get(), used);
        used = 0;
        return written;
    };

    if (quarter) {
        // The turned rows are made a band at a time, from 8 x kBandBytes
        // source columns, and encoded while they are still in the cache; the
        // bytes past each row's used ones stay 0.
        constexpr std::uint32_t kBandBytes = 64;
        const std::uint32_t sourceBytes = (w + 7) / 8;
        const std::uint32_t bandCount = (sourceBytes + kBandBytes - 1) / kBandBytes;
        Buffer band(static_cast<std::size_t>(8 * kBandBytes) * rowBytes);
        if (band.get() == nullptr) return kNoMemory;
        const bool clockwise = rotation == 1;
        for (std::uint32_t k = 0; k < bandCount; ++k) {
            // Counter-clockwise, the last source columns make the first rows.
            const std::uint32_t from = (clockwise ? k : bandCount - 1 - k) * kBandBytes;
            const std::uint32_t to = std::min(from + kBandBytes, sourceBytes);
            QuarterTurnBand{image.View(), clockwise, band.get(), static_cast<std::ptrdiff_t>(rowBytes)}.Columns(from,
                                                                                                                to);
            const std::uint32_t columns = std::min(8 * to, w) - 8 * from;
            for (std::uint32_t c = 0; c < columns; ++c) {
                if (!put(band.get() + static_cast<std::size_t>(clockwise ? c : columns - 1 - c) * rowBytes)) {
                    return kWriteFailed;
                }
            }
        }
    } else if (rotation == 2) {
        Buffer turned(rowBytes);
        if (turned.get() == nullptr) return kNoMemory;
        for (std::uint32_t r = 0; r < h; ++r) {
            HalfTurnRow(image.View(), r, turned.get());
            if (!put(turned.get())) return kWriteFailed;
        }
    } else {
        for (std::uint32_t y = 0; y < h; ++y) {
            if (!put(image.Row(y))) return kWriteFailed;
        }
    }
    if (used != 0 && !sink.Write(block.get(), used)) return kWriteFailed;
    return 0;
}

}  // namespace tavlen::bmp
