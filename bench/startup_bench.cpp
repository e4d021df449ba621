// Programs started and run to their end, beside Debian's qrencode writing a
// PNG of the same text: `tavlen version` and `tavlen qr --png` pay for the
// start of the tool and of the library (the libraries they load, the
// relocations), which a program linking the library pays too.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"

extern char** environ;

namespace {

// Runs the program with `args` to its end, its output to /dev/null; false
// when it cannot be started or does not end with 0.
bool RunToEnd(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Runs(benchmark::State& state, const std::vector<std::string>& args) {
    tavlen::bench::WorkDir dir;
    if (access(args[0].c_str(), X_OK) != 0) {
        state.SkipWithError((args[0] + " is not installed").c_str());
        return;
    }
    for (auto _ : state) {
        if (!RunToEnd(args)) {
            state.SkipWithError((args[0] + " failed").c_str());
            break;
        }
    }
}

const std::string kText = "https://example.com/";

// The tool the build made, or the one TAVLEN_BENCH_TOOL names (another
// build's, to compare).
std::string Tool() {
    const char* other = std::getenv("TAVLEN_BENCH_TOOL");
    return other != nullptr && *other != 0 ? other : TAVLEN_TOOL;
}

void BM_QrencodePng(benchmark::State& state) { Runs(state, {"/usr/bin/qrencode", "-o", "q.png", kText}); }
void BM_TavlenVersion(benchmark::State& state) { Runs(state, {Tool(), "version"}); }
void BM_TavlenQrPng(benchmark::State& state) { Runs(state, {Tool(), "qr", "--png", "t.png", kText}); }

BENCHMARK(BM_QrencodePng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TavlenVersion)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TavlenQrPng)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
