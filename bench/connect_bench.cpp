// LBL_ConnectEx by host name beside the same connect by literal address, with
// a raw connect(2) to the same peer as the reference. The name is looked up
// through the hosts file ("localhost"): the lookup, on a thread of its own,
// may add less than 1 ms to a connect (compare ConnectByName with
// ConnectByLiteral in the same run).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tavlen.h"

namespace {

// Listens on 127.0.0.1 and, at the same port where it can, on ::1, and
// accepts and closes every connection, so that "localhost" answers at once
// whichever address the resolver gives first.
class Acceptor {
public:
    Acceptor() {
        sockets_.push_back(Listen(AF_INET, 0));
        if (sockets_.back() < 0) std::abort();
        const int v6 = Listen(AF_INET6, port_);
        if (v6 >= 0) sockets_.push_back(v6);
        thread_ = std::thread([this] {
            std::vector<pollfd> fds;
            for (int s : sockets_) fds.push_back({s, POLLIN, 0});
            while (!stop_) {
                if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
                for (const pollfd& p : fds) {
                    if ((p.revents & POLLIN) == 0) continue;
                    const int c = ::accept(p.fd, nullptr, nullptr);
                    if (c >= 0) ::close(c);
                }
            }
        });
    }
    ~Acceptor() {
        stop_ = true;
        thread_.join();
        for (int s : sockets_) ::close(s);
    }
    Acceptor(const Acceptor&) = delete;
    Acceptor& operator=(const Acceptor&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int Listen(int family, std::uint16_t port) {
        const int s = ::socket(family, SOCK_STREAM, 0);
        if (s < 0) return -1;
        sockaddr_storage storage{};
        socklen_t size = 0;
        if (family == AF_INET) {
            auto* a = reinterpret_cast<sockaddr_in*>(&storage);
            a->sin_family = AF_INET;
            a->sin_port = htons(port);
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            size = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
            a->sin6_family = AF_INET6;
            a->sin6_port = htons(port);
            a->sin6_addr = in6addr_loopback;
            size = sizeof *a;
        }
        if (::bind(s, reinterpret_cast<sockaddr*>(&storage), size) != 0 || ::listen(s, 128) != 0) {
            ::close(s);
            return -1;
        }
        if (port == 0) {
            getsockname(s, reinterpret_cast<sockaddr*>(&storage), &size);
            port_ = ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
        }
        return s;
    }

    std::vector<int> sockets_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void ConnectAndClose(benchmark::State& state, const char16_t* host) {
    Acceptor acceptor;
    for (auto _ : state) {
        if (LBL_ConnectEx(host, acceptor.port(), 2000) != 0) {
            state.SkipWithError("LBL_ConnectEx failed");
            break;
        }
        LBL_CloseConnect();
    }
}

void BM_ConnectByName(benchmark::State& state) { ConnectAndClose(state, u"localhost"); }
BENCHMARK(BM_ConnectByName)->Unit(benchmark::kMicrosecond);

void BM_ConnectByLiteral(benchmark::State& state) { ConnectAndClose(state, u"127.0.0.1"); }
BENCHMARK(BM_ConnectByLiteral)->Unit(benchmark::kMicrosecond);

// Reference: a blocking connect(2) to the same kind of peer, and closing it.
void BM_RawConnect(benchmark::State& state) {
    Acceptor acceptor;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(acceptor.port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (auto _ : state) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        if (s < 0 || ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
        ::close(s);
    }
}
BENCHMARK(BM_RawConnect)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
