#include "graphics/pcx.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#  include <emmintrin.h>
#endif

namespace tavlen::pcx {

namespace {
void Put16(std::uint8_t* at, std::uint32_t v) {
    at[0] = static_cast<std::uint8_t>(v & 0xFF);
    at[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
}  // namespace

void WriteHeader(std::uint8_t (&out)[kHeaderSize], const HeaderFields& fields) {
    std::memset(out, 0, kHeaderSize);
    out[0] = 0x0A;  // manufacturer
    out[1] = fields.version;
    out[2] = 1;  // run-length encoding
    out[3] = 1;  // bits per pixel
    // Xmin and Ymin stay 0; the window ends at the last dot.
    Put16(out + 8, fields.width - 1);
    Put16(out + 10, fields.height - 1);
    std::memcpy(out + 16, fields.palette, sizeof fields.palette);
    out[65] = 1;  // planes
    Put16(out + 66, fields.bytesPerLine);
    Put16(out + 68, 1);  // palette info
}

namespace {

#if !defined(__SSE2__)
// The end of the run of `b` that starts at `from`: the first index below
// `limit` whose byte differs, else `limit`. Compares 8 bytes at a time.
std::int32_t RunEnd(const std::uint8_t* source, std::int32_t from, std::int32_t limit, std::uint8_t b) {
    std::int32_t j = from;
    // Most runs in pictures are a single byte: one compare settles them.
    if (j >= limit || source[j] != b) return j;
    ++j;
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t pattern = 0x0101010101010101ull * b;
        while (j + 8 <= limit) {
            std::uint64_t word;
            std::memcpy(&word, source + j, sizeof word);
            if (const std::uint64_t diff = word ^ pattern; diff != 0) return j + std::countr_zero(diff) / 8;
            j += 8;
        }
    }
    while (j < limit && source[j] == b) ++j;
    return j;
}

#else
// Bit k set where byte k of the 64 at `s` differs from the byte after it:
// where a run ends. Reads 65 bytes.
std::uint64_t RunEnds(const std::uint8_t* s) {
    std::uint64_t same = 0;
    for (int q = 0; q < 4; ++q) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * q));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * q + 1));
        same |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))))
                << (16 * q);
    }
    return ~same;
}
#endif

}  // namespace

std::int32_t EncodeRow(std::uint8_t* destination, const std::uint8_t* source, std::int32_t rowBytes,
                       std::uint8_t escapeFrom, std::uint8_t flip) {
    std::uint8_t* out = destination;
    std::int32_t i = 0;
#if defined(__SSE2__)
    // The ends of the runs are found 64 bytes at a time, and each run is
    // written without a branch on its kind: every case writes a count or
    // escape byte and then the byte, and a bare lone byte is then written
    // over by what follows. The second byte stays inside the 2 x rowBytes
    // bytes the caller provides. Flipping keeps equal bytes equal, so only
    // the byte written is flipped.
    auto put = [&](std::int32_t end) {
        const auto b = static_cast<std::uint8_t>(source[i] ^ flip);
        std::int32_t run = end - i;
        while (run > 63) [[unlikely]] {
                out[0] = 0xC0 + 63;
                out[1] = b;
                out += 2;
                run -= 63;
            }
        const bool bare = run == 1 && b < escapeFrom;
        out[0] = bare ? b : static_cast<std::uint8_t>(0xC0 + run);
        out[1] = b;
        out += bare ? 1 : 2;
        i = end;
    };
    std::int32_t at = 0;
    for (; at + 65 <= rowBytes; at += 64) {
        for (std::uint64_t ends = RunEnds(source + at); ends != 0; ends &= ends - 1) {
            put(at + std::countr_zero(ends) + 1);
        }
    }
    // The last bytes, and the run that the line ends.
    for (; at + 1 < rowBytes; ++at) {
        if (source[at] != source[at + 1]) put(at + 1);
    }
    put(rowBytes);
#else
    while (i < rowBytes) {
        const std::uint8_t raw = source[i];
        const std::int32_t run = RunEnd(source, i + 1, i + 63 < rowBytes ? i + 63 : rowBytes, raw) - i;
        const auto b = static_cast<std::uint8_t>(raw ^ flip);
        // Every case writes a count or escape byte and then the byte, and a
        // bare lone byte is then written over by what follows; choosing
        // without branches keeps mixed lines fast. The second byte stays
        // inside the 2 x rowBytes bytes the caller provides.
        const bool bare = run == 1 && b < escapeFrom;
        out[0] = bare ? b : static_cast<std::uint8_t>(0xC0 + run);
        out[1] = b;
        out += bare ? 1 : 2;
        i += run;
    }
#endif
    return static_cast<std::int32_t>(out - destination);
}

}  // namespace tavlen::pcx
