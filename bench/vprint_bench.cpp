// The virtual printer as users run it, beside its references in the same
// run:
//   - `tavlen inspect FILE > /dev/null` on 100 MB of mixed commands the
//     library wrote, beside `cat FILE > /dev/null`;
//   - `tavlen serve` receiving 100 MB of such commands with no print (one
//     connection: send, half-close, wait for the server to close), beside a
//     plain socket sink that reads and drops the same bytes;
//   - `tavlen serve` printing small labels, PNG and JSON per label, beside
//     writing files of the same sizes the classic way (new under a fresh
//     name, renamed into place) and the way serve now makes them (without a
//     name, linked in when written).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "loopback_sink.h"
#include "tavlen.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A scratch directory for the run, removed at its end.
struct ScratchDir {
    fs::path path;
    ScratchDir() {
        char pattern[] = "/tmp/tavlen-vprint-bench.XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        path = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

const fs::path& Scratch() {
    static const ScratchDir dir;
    return dir.path;
}

// Labels as an application writes them: set-up, three lines of text, a
// barcode, a box and a host-drawn QR symbol (a binary graphic, most of the
// bytes); printed or not.
void WriteLabels(const fs::path& file, std::uint64_t bytes, bool print) {
    const fs::path old = fs::current_path();
    fs::current_path(file.parent_path());
    if (OpenPort(0) != 0) std::abort();
    while (fs::file_size("PBuffi.txt") < bytes) {
        for (int i = 0; i < 200; ++i) {
            const std::u16string id = u"ART-" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26));
            LBL_ClearBuffer();
            LBL_SetLabelWidth(812);
            LBL_SetLabelHeight(406, 24, 0, 0);
            LBL_DrawText(40, 30, 0, 3, 2, 2, u'N', u"Shelf label");
            LBL_DrawText(40, 90, 0, 2, 1, 1, u'N', id.c_str());
            LBL_DrawText(40, 120, 0, 2, 1, 1, u'N', u"Price 12.50");
            LBL_DrawBarcode(40, 160, 0, u"1", 2, 4, 80, u'B', u"0123456789");
            LBL_DrawRectangle(10, 10, 4, 800, 396);
            LBL_DrawBar2D_QREx(560, 150, 0, 6, 1, 0, 4, u"QR", u"https://example.com/article/0042");
            if (print) LBL_PrintLabel(1, 1);
        }
    }
    ClosePort();
    fs::rename("PBuffi.txt", file);
    fs::current_path(old);
}

const fs::path& Capture(bool print) {
    static const fs::path printed = [] {
        const fs::path f = Scratch() / "printed.txt";
        WriteLabels(f, 100u << 20, true);
        return f;
    }();
    static const fs::path unprinted = [] {
        const fs::path f = Scratch() / "unprinted.txt";
        WriteLabels(f, 100u << 20, false);
        return f;
    }();
    return print ? printed : unprinted;
}

// Runs a program with its standard output to /dev/null (or to `out`), and
// waits for it.
int Run(std::vector<std::string> args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

void BM_InspectCapture(benchmark::State& state) {
    const std::string file = Capture(true).string();
    for (auto _ : state) {
        if (Run({TAVLEN_TOOL_PATH, "inspect", file}) != 0) std::abort();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fs::file_size(file)));
}

void BM_CatCapture(benchmark::State& state) {
    const std::string file = Capture(true).string();
    for (auto _ : state) {
        if (Run({"cat", file}) != 0) std::abort();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fs::file_size(file)));
}

// The receiving side (serve, or the sink) runs on a CPU of its own when the
// benchmark may use two: the second it is allowed; else beside the sender.
int ReceiverCpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
    int seen = 0;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &set) && ++seen == 2) return c;
    }
    return -1;
}

// The sender, on the first CPU it is allowed.
void PinSender() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &set)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(c, &one);
            pthread_setaffinity_np(pthread_self(), sizeof one, &one);
            return;
        }
    }
}

// `tavlen serve` started once for the run, its port read from its first
// log line; its log goes to a file.
struct Serve {
    pid_t pid = -1;
    std::uint16_t port = 0;
    Serve() {
        const fs::path out = Scratch() / "labels";
        fs::create_directories(out);
        const fs::path log = Scratch() / "serve.log";
        std::vector<std::string> args = {TAVLEN_TOOL_PATH,
                                         "serve",
                                         "--listen",
                                         "127.0.0.1:0",
                                         "--out",
                                         out.string(),
                                         "--max-files",
                                         "100000000",
                                         "--max-bytes",
                                         "1000G",
                                         "--connection-max-files",
                                         "100000000",
                                         "--connection-max-bytes",
                                         "1000G"};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
        posix_spawn_file_actions_destroy(&actions);
        if (const int cpu = ReceiverCpu(); cpu >= 0) {
            // All of serve's threads, the connections' too, start from its
            // first one, which is set here before it accepts any.
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(cpu, &set);
            sched_setaffinity(pid, sizeof set, &set);
        }
        for (int i = 0; i < 500 && port == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::ifstream in(log);
            std::string line;
            if (std::getline(in, line) && line.find("listening on 127.0.0.1:") == 0) {
                port = static_cast<std::uint16_t>(std::stoi(line.substr(23)));
            }
        }
        if (port == 0) std::abort();
    }
    ~Serve() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

Serve& Server() {
    static Serve serve;
    return serve;
}

int Connect(std::uint16_t port) { return tavlen::bench::Sink::ConnectLoopback(port); }

// Sends all of `bytes`, half-closes and waits until the peer closes: the
// peer has read everything then.
void SendAndAwaitClose(int s, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n =
            ::send(s, bytes.data() + done, std::min<std::size_t>(bytes.size() - done, 1 << 20), MSG_NOSIGNAL);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    ::shutdown(s, SHUT_WR);
    char buf[4096];
    while (::recv(s, buf, sizeof buf, 0) > 0) {
    }
    ::close(s);
}

std::string ReadAll(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void BM_ServeReceiving(benchmark::State& state) {
    const std::string bytes = ReadAll(Capture(false));
    Serve& serve = Server();
    PinSender();
    for (auto _ : state) SendAndAwaitClose(Connect(serve.port), bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

void BM_SocketSinkReceiving(benchmark::State& state) {
    const std::string bytes = ReadAll(Capture(false));
    static tavlen::bench::Sink sink(true, ReceiverCpu());
    PinSender();
    for (auto _ : state) SendAndAwaitClose(sink.Connect(), bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

// Small labels: text, a barcode and a box each.
constexpr int kLabels = 2000;
std::string SmallLabels() {
    std::string s;
    for (int i = 0; i < kLabels; ++i) {
        s += "N\r\nq400\r\nQ200,24\r\nT20,20,0,3,1,1,N,\"Item " + std::to_string(i) +
             "\"\r\nB20,60,0,1,2,4,60,B,\"12345\"\r\nX5,5,2,395,195\r\nW1,1\r\n";
    }
    return s;
}

void BM_ServePrinting(benchmark::State& state) {
    const std::string bytes = SmallLabels();
    Serve& serve = Server();
    PinSender();
    for (auto _ : state) SendAndAwaitClose(Connect(serve.port), bytes);
    state.counters["labels/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kLabels, benchmark::Counter::kIsRate);
}

// The floor for a label's files: two files of the sizes serve writes for
// these labels, each made new under a fresh name and renamed into place.
void BM_TwoFilesPerLabel(benchmark::State& state) {
    const fs::path dir = Scratch() / "files";
    fs::create_directories(dir);
    const std::string png(10458, '\x55');  // label-NNNNNN.png of a 400 x 200 label
    const std::string json(1100, ' ');
    // New names, as serve's numbered labels are.
    static int n = 0;
    for (auto _ : state) {
        for (int i = 0; i < kLabels; ++i, ++n) {
            for (const auto* part : {&png, &json}) {
                std::string stem = "label-";
                stem += std::to_string(n);
                const std::string name = (dir / stem).string() + (part == &png ? ".png" : ".json");
                std::string temp = (dir / ".").string();
                temp += std::to_string(n);
                temp += ".tmp";
                const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
                if (fd < 0 || ::write(fd, part->data(), part->size()) != static_cast<ssize_t>(part->size()))
                    std::abort();
                ::close(fd);
                if (std::rename(temp.c_str(), name.c_str()) != 0) std::abort();
            }
        }
    }
    state.counters["labels/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kLabels, benchmark::Counter::kIsRate);
}

// The same two files a label made as serve makes them where it can: without
// a name (O_TMPFILE), linked in under the final name once written.
void BM_TwoFilesPerLabelUnnamed(benchmark::State& state) {
    const fs::path dir = Scratch() / "unnamed";
    fs::create_directories(dir);
    const std::string png(10458, '\x55');
    const std::string json(1100, ' ');
    static int n = 0;
    for (auto _ : state) {
        for (int i = 0; i < kLabels; ++i, ++n) {
            for (const auto* part : {&png, &json}) {
                std::string name = (dir / "label-").string();
                name += std::to_string(n);
                name += part == &png ? ".png" : ".json";
                const int fd = ::open(dir.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0644);
                if (fd < 0 || ::write(fd, part->data(), part->size()) != static_cast<ssize_t>(part->size()))
                    std::abort();
                const std::string self = "/proc/self/fd/" + std::to_string(fd);
                if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) std::abort();
                ::close(fd);
            }
        }
    }
    state.counters["labels/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kLabels, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_InspectCapture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CatCapture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ServeReceiving)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SocketSinkReceiving)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ServePrinting)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TwoFilesPerLabel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TwoFilesPerLabelUnnamed)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
