// tavlen serve: a virtual network printer. It listens on a TCP address
// (loopback unless told otherwise), reads every connection through the
// printer model, answers status requests and tag reads as the library's
// read-back calls expect, and writes a PNG and a JSON file per label. The
// printer itself is the virtual printer library's PrinterServer; this file
// is its sockets, threads and limits in time.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "printer_commands.h"
#include "serve_http.h"
#include "sockets.h"
#include "tool.h"
#include "vprint/server.h"
#include "vprint/text_decode.h"

namespace tavlen::cli {

namespace {

using Clock = std::chrono::steady_clock;
using namespace sockets;

std::string FileBytes(const std::filesystem::path& path) {
    std::string bytes;
    ReadWholeFile(path, bytes);
    return bytes;
}

// Set by Ctrl-C and SIGTERM; every loop looks at it at least every 100 ms.
std::atomic<bool> g_stop{false};
extern "C" void OnSignal(int) { g_stop = true; }
constexpr int kTickMs = 100;

struct Options {
    std::string listen = "127.0.0.1:9100";
    std::string out = ".";
    std::string status = "00";
    std::string tag;
    bool once = false;
    std::string http;  // PORT, HOST:PORT or [IPv6]:PORT of the page; empty: none
    unsigned idleSeconds = 30;
    unsigned maxConnections = 32;
    std::uint64_t memoryLimit = 1ull << 30;
    std::uint64_t connectionMemory = 256ull << 20;
    std::uint64_t maxFiles = 100000;
    std::uint64_t maxBytes = 2ull << 30;
    std::uint64_t connectionMaxFiles = 20000;
    std::uint64_t connectionMaxBytes = 512ull << 20;
};

// Splits "host:port" or "[v6]:port".
bool SplitAddress(const std::string& text, std::string& host, std::string& port) {
    // "[::1]:9100" has its ']' at index 4, so the host is "::1" and the port starts at index 6. A
    // colon must follow the ']' directly.
    if (!text.empty() && text[0] == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const std::size_t colon = text.rfind(':');
        // Without brackets a second colon is refused, since "::1:9100" does not show where the
        // address ends.
        if (colon == std::string::npos || text.find(':') != colon) return false;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    // The limit of five digits keeps std::stoul below from overflowing; "99999" gets that far and
    // then fails the 65535 test.
    if (host.empty() || port.empty() || port.size() > 5) return false;
    for (const char c : port) {
        if (c < '0' || c > '9') return false;
    }
    return std::stoul(port) <= 65535;
}

class Log {
public:
    void Line(const std::string& line) {
        std::lock_guard lock(mutex_);
        std::fprintf(stdout, "%s\n", line.c_str());
        std::fflush(stdout);
    }

private:
    std::mutex mutex_;
};

// One connection's thread, as the accept loop sees it.
struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
    std::atomic<bool> evict{false};        // asked to end: a new client waits for its place
    std::atomic<long long> lastByteMs{0};  // when it last received (ms of the steady clock)
};

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Sends all of `bytes` within `limitMs`, giving up when the process stops
// or the connection is asked to end.
bool SendAll(Socket s, std::string_view bytes, long long limitMs, const Worker& w) {
    const long long deadline = NowMs() + limitMs;
    while (!bytes.empty()) {
        const long long n = SendSome(s, bytes);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && !WouldBlock()) return false;
        if (g_stop || w.evict || NowMs() >= deadline) return false;
        Poll(s, kOut, kTickMs);
    }
    return true;
}

void Serve(vprint::PrinterServer& server, const Options& o, Log& log, Socket s, std::uint64_t id, Worker& w) {
    NonBlocking(s);
    // Answers wait for a client that reads slowly as long as it may stay idle.
    const long long sendMs = o.idleSeconds == 0 ? 30000 : static_cast<long long>(o.idleSeconds) * 1000;
    auto connection = server.Open(
        id, [&](std::string_view answer) { return SendAll(s, answer, sendMs, w); },
        static_cast<std::uint64_t>(NowMs()));
    if (connection != nullptr) {
        std::vector<char> buffer(1 << 18);
        w.lastByteMs = NowMs();
        bool more = false;  // the last read filled the buffer: read again before waiting
        for (;;) {
            if (g_stop) break;  // what was complete is written; the rest is not read
            if (w.evict) {
                connection->End("idle while a new client waited for its place");
                break;
            }
            const int ready = more ? 1 : Poll(s, kIn, kTickMs);
            if (ready < 0) break;
            if (ready == 0) {
                if (connection->Idle(static_cast<std::uint64_t>(NowMs()))) {
                    connection->End("nothing received for " + std::to_string(o.idleSeconds) + " s");
                    break;
                }
                continue;
            }
            const long long n = ReceiveSome(s, buffer.data(), buffer.size());
            more = n == static_cast<long long>(buffer.size());
            if (n == 0) {
                connection->Finish();
                break;
            }
            if (n < 0) {
                if (WouldBlock()) continue;
                log.Line("connection " + std::to_string(id) + ": broken off by the client");
                break;
            }
            w.lastByteMs = NowMs();
            if (!connection->Receive(std::string_view(buffer.data(), static_cast<std::size_t>(n)),
                                     static_cast<std::uint64_t>(w.lastByteMs.load()))) {
                break;
            }
        }
        connection.reset();
    }
    ::shutdown(s, kShutBoth);
    CloseSocket(s);
}

int RunServe(Options o) {
    std::string host, port;
    if (!SplitAddress(o.listen, host, port)) {
        std::fprintf(stderr, "tavlen serve: --listen wants HOST:PORT or [IPv6]:PORT, not \"%s\"\n", o.listen.c_str());
        return kExitUsage;
    }
    std::error_code ec;
    std::filesystem::create_directories(o.out, ec);
    if (!std::filesystem::is_directory(o.out)) return ReportProblem("cannot make the directory " + o.out);

#if defined(_WIN32)
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return ReportProblem("the socket library does not start");
#endif
    const Socket listener = Listen(host, port);
    if (listener == kNoSocket) return ReportProblem("cannot listen on " + o.listen);

    // The port actually taken (an ephemeral one for port 0).
    const unsigned boundPort = BoundPort(listener);

    // The web page of the labels received: its own listening socket and
    // thread, fed by the server after each label.
    LabelBoard board;
    HttpView view(board);
    std::string page;
    if (!o.http.empty()) {
        // A port alone is one on the loopback address.
        const std::string address = o.http.find(':') == std::string::npos ? "127.0.0.1:" + o.http : o.http;
        std::string pageHost, pagePort;
        if (!SplitAddress(address, pageHost, pagePort)) {
            std::fprintf(stderr, "tavlen serve: --http wants PORT, HOST:PORT or [IPv6]:PORT, not \"%s\"\n",
                         o.http.c_str());
            CloseSocket(listener);
            return kExitUsage;
        }
        const Socket pageListener = Listen(pageHost, pagePort);
        if (pageListener == kNoSocket) {
            CloseSocket(listener);
            return ReportProblem("cannot listen on " + address + " for the page");
        }
        page = (pageHost.find(':') != std::string::npos ? "[" + pageHost + "]" : pageHost) + ":" +
               std::to_string(BoundPort(pageListener));
        view.Start(static_cast<std::intptr_t>(pageListener));
    }

    vprint::ServerOptions so;
    so.out = o.out;
    so.status = o.status;
    so.tag = vprint::FromUtf8(o.tag, vprint::AnsiCodePage());
    so.codePage = vprint::OemCodePage();
    so.memoryLimit = o.memoryLimit;
    so.connectionMemory = o.connectionMemory;
    so.output = {o.maxFiles, o.maxBytes};
    so.connectionOutput = {o.connectionMaxFiles, o.connectionMaxBytes};
    so.idleLimitMs = static_cast<std::uint64_t>(o.idleSeconds) * 1000;
    Log log;
    vprint::PrinterServer server(
        so, [&log](const std::string& line) { log.Line(line); }, &g_stop);
    if (!page.empty()) {
        server.OnLabel([&board, &so](const vprint::LabelRecord& r) {
            if (r.files.outcome != vprint::LabelFiles::Outcome::kWritten) return;
            board.Add(LabelBoard::Item{r.label->number, r.connection, FileBytes(so.out / (r.files.stem + ".png")),
                                       FileBytes(so.out / (r.files.stem + ".json")),
                                       CommandListing(*r.label, so.codePage)});
        });
    }

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    const bool v6 = host.find(':') != std::string::npos;
    log.Line("listening on " + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(boundPort) + ", labels in " +
             o.out);
    if (!page.empty()) log.Line("page on http://" + page + "/");

    // One thread per connection, at most maxConnections at once. While all
    // places are taken a new client waits in the listen queue, and the
    // connection that received nothing for longest (a second at least)
    // makes room for it.
    std::vector<std::unique_ptr<Worker>> workers;
    std::uint64_t finished = 0, connections = 0;
    auto reap = [&] {
        for (auto it = workers.begin(); it != workers.end();) {
            if ((*it)->done) {
                (*it)->thread.join();
                it = workers.erase(it);
                ++finished;
            } else {
                ++it;
            }
        }
    };
    while (!g_stop) {
        reap();
        if (o.once && finished > 0) break;
        const int ready = Poll(listener, kIn, kTickMs);
        if (ready <= 0) continue;
        if (workers.size() >= std::max(o.maxConnections, 1u)) {
            // One place made at a time: wait while one connection is ending.
            const bool ending =
                std::any_of(workers.begin(), workers.end(), [](const auto& w) { return w->evict && !w->done; });
            Worker* idlest = nullptr;
            for (const auto& w : workers) {
                if (!w->evict && !w->done && (idlest == nullptr || w->lastByteMs < idlest->lastByteMs))
                    idlest = w.get();
            }
            if (!ending && idlest != nullptr && NowMs() - idlest->lastByteMs >= 1000) idlest->evict = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        const Socket s = ::accept(listener, nullptr, nullptr);
        if (s == kNoSocket) continue;
        const std::uint64_t id = ++connections;
        auto w = std::make_unique<Worker>();
        w->lastByteMs = NowMs();
        Worker& worker = *w;
        worker.thread = std::thread([&server, &o, &log, s, id, &worker] {
            Serve(server, o, log, s, id, worker);
            worker.done = true;
        });
        workers.push_back(std::move(w));
    }
    CloseSocket(listener);
    for (auto& w : workers) w->thread.join();
    log.Line("stopped after " + std::to_string(connections) + " connections and " + std::to_string(server.labels()) +
             " labels");
#if defined(_WIN32)
    WSACleanup();
#endif
    return server.failed() ? kExitFailed : 0;
}

}  // namespace

Run AddServeCommand(CLI::App& app) {
    auto options = std::make_shared<Options>();
    CLI::App* sub = app.add_subcommand(
        "serve",
        "A virtual network printer: answers status and tag reads, writes a PNG and a JSON file per printed label");
    sub->add_option("--listen", options->listen,
                    "HOST:PORT or [IPv6]:PORT to listen on (loopback unless named; port 0 takes a free one)")
        ->capture_default_str();
    sub->add_option("--out", options->out, "Directory for the label-NNNNNN.png and .json files")->capture_default_str();
    sub->add_option("--status", options->status, "The two characters of the status answer")
        ->capture_default_str()
        ->check([](const std::string& s) { return s.size() == 2 ? std::string() : "two characters"; });
    sub->add_option("--tag", options->tag, "The answer to tag reads");
    sub->add_flag("--once", options->once, "End when the first connection has closed");
    sub->add_option("--http", options->http,
                    "Show the labels received on a web page at PORT, HOST:PORT or [IPv6]:PORT (loopback unless "
                    "named; port 0 takes a free one)")
        ->type_name("PORT");
    sub->add_option("--idle-limit", options->idleSeconds,
                    "Seconds a connection may send nothing (and a client may leave an answer unread); 0: no limit")
        ->capture_default_str();
    sub->add_option("--max-connections", options->maxConnections, "Connections served at once")
        ->capture_default_str()
        ->check(CLI::Range(1u, 4096u));
    AddOutputOptions(*sub, options->maxFiles, options->maxBytes, options->memoryLimit);
    sub->add_option("--connection-memory", options->connectionMemory,
                    "Memory one connection's stream may hold (a stream that would pass it is cut)")
        ->transform(CLI::AsSizeValue(false))
        ->default_str("256MiB");
    sub->add_option("--connection-max-files", options->connectionMaxFiles,
                    "Label files one connection may write (a stream that would pass it is cut)")
        ->capture_default_str();
    sub->add_option("--connection-max-bytes", options->connectionMaxBytes,
                    "Bytes of label files one connection may write (a stream that would pass it is cut)")
        ->transform(CLI::AsSizeValue(false))
        ->default_str("512MiB");
    return [options] { return RunServe(*options); };
}

}  // namespace tavlen::cli
