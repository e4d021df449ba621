// LBL_SendFile of a 64 MB file to the capture file, beside a plain copy of
// the same file (a read/write loop with a buffer of the same size, and the
// cp command) in the same run.
//
// Memory: before any benchmark runs, the process's resident size is taken as
// the baseline and one complete session (open, send, close) of each file is
// made, its peak (VmHWM, reset to the current size first) reported as
// first_send_peak_over_baseline_kB. The 64 MB file goes first, so its session
// is the one that pays for the command buffer (the allocator keeps that
// memory for the later sessions); a whole-file buffer would show as the
// file's size.
// The timed iterations report their own worst peak over the size before
// each of them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "tavlen.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBigFile = 64u * 1024 * 1024;
constexpr std::size_t kMediumFile = 2500000;
constexpr std::size_t kPiece = 1024000;

using tavlen::bench::ResetPeak;
using tavlen::bench::StatusKb;

// A scratch directory that is the current directory while the benchmarks
// run (the capture file lands there), with the two source files in it.
struct Workspace {
    fs::path dir;
    long firstPeakBig = -1;
    long firstPeakMedium = -1;
    Workspace() {
        char tmpl[] = "/tmp/tavlen-bench-XXXXXX";
        dir = ::mkdtemp(tmpl);
        fs::current_path(dir);
        MakeFile("big.bin", kBigFile);
        MakeFile("medium.bin", kMediumFile);
        firstPeakBig = FirstSessionPeak(dir / "big.bin");
        firstPeakMedium = FirstSessionPeak(dir / "medium.bin");
    }
    // Peak resident size over the size before one open-send-close; -1 when
    // the peak cannot be reset.
    static long FirstSessionPeak(const fs::path& file) {
        const std::u16string path = file.u16string();
        if (!ResetPeak()) return -1;
        const long baseline = StatusKb("VmRSS");
        const bool ok = OpenPort(0) == 0 && LBL_SendFile(path.c_str()) == 0;
        ClosePort();
        const long peak = StatusKb("VmHWM");
        if (!ok) std::fprintf(stderr, "the first send of %s failed\n", file.c_str());
        std::fprintf(stderr, "first session with %s: baseline %ld kB, peak %ld kB\n", file.filename().c_str(), baseline,
                     peak);
        return peak - baseline;
    }
    ~Workspace() {
        std::error_code ec;
        fs::current_path("/", ec);
        fs::remove_all(dir, ec);
    }
    static void MakeFile(const char* name, std::size_t size) {
        std::mt19937_64 random(42);
        std::vector<std::uint64_t> words(size / 8 + 1);
        for (auto& w : words) w = random();
        FILE* f = std::fopen(name, "wb");
        std::fwrite(words.data(), 1, size, f);
        std::fclose(f);
    }
};

Workspace& Work() {
    static Workspace w;
    return w;
}

std::u16string Utf16(const fs::path& p) { return p.u16string(); }

void SendFile(benchmark::State& state, const char* name, std::size_t size, long firstPeak) {
    const std::u16string path = Utf16(Work().dir / name);
    long worstOverBaseline = 0;
    bool peakReset = true;
    for (auto _ : state) {
        peakReset = ResetPeak() && peakReset;
        const long baseline = StatusKb("VmRSS");
        const bool sent = OpenPort(0) == 0 && LBL_SendFile(path.c_str()) == 0;
        ClosePort();
        if (!sent) {
            state.SkipWithError("the send failed");
            break;
        }
        const long over = StatusKb("VmHWM") - baseline;
        if (over > worstOverBaseline) worstOverBaseline = over;
    }
    if (fs::file_size(Work().dir / "PBuffi.txt") != size) state.SkipWithError("the capture is incomplete");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["peak_over_baseline_kB"] = static_cast<double>(worstOverBaseline);
    state.counters["first_send_peak_over_baseline_kB"] = static_cast<double>(firstPeak);
    state.counters["peak_reset"] = peakReset ? 1 : 0;
}

// The plain copy: read into a buffer of the piece size, write it out.
void PlainCopy(benchmark::State& state, const char* name, std::size_t size) {
    Work();
    std::vector<char> buffer(kPiece);
    for (auto _ : state) {
        const int in = ::open(name, O_RDONLY);
        const int out = ::open("copy.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0) {
            state.SkipWithError("the copy cannot be opened");
            break;
        }
        for (;;) {
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n <= 0) break;
            if (::write(out, buffer.data(), static_cast<std::size_t>(n)) != n) state.SkipWithError("write failed");
        }
        ::close(in);
        ::close(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// The kernel's own file copy: copy_file_range in pieces of the same size.
void KernelCopy(benchmark::State& state, const char* name, std::size_t size) {
    Work();
    for (auto _ : state) {
        const int in = ::open(name, O_RDONLY);
        const int out = ::open("range-copy.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0) {
            state.SkipWithError("the copy cannot be opened");
            break;
        }
        for (;;) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kPiece, 0);
            if (n <= 0) break;
        }
        ::close(in);
        ::close(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void CpCommand(benchmark::State& state, const char* name, std::size_t size) {
    Work();
    const std::string command = std::string("cp ") + name + " cp-copy.bin";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("cp failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_SendFile64MB(benchmark::State& s) { SendFile(s, "big.bin", kBigFile, Work().firstPeakBig); }
void BM_PlainCopy64MB(benchmark::State& s) { PlainCopy(s, "big.bin", kBigFile); }
void BM_Cp64MB(benchmark::State& s) { CpCommand(s, "big.bin", kBigFile); }
void BM_CopyFileRange64MB(benchmark::State& s) { KernelCopy(s, "big.bin", kBigFile); }
// The memory check of the 2.5 MB send: three pieces, no whole-file buffer.
void BM_SendFile2500000(benchmark::State& s) { SendFile(s, "medium.bin", kMediumFile, Work().firstPeakMedium); }

BENCHMARK(BM_SendFile64MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainCopy64MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cp64MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyFileRange64MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SendFile2500000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
