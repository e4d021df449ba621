// tavlen serve: a virtual network printer. It listens on a TCP address
// (loopback unless told otherwise), reads every connection through the
// printer model, answers status requests and tag reads as the library's
// read-back calls expect, and writes a PNG and a JSON file per label.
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

#include "vprint/model.h"
#include "vprint/report.h"
#include "vprint/text_decode.h"
#include "printer_commands.h"
#include "tool.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tavlen::cli {

namespace {

#if defined(_WIN32)
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
void CloseSocket(Socket s) { closesocket(s); }
int PollOne(Socket s, int ms) {
    WSAPOLLFD p{};
    p.fd = s;
    p.events = POLLRDNORM;
    return WSAPoll(&p, 1, ms);
}
constexpr int kShutBoth = SD_BOTH;
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
void CloseSocket(Socket s) { ::close(s); }
int PollOne(Socket s, int ms) {
    pollfd p{};
    p.fd = s;
    p.events = POLLIN;
    return ::poll(&p, 1, ms);
}
constexpr int kShutBoth = SHUT_RDWR;
#endif

std::atomic<bool> g_stop{false};
extern "C" void OnSignal(int) { g_stop = true; }

struct Options {
    std::string listen = "127.0.0.1:9100";
    std::string out = ".";
    std::string status = "00";
    std::string tag;
    bool once = false;
};

// Splits "host:port" or "[v6]:port".
bool SplitAddress(const std::string& text, std::string& host, std::string& port) {
    if (!text.empty() && text[0] == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const std::size_t colon = text.rfind(':');
        if (colon == std::string::npos || text.find(':') != colon) return false;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (host.empty() || port.empty() || port.size() > 5) return false;
    for (const char c : port) {
        if (c < '0' || c > '9') return false;
    }
    return std::stoul(port) <= 65535;
}

// Everything the connections share: printer memory, the output, the log.
struct Shared {
    Options options;
    std::shared_ptr<vprint::Store> store = std::make_shared<vprint::Store>();
    unsigned codePage = vprint::OemCodePage();
    std::string tagBytes;
    std::mutex logMutex;
    std::shared_ptr<std::atomic<std::uint64_t>> labels = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::atomic<std::uint64_t> connections{0};
    std::atomic<bool> failed{false};

    void Log(const std::string& line) {
        std::lock_guard lock(logMutex);
        std::fprintf(stdout, "%s\n", line.c_str());
        std::fflush(stdout);
    }
};

bool SendAll(Socket s, std::string_view bytes) {
    while (!bytes.empty()) {
#if defined(_WIN32)
        const int n = ::send(s, bytes.data(), static_cast<int>(bytes.size()), 0);
#else
        const ssize_t n = ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
#endif
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void Serve(Shared& shared, Socket s, std::uint64_t id) {
    const std::string who = "connection " + std::to_string(id);
    shared.Log(who + ": open");
    vprint::PrinterModel::Settings settings;
    settings.status = shared.options.status;
    settings.tag = shared.tagBytes;
    vprint::PrinterModel::Events events;
    settings.numbers = shared.labels;  // labels are numbered across the whole run
    events.printed = [&](const vprint::Label& label) {
        std::string stem, error;
        if (!vprint::WriteLabelFiles(shared.options.out, label, shared.codePage, id, stem, error)) {
            shared.failed = true;
            shared.Log(who + ": " + error);
            return;
        }
        shared.Log(who + ": label " + std::to_string(label.number) + " (" + std::string(label.command) + ", " +
                   std::to_string(label.copies) + " copies, " + std::to_string(label.elements.size()) +
                   " elements) -> " + stem + ".png, " + stem + ".json");
    };
    events.answer = [&](std::string_view answer, const vprint::Entry& e) {
        SendAll(s, answer);
        shared.Log(who + ": answer to " + std::string(e.name) + ": " + Printable(answer));
    };
    events.note = [&](const vprint::Entry& e, const std::string& note) {
        shared.Log(who + ": at " + std::to_string(e.offset) + ": " + vprint::ToUtf8(note, shared.codePage));
    };
    vprint::VirtualPrinter vp(shared.store, settings, events);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        if (g_stop) break;
        const int ready = PollOne(s, 200);
        if (ready < 0) break;
        if (ready == 0) continue;
#if defined(_WIN32)
        const int n = ::recv(s, buffer.data(), static_cast<int>(buffer.size()), 0);
#else
        const ssize_t n = ::recv(s, buffer.data(), buffer.size(), 0);
#endif
        if (n <= 0) break;
        vp.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    vp.Finish();
    shared.Log(who + ": closed after " + std::to_string(vp.reader().consumed()) + " bytes");
    ::shutdown(s, kShutBoth);
    CloseSocket(s);
}

int RunServe(Options options) {
    std::string host, port;
    if (!SplitAddress(options.listen, host, port)) {
        std::fprintf(stderr, "tavlen serve: --listen wants HOST:PORT or [IPv6]:PORT, not \"%s\"\n",
                     options.listen.c_str());
        return kExitUsage;
    }
    std::error_code ec;
    std::filesystem::create_directories(options.out, ec);
    if (!std::filesystem::is_directory(options.out)) return ReportProblem("cannot make the directory " + options.out);

#if defined(_WIN32)
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return ReportProblem("the socket library does not start");
#endif
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
        return ReportProblem("cannot resolve " + host);
    }
    Socket listener = kNoSocket;
    for (addrinfo* a = found; a != nullptr && listener == kNoSocket; a = a->ai_next) {
        Socket s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == kNoSocket) continue;
        int yes = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
        if (::bind(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0 && ::listen(s, 16) == 0) {
            listener = s;
        } else {
            CloseSocket(s);
        }
    }
    ::freeaddrinfo(found);
    if (listener == kNoSocket) return ReportProblem("cannot listen on " + options.listen);

    // The port actually taken (an ephemeral one for port 0).
    sockaddr_storage bound{};
    socklen_t boundSize = sizeof bound;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &boundSize);
    const unsigned boundPort = bound.ss_family == AF_INET6
                                   ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                   : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);

    Shared shared;
    shared.options = options;
    shared.tagBytes = vprint::FromUtf8(options.tag, vprint::AnsiCodePage());
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    const bool v6 = host.find(':') != std::string::npos;
    shared.Log("listening on " + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(boundPort) + ", labels in " +
               options.out);

    // One thread per connection; finished ones are joined as the loop
    // goes round, and at most kMostConnections run at once (further
    // connections wait in the listen queue).
    constexpr std::size_t kMostConnections = 32;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> workers;
    std::uint64_t finished = 0;
    auto reap = [&] {
        for (auto it = workers.begin(); it != workers.end();) {
            if (*it->done) {
                it->thread.join();
                it = workers.erase(it);
                ++finished;
            } else {
                ++it;
            }
        }
    };
    while (!g_stop) {
        reap();
        if (options.once && finished > 0) break;
        if (workers.size() >= kMostConnections) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        const int ready = PollOne(listener, 200);
        if (ready <= 0) continue;
        const Socket s = ::accept(listener, nullptr, nullptr);
        if (s == kNoSocket) continue;
        const std::uint64_t id = ++shared.connections;
        auto done = std::make_shared<std::atomic<bool>>(false);
        workers.push_back(Worker{std::thread([&shared, s, id, done] {
                                     Serve(shared, s, id);
                                     *done = true;
                                 }),
                                 done});
    }
    CloseSocket(listener);
    for (Worker& w : workers) w.thread.join();
    shared.Log("stopped after " + std::to_string(shared.connections.load()) + " connections and " +
               std::to_string(shared.labels->load()) + " labels");
#if defined(_WIN32)
    WSACleanup();
#endif
    return shared.failed ? kExitFailed : 0;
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
    sub->add_option("--out", options->out, "Directory for the label-NNNNNN.png and .json files")
        ->capture_default_str();
    sub->add_option("--status", options->status, "The two characters of the status answer")
        ->capture_default_str()
        ->check([](const std::string& s) { return s.size() == 2 ? std::string() : "two characters"; });
    sub->add_option("--tag", options->tag, "The answer to tag reads");
    sub->add_flag("--once", options->once, "End when the first connection has closed");
    return [options] { return RunServe(*options); };
}

}  // namespace tavlen::cli
