// Helpers shared by the benchmarks: a scratch working directory, a restart
// now and then outside the timing, and the process's memory figures from
// /proc/self/status.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <stdlib.h>

namespace tavlen::bench {

// A fresh directory under /tmp that is the current directory for the
// object's lifetime (the capture file lands there); removed afterwards.
class WorkDir {
public:
    WorkDir() {
        char pattern[] = "/tmp/tavlen-bench.XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        path_ = pattern;
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~WorkDir() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
        std::filesystem::remove_all(path_, ec);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_, old_;
};

// Calls `restart` on every `every`-th iteration with the timing paused, so
// that a file the loop appends to stays small.
class EveryNth {
public:
    explicit EveryNth(int every) : every_(every) {}
    template <typename Restart>
    void operator()(benchmark::State& state, Restart&& restart) {
        if (++n_ != every_) return;
        state.PauseTiming();
        restart();
        n_ = 0;
        state.ResumeTiming();
    }

private:
    int every_;
    int n_ = 0;
};

// A field of /proc/self/status ("VmRSS", "VmHWM") in kB; -1 when missing.
inline long StatusKb(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long value = -1;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            value = std::strtol(line + n + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return value;
}

// Resets VmHWM to the current resident size (Linux 4.0 and later).
inline bool ResetPeak() {
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f == nullptr) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

}  // namespace tavlen::bench
