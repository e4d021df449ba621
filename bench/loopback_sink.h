// A loopback peer for the network benchmarks.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace tavlen::bench {

// A peer on 127.0.0.1 that accepts one connection (with `many`, one after
// the other until it goes) and reads and drops everything until it ends,
// counting the bytes; its thread runs on CPU `cpu` when that is not -1.
class Sink {
public:
    explicit Sink(bool many = false, int cpu = -1) : many_(many) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
            std::abort();
        }
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, cpu] {
            if (cpu >= 0) {
                cpu_set_t set;
                CPU_ZERO(&set);
                CPU_SET(cpu, &set);
                pthread_setaffinity_np(pthread_self(), sizeof set, &set);
            }
            do {
                const int c = accept(listener_, nullptr, nullptr);
                char buffer[1 << 16];
                ssize_t n;
                while (c >= 0 && (n = ::recv(c, buffer, sizeof buffer, 0)) > 0) {
                    bytes_ += static_cast<std::uint64_t>(n);
                }
                if (c >= 0) ::close(c);
            } while (many_ && !stop_);
        });
    }
    ~Sink() {
        if (many_) {
            // The last connection, which ends the loop.
            stop_ = true;
            ::close(Connect());
        }
        thread_.join();
        ::close(listener_);
    }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;
    std::uint16_t port() const { return port_; }
    // The bytes received so far, on every connection.
    std::uint64_t bytes() const { return bytes_; }

    // A plain blocking client connection to the sink.
    int Connect() const { return ConnectLoopback(port_); }

    // A plain blocking client connection to 127.0.0.1:port.
    static int ConnectLoopback(std::uint16_t port) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
        return s;
    }

private:
    bool many_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> bytes_{0};
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

}  // namespace tavlen::bench
