// Connection contexts: the aggregate command throughput of several threads,
// each with its own context and its own loopback printer, beside one thread
// doing the same; and one call on the capture file through the default
// context and through a created one, beside a raw write of the same bytes.
// Run it on a machine with 8 or more cores for the 8-thread figure (see
// bench/README.md).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <utility>

#include "bench_support.h"
#include "loopback_sink.h"
#include "tavlen.h"

namespace {

using tavlen::bench::Sink;

// Each benchmark thread: a context of its own, connected to a printer of its
// own, sending one small label (three commands) per iteration. Items are
// commands; the aggregate rate is over all threads.
void BM_ContextsInParallel(benchmark::State& state) {
    Sink sink;
    LBL_Context* ctx = LBL_CreateContext();
    if (ctx == nullptr || LBL_UseContext(ctx) != 0 || LBL_Connect(u"127.0.0.1", sink.port()) != 0) {
        state.SkipWithError("no context or no connection");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(LBL_ClearBuffer());
        benchmark::DoNotOptimize(LBL_DrawText(10, 10, 0, 3, 1, 1, u'N', u"shelf 12"));
        benchmark::DoNotOptimize(LBL_PrintLabel(1, 1));
    }
    LBL_CloseConnect();
    LBL_UseContext(nullptr);
    LBL_FreeContext(ctx);
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_ContextsInParallel)->Threads(1)->Threads(8)->UseRealTime();

// The reference: the same commands as raw blocking sends, one connection per
// thread, so the machine's own scaling (loopback, cores, load) shows beside
// the library's.
void BM_RawSendsInParallel(benchmark::State& state) {
    Sink sink;
    const int s = sink.Connect();
    static constexpr char kClear[] = "N\r\n";
    static constexpr char kText[] = "T10,10,0,3,1,1,N,\"shelf 12\"\r\n";
    static constexpr char kPrint[] = "W1,1\r\n";
    for (auto _ : state) {
        for (const auto& [bytes, size] : {std::pair{kClear, sizeof kClear - 1}, std::pair{kText, sizeof kText - 1},
                                          std::pair{kPrint, sizeof kPrint - 1}}) {
            if (::send(s, bytes, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) std::abort();
        }
    }
    ::close(s);
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_RawSendsInParallel)->Threads(1)->Threads(8)->UseRealTime();

// One call on the capture file through the default context: the path every
// program without contexts takes.
void BM_CallOnTheDefaultContext(benchmark::State& state) {
    tavlen::bench::WorkDir dir;
    if (OpenPort(0) != 0) {
        state.SkipWithError("OpenPort(0) failed");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(LBL_SetDarkness(8));
    ClosePort();
}
BENCHMARK(BM_CallOnTheDefaultContext);

// The same call through a created context.
void BM_CallOnACreatedContext(benchmark::State& state) {
    tavlen::bench::WorkDir dir;
    LBL_Context* ctx = LBL_CreateContext();
    if (ctx == nullptr || LBL_UseContext(ctx) != 0 || OpenPort(0) != 0) {
        state.SkipWithError("no context or OpenPort(0) failed");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(LBL_SetDarkness(8));
    ClosePort();
    LBL_UseContext(nullptr);
    LBL_FreeContext(ctx);
}
BENCHMARK(BM_CallOnACreatedContext);

// The reference: a raw append of the same 4 bytes to the same kind of file.
void BM_RawWriteOfTheSameBytes(benchmark::State& state) {
    tavlen::bench::WorkDir dir;
    const int fd = ::open("PBuffi.txt", O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    if (fd < 0) {
        state.SkipWithError("cannot create the file");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(::write(fd, "H8\r\n", 4));
    ::close(fd);
}
BENCHMARK(BM_RawWriteOfTheSameBytes);

}  // namespace

BENCHMARK_MAIN();
