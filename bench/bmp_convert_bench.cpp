// BMP to PCX conversion through the exported call: a photo-sized 24-bit BMP
// and a large 1-bit one, unturned and turned, converted and stored to the
// capture file; beside it memcpy of as many bytes as the A4 page's BMP.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "tavlen.h"

namespace {

// Stores v least significant byte first, the order BMP headers use, whatever the host's byte
// order. The four bytes from at must already exist, since the string is not grown.
void Put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A BMP of w x h with a pattern of dark and light areas.
std::string MakeBmp(int w, int h, int bits) {
    // Rows are padded to a multiple of four bytes: 4000 pixels at 24 bits give 96031 / 32 = 3000
    // words, so 12000 bytes.
    const std::size_t stride = (static_cast<std::size_t>(w) * bits + 31) / 32 * 4;
    // 14 bytes of file header and 40 of info header, then two 4-byte palette entries for 1-bit
    // images only.
    const std::size_t offset = 54 + (bits == 1 ? 8 : 0);
    std::string f(offset + stride * h, '\0');
    f[0] = 'B';
    f[1] = 'M';
    Put32(f, 10, static_cast<std::uint32_t>(offset));
    Put32(f, 14, 40);
    Put32(f, 18, static_cast<std::uint32_t>(w));
    // A positive height means rows are stored bottom-up, so y = 0 below is the bottom row.
    Put32(f, 22, static_cast<std::uint32_t>(h));
    f[26] = 1;
    f[28] = static_cast<char>(bits);
    if (bits == 1) {
        Put32(f, 46, 2);
        // Palette entry 0 stays black from the zero fill and entry 1 becomes white, so a set bit
        // is a light pixel.
        Put32(f, 58, 0x00FFFFFF);
    }
    for (int y = 0; y < h; ++y) {
        char* row = f.data() + offset + stride * y;
        for (int x = 0; x < w; ++x) {
            const bool dark = ((x / 40) + (y / 25)) % 3 == 0 || (x * 7 + y * 3) % 97 < 5;
            if (bits == 1) {
                // The leftmost pixel is the high bit: x = 10 sets 0x20 in byte 1.
                if (!dark) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
            } else {
                const char v = dark ? 0x20 : static_cast<char>(0xE0);
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
            }
        }
    }
    return f;
}

void Convert(benchmark::State& state, int w, int h, int bits) {
    // Must precede the file's creation, because in.bmp is a relative name.
    tavlen::bench::WorkDir dir;
    std::int64_t bmpBytes = 0;
    {
        // This scope closes the stream, flushing the file before the first conversion reads it.
        std::ofstream out("in.bmp", std::ios::binary);
        const std::string bmp = MakeBmp(w, h, bits);
        out.write(bmp.data(), static_cast<std::streamsize>(bmp.size()));
        bmpBytes = static_cast<std::int64_t>(bmp.size());
    }
    const auto rotation = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        // Opening and closing the port count towards the measured time.
        if (OpenPort(0) != 0) state.SkipWithError("capture file");
        if (LBL_BmpGraphicsDownload(u"G", u"in.bmp", rotation) != 0) state.SkipWithError("conversion failed");
        ClosePort();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w) * h);
    // bytes_per_second: the BMP file read per second.
    state.SetBytesProcessed(state.iterations() * bmpBytes);
    state.counters["dots"] = static_cast<double>(w) * h;
}

void BM_Colour4000x3000(benchmark::State& state) { Convert(state, 4000, 3000, 24); }
void BM_OneBit8000x8000(benchmark::State& state) { Convert(state, 8000, 8000, 1); }
// An A4 page at 600 dpi.
void BM_ColourA4(benchmark::State& state) { Convert(state, 4960, 7016, 24); }

// The reference of the A4 page: memcpy of its BMP's size, between two
// blocks touched beforehand.
void BM_MemcpyOfTheA4Bmp(benchmark::State& state) {
    const std::size_t size = MakeBmp(4960, 7016, 24).size();
    std::vector<char> from(size, 'x'), to(size, 'y');
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

BENCHMARK(BM_Colour4000x3000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneBit8000x8000)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourA4)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyOfTheA4Bmp)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
