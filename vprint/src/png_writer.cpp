#include "vprint/png_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#if defined(__x86_64__) || defined(_M_X64)
#  include <immintrin.h>
#endif

namespace tavlen::vprint {

namespace {

// CRC-32 eight bytes a step ("slicing by eight"): table k gives the CRC of a
// byte followed by k zero bytes.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

CrcTables MakeCrcTables() {
    CrcTables t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; ++n) {
        for (std::size_t k = 1; k < 8; ++k) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    }
    return t;
}

// A running CRC-32 by the tables, a byte a step for the last few.
std::uint32_t CrcByTables(std::uint32_t c, const std::uint8_t* p, std::size_t n) {
    static const CrcTables t = MakeCrcTables();
    while (n >= 8) {
        const std::uint32_t lo = c ^ (static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                      static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][p[4]] ^
            t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n-- > 0) c = t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c;
}

#if defined(__x86_64__) && defined(__GNUC__)
#  define TAVLEN_PNG_CLMUL 1
[[gnu::target("pclmul"), gnu::always_inline]] inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// The CRC of 64 bytes or more by carry-less multiplication (on processors
// with PCLMULQDQ): four 16-byte lanes folded forward 64 bytes a step by
// x^(512+32) and x^512 mod P, folded into one, then 16 bytes a step; the
// last 128 bits reduced to 64, to 32, and by Barrett reduction to the CRC;
// the bytes after the last whole 16 by the tables. The constants are the
// reflected powers of x mod P (the CRC-32 polynomial 0x104C11DB7).
[[gnu::target("pclmul")]] std::uint32_t CrcByFolding(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
    const __m128i poly = _mm_set_epi64x(0x1F7011641, 0x1DB710641);  // u' and P'
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
    auto load = [](const std::uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    p += 64;
    n -= 64;
    for (; n >= 64; p += 64, n -= 64) {
        x1 = Fold(x1, k1k2, load(p));
        x2 = Fold(x2, k1k2, load(p + 16));
        x3 = Fold(x3, k1k2, load(p + 32));
        x4 = Fold(x4, k1k2, load(p + 48));
    }
    x1 = Fold(Fold(Fold(x1, k3k4, x2), k3k4, x3), k3k4, x4);
    for (; n >= 16; p += 16, n -= 16) x1 = Fold(x1, k3k4, load(p));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k3k4, 0x10), _mm_srli_si128(x1, 8));
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00));
    __m128i t = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10), low32);
    x1 = _mm_xor_si128(x1, _mm_clmulepi64_si128(t, poly, 0x00));
    const auto c = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
    return CrcByTables(c, p, n);
}
#endif

// A running CRC-32 (its inverted form: start with 0xFFFFFFFF, invert at the end).
std::uint32_t CrcUpdate(std::uint32_t c, std::string_view bytes) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
#ifdef TAVLEN_PNG_CLMUL
    static const bool folding = __builtin_cpu_supports("pclmul") != 0;
    if (folding && bytes.size() >= 64) return CrcByFolding(c, p, bytes.size());
#endif
    return CrcByTables(c, p, bytes.size());
}

// A running Adler-32: the sums reduced once every 5552 bytes, the most
// that cannot overflow 32 bits. On x86-64 the bytes go 16 at a time: their
// sum by psadbw, their sum weighted by the bytes left in the step (16 for
// the first, 1 for the last) by pmaddwd; each step also adds 16 times the
// sum before it to b.
void AdlerUpdate(std::uint32_t& a, std::uint32_t& b, const std::uint8_t* p, std::size_t n) {
    constexpr std::uint32_t kBase = 65521;
    constexpr std::size_t kRun = 5552;  // a multiple of 16
    while (n > 0) {
        std::size_t run = std::min(n, kRun);
        n -= run;
#if defined(__x86_64__) || defined(_M_X64)
        if (const std::size_t steps = run / 16; steps > 0) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i firstWeights = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
            const __m128i lastWeights = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
            __m128i sums = zero, sumsBefore = zero, weighted = zero;
            for (std::size_t k = 0; k < steps; ++k) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
                sumsBefore = _mm_add_epi32(sumsBefore, sums);
                sums = _mm_add_epi32(sums, _mm_sad_epu8(v, zero));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), firstWeights));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), lastWeights));
            }
            alignas(16) std::uint32_t s[4], before[4], w[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(s), sums);
            _mm_store_si128(reinterpret_cast<__m128i*>(before), sumsBefore);
            _mm_store_si128(reinterpret_cast<__m128i*>(w), weighted);
            const std::uint64_t bNext = b + std::uint64_t{a} * 16 * steps +
                                        16 * (std::uint64_t{before[0]} + before[2]) + w[0] + w[1] + w[2] + w[3];
            a += s[0] + s[2];
            b = static_cast<std::uint32_t>(bNext % kBase);
            p += 16 * steps;
            run -= 16 * steps;
        }
#endif
        for (std::size_t i = 0; i < run; ++i) {
            a += p[i];
            b += a;
        }
        a %= kBase;
        b %= kBase;
        p += run;
    }
}

void Put32(std::string& out, std::uint32_t v) {
    const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
    out.append(b, 4);
}

constexpr std::size_t kStoredBlock = 65535;  // the largest stored deflate block

struct Geometry {
    std::uint32_t width, height;
    std::size_t rowBytes;  // packed bits of one row of the file
    std::uint64_t raw;     // the filtered image: a filter byte and a row, each row
    std::uint64_t blocks;  // stored deflate blocks of it
    std::uint64_t zlib;    // the IDAT data
};

Geometry GeometryOf(std::uint32_t pictureWidth, std::uint32_t pictureHeight, std::uint32_t margin) {
    Geometry g{};
    const std::uint64_t w = pictureWidth + 2ull * margin, h = pictureHeight + 2ull * margin;
    g.width = static_cast<std::uint32_t>(w == 0 ? 1 : w);
    g.height = static_cast<std::uint32_t>(h == 0 ? 1 : h);
    g.rowBytes = (static_cast<std::size_t>(g.width) + 7) / 8;
    g.raw = static_cast<std::uint64_t>(g.rowBytes + 1) * g.height;
    g.blocks = std::max<std::uint64_t>(1, (g.raw + kStoredBlock - 1) / kStoredBlock);
    g.zlib = 2 + g.blocks * 5 + g.raw + 4;
    return g;
}

// Writes the chunks of the file through `sink`, holding at most one piece.
// A chunk's CRC is taken over the bytes of its data held in the piece when
// the piece is sent or the chunk ends, in one long run, not row by row.
class ChunkWriter {
public:
    explicit ChunkWriter(const std::function<bool(std::string_view)>& sink, std::uint64_t fileSize) : sink_(sink) {
        piece_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, fileSize)));
    }
    // Bytes outside every chunk's CRC: the signature, lengths, CRCs.
    bool Raw(std::string_view bytes) {
        Settle();
        if (piece_.size() + bytes.size() > kPiece && !Flush()) return false;
        if (bytes.size() > kPiece) return sink_(bytes);
        piece_.append(bytes);
        crcFrom_ = piece_.size();
        return true;
    }
    bool Begin(const char* type, std::uint64_t length) {
        std::string head;
        Put32(head, static_cast<std::uint32_t>(length));
        if (!Raw(head)) return false;
        crc_ = 0xFFFFFFFFu;
        return Data(std::string_view(type, 4));
    }
    bool Data(std::string_view bytes) {
        if (piece_.size() + bytes.size() > kPiece && !Flush()) return false;
        if (bytes.size() > kPiece) {
            crc_ = CrcUpdate(crc_, bytes);
            return sink_(bytes);
        }
        piece_.append(bytes);
        return true;
    }
    bool End() {
        Settle();
        std::string tail;
        Put32(tail, crc_ ^ 0xFFFFFFFFu);
        return Raw(tail);
    }
    bool Flush() {
        Settle();
        if (piece_.empty()) return true;
        const bool ok = sink_(piece_);
        piece_.clear();
        crcFrom_ = 0;
        return ok;
    }

private:
    // The chunk's data held in the piece since the last time, into its CRC.
    void Settle() {
        crc_ = CrcUpdate(crc_, std::string_view(piece_).substr(crcFrom_));
        crcFrom_ = piece_.size();
    }

    static constexpr std::size_t kPiece = 64u << 10;
    const std::function<bool(std::string_view)>& sink_;
    std::string piece_;
    std::size_t crcFrom_ = 0;  // where the data not yet in crc_ begins
    std::uint32_t crc_ = 0;
};

}  // namespace

std::uint64_t PngFileSize(std::uint32_t width, std::uint32_t height, std::uint32_t margin) {
    const Geometry g = GeometryOf(width, height, margin);
    return 8 + (12 + 13) + (12 + g.zlib) + 12;
}

bool EncodePng(const BitmapView& picture, std::uint32_t margin, const std::function<bool(std::string_view)>& sink) {
    const Geometry g = GeometryOf(picture.width, picture.height, margin);
    ChunkWriter out(sink, PngFileSize(picture.width, picture.height, margin));
    if (!out.Raw(std::string_view("\x89PNG\r\n\x1a\n", 8))) return false;
    std::string ihdr;
    Put32(ihdr, g.width);
    Put32(ihdr, g.height);
    ihdr.append({1, 0, 0, 0, 0});  // bit depth 1, greyscale, deflate, adaptive filtering, no interlace
    if (!out.Begin("IHDR", ihdr.size()) || !out.Data(ihdr) || !out.End()) return false;

    // The zlib stream: a header, the filtered rows in stored deflate blocks
    // (each row a filter byte 0 and its bits, 1 bits white), the Adler-32
    // sum of the rows.
    if (!out.Begin("IDAT", g.zlib) || !out.Data(std::string_view("\x78\x01", 2))) return false;
    std::uint32_t a = 1, b = 0;
    std::uint64_t left = g.raw, inBlock = 0;
    std::vector<std::uint8_t> row(g.rowBytes + 1);
    std::vector<std::uint8_t> dark(g.rowBytes);
    for (std::uint32_t y = 0; y < g.height; ++y) {
        // The row: dark dots gathered in place, then turned into white bits.
        std::fill(dark.begin(), dark.end(), 0);
        if (y >= margin && y - margin < picture.height && picture.bits != nullptr) {
            OrDots(dark.data(), margin, picture.Row(y - margin), 0, picture.width);
        }
        row[0] = 0;
        for (std::size_t i = 0; i < g.rowBytes; ++i) row[i + 1] = static_cast<std::uint8_t>(~dark[i]);
        AdlerUpdate(a, b, row.data(), row.size());
        // The row, cut where stored blocks begin.
        std::size_t at = 0;
        while (at < row.size()) {
            if (inBlock == 0) {
                const std::uint64_t n = std::min<std::uint64_t>(kStoredBlock, left);
                const char head[5] = {static_cast<char>(left <= kStoredBlock ? 1 : 0), static_cast<char>(n & 0xFF),
                                      static_cast<char>(n >> 8), static_cast<char>(~n & 0xFF),
                                      static_cast<char>((~n >> 8) & 0xFF)};
                if (!out.Data(std::string_view(head, 5))) return false;
                inBlock = n;
            }
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(inBlock, row.size() - at));
            if (!out.Data(std::string_view(reinterpret_cast<const char*>(row.data()) + at, take))) return false;
            at += take;
            inBlock -= take;
            left -= take;
        }
    }
    std::string adler;
    Put32(adler, b << 16 | a);
    if (!out.Data(adler) || !out.End()) return false;
    if (!out.Begin("IEND", 0) || !out.End()) return false;
    return out.Flush();
}

std::string EncodePng(const BitmapView& picture, std::uint32_t margin) {
    std::string file;
    file.reserve(static_cast<std::size_t>(PngFileSize(picture.width, picture.height, margin)));
    EncodePng(picture, margin, [&](std::string_view piece) {
        file.append(piece);
        return true;
    });
    return file;
}

bool WritePng(const std::string& path, const BitmapView& picture, std::uint32_t margin, std::string& error) {
    const std::string file = EncodePng(picture, margin);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = "cannot create " + path;
        return false;
    }
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace tavlen::vprint
