// Command calls over a loopback TCP connection beside raw blocking sends of
// the same bytes to the same kind of peer. A small command pays for one wait
// for writability before its send (the poll that lets a full connection
// refuse a command whole), so it may cost up to 2 times the raw send; a
// 2.5 MB file in command-buffer pieces at most 1.3 times, and a 1 GiB file
// at most 1.3 times sendfile(2) of the same file in the same pieces.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/sendfile.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "bench_support.h"
#include "loopback_sink.h"
#include "tavlen.h"

namespace {

using tavlen::bench::Sink;

bool ConnectLibrary(const Sink& sink) { return LBL_Connect(u"127.0.0.1", sink.port()) == 0; }

// Sends every byte with blocking send(2) calls.
void SendAll(int s, const char* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::send(s, bytes + done, size - done, MSG_NOSIGNAL);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
}

void BM_CommandCallOverSocket(benchmark::State& state) {
    Sink sink;
    if (!ConnectLibrary(sink)) {
        state.SkipWithError("LBL_Connect failed");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(LBL_SetDarkness(8));
    LBL_CloseConnect();
    state.SetBytesProcessed(state.iterations() * 4);
}
BENCHMARK(BM_CommandCallOverSocket);

void BM_RawSendOfTheSameBytes(benchmark::State& state) {
    Sink sink;
    const int s = sink.Connect();
    const std::string bytes = "H8\r\n";
    for (auto _ : state) SendAll(s, bytes.data(), bytes.size());
    ::close(s);
    state.SetBytesProcessed(state.iterations() * 4);
}
BENCHMARK(BM_RawSendOfTheSameBytes);

constexpr std::size_t kFileSize = 2500000;
constexpr std::size_t kBigFileSize = std::size_t{1} << 30;

// `size` bytes of a varied pattern as "label.bin" in the current directory.
void WriteLabelFile(std::size_t size = kFileSize) {
    std::string data(std::min<std::size_t>(size, 1 << 24), '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) >> 5);
    FILE* f = std::fopen("label.bin", "wb");
    if (f == nullptr) std::abort();
    for (std::size_t done = 0; done < size; done += data.size()) {
        const std::size_t n = std::min(data.size(), size - done);
        if (std::fwrite(data.data(), 1, n, f) != n) std::abort();
    }
    std::fclose(f);
}

void BM_SendFileOverSocket(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    tavlen::bench::WorkDir dir;
    WriteLabelFile(size);
    const std::u16string path = (dir.path() / "label.bin").u16string();
    Sink sink;
    if (!ConnectLibrary(sink)) {
        state.SkipWithError("LBL_Connect failed");
        return;
    }
    for (auto _ : state) {
        if (LBL_SendFile(path.c_str()) != 0) state.SkipWithError("LBL_SendFile failed");
    }
    LBL_CloseConnect();
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_SendFileOverSocket)->Arg(kFileSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendFileOverSocket)->Arg(kBigFileSize)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes, read from the same file and sent in the same pieces.
void BM_RawSendOfTheSameFile(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    tavlen::bench::WorkDir dir;
    WriteLabelFile(size);
    Sink sink;
    const int s = sink.Connect();
    std::string piece(1024000, '\0');
    for (auto _ : state) {
        FILE* f = std::fopen("label.bin", "rb");
        std::size_t n;
        while ((n = std::fread(piece.data(), 1, piece.size(), f)) > 0) SendAll(s, piece.data(), n);
        std::fclose(f);
    }
    ::close(s);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_RawSendOfTheSameFile)->Arg(kFileSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSendOfTheSameFile)->Arg(kBigFileSize)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same file handed to the socket by the kernel: sendfile in pieces of
// the same size.
void BM_SendfileOfTheSameFile(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    tavlen::bench::WorkDir dir;
    WriteLabelFile(size);
    Sink sink;
    const int s = sink.Connect();
    for (auto _ : state) {
        const int fd = ::open("label.bin", O_RDONLY);
        off_t offset = 0;
        while (offset < static_cast<off_t>(size)) {
            const ssize_t n = ::sendfile(s, fd, &offset, 1024000);
            if (n <= 0) break;
        }
        ::close(fd);
    }
    ::close(s);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_SendfileOfTheSameFile)->Arg(kFileSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendfileOfTheSameFile)->Arg(kBigFileSize)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
