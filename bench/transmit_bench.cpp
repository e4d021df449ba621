// One command call on the capture file beside a raw write of the same bytes
// to the same kind of file (created, truncated, appended to). The call should
// cost at most 1.5 times the raw write.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "tavlen.h"

namespace {

// Each benchmark works in a directory of its own so that "PBuffi.txt" and
// the raw file are the same kind of file on the same file system.
using tavlen::bench::WorkDir;

// Both files are restarted now and then so that they stay small.
constexpr int kRestartEvery = 1 << 16;

void BM_CommandCallToCaptureFile(benchmark::State& state) {
    WorkDir dir;
    if (OpenPort(0) != 0) {
        state.SkipWithError("OpenPort(0) failed");
        return;
    }
    tavlen::bench::EveryNth restart(kRestartEvery);
    for (auto _ : state) {
        restart(state, [] {
            ClosePort();
            OpenPort(0);
        });
        benchmark::DoNotOptimize(LBL_SetDarkness(8));
    }
    ClosePort();
    state.SetBytesProcessed(state.iterations() * 4);
}
BENCHMARK(BM_CommandCallToCaptureFile);

void BM_RawWriteOfTheSameBytes(benchmark::State& state) {
    WorkDir dir;
    const auto open = [] { return ::open("raw.txt", O_RDWR | O_CREAT | O_TRUNC | O_APPEND, 0644); };
    int fd = open();
    const std::string bytes = "H8\r\n";
    tavlen::bench::EveryNth restart(kRestartEvery);
    for (auto _ : state) {
        restart(state, [&] {
            ::close(fd);
            fd = open();
        });
        benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
    }
    ::close(fd);
    state.SetBytesProcessed(state.iterations() * 4);
}
BENCHMARK(BM_RawWriteOfTheSameBytes);

}  // namespace

BENCHMARK_MAIN();
