// Text in an installed font through the exported call: a short label line
// and a long one (some 3000 dots; rows of up to 4096 dots always fit),
// unturned and turned a quarter, rendered with FreeType, written as a
// scratch PCX file and stored to the capture file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench_support.h"
#include "tavlen.h"

namespace {

void Render(benchmark::State& state, const std::u16string& text, std::int32_t height) {
    tavlen::bench::WorkDir dir;
    const auto orientation = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        if (OpenPort(0) != 0) state.SkipWithError("capture file");
        const std::int32_t r = LBL_DrawTextTrueTypeW(100, 100, height, 0, u"DejaVu Sans", orientation, 0, 0, 0, 0,
                                                     u"bench", text.c_str());
        if (r != 0) state.SkipWithError("render");
        ClosePort();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void ShortLine(benchmark::State& state) { Render(state, u"Lot 4711 / 2026-12-22", -32); }
void LongLine(benchmark::State& state) {
    std::u16string text;
    for (int i = 0; i < 4; ++i) text += u"The quick brown fox jumps over the lazy dog. ";
    Render(state, text, -32);
}

BENCHMARK(ShortLine)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(LongLine)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
