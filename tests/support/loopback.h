// Loopback TCP peers that the network tests make for themselves: a printer
// that listens on 127.0.0.1 in a thread of the test, one that never accepts
// (its queue is full), and a port where nothing listens.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavlen::test {

// A socket of the test: a Winsock SOCKET or a POSIX descriptor.
using TestSocket = std::intptr_t;
inline constexpr TestSocket kNoSocket = -1;

// Starts the socket library for the test process (once) and fails the test
// if that is impossible.
void StartTestSockets();

// A listening socket on 127.0.0.1 with an ephemeral port.
class Listener {
public:
    // receiveBuffer: when non-zero, the receive buffer that accepted
    // connections get (set before listening, so it applies from the start).
    explicit Listener(int backlog = 4, int receiveBuffer = 0);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    std::uint16_t port() const { return port_; }
    TestSocket socket() const { return socket_; }
    // The next connection, or kNoSocket after `ms` milliseconds.
    TestSocket Accept(int ms);

    // Connects until the accept queue is full, so that a further connect
    // gets no answer. False when the queue does not fill.
    bool FillQueue();

private:
    TestSocket socket_ = kNoSocket;
    std::uint16_t port_ = 0;
    std::vector<TestSocket> queued_;
};

// A port on 127.0.0.1 where nothing listens (and, for the rest of the
// process, nothing else can).
std::uint16_t UnusedPort();

// A socket listening on the loopback address of `family` (4: 127.0.0.1,
// 6: ::1) at `port` (0: an ephemeral one, put into `bound`); kNoSocket when
// that address or port cannot be had (no IPv6 here, the port is taken).
TestSocket ListenLoopback(int family, std::uint16_t port, std::uint16_t* bound = nullptr);
// The next connection on a listening socket, or kNoSocket after `ms`.
TestSocket AcceptWithin(TestSocket listener, int ms);
// Reads from a connected socket until `count` bytes arrived, the peer ended
// or `ms` passed; returns what arrived.
std::string ReceiveSome(TestSocket s, std::size_t count, int ms);

// Closes with a reset (SO_LINGER 0) instead of an orderly close.
void ResetAndClose(TestSocket s);

// The state the system keeps for the client's end of the connection from
// 127.0.0.1:`clientPort` to 127.0.0.1:`serverPort`: what a test waits for
// after a printer ended a connection, before it looks at the library's next
// call. kNone: the system has no such connection (it took in a reset), or
// only its time-wait remains.
enum class ClientState { kNone, kEstablished, kCloseWait, kOther };
ClientState ClientStateOf(std::uint16_t clientPort, std::uint16_t serverPort);
void CloseTestSocket(TestSocket s);

// A printer: accepts one connection in a thread of its own and collects
// every byte until the connection ends. With `paused` it accepts but reads
// nothing until Resume().
class Printer {
public:
    explicit Printer(bool paused = false, int receiveBuffer = 0);
    ~Printer();
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    std::uint16_t port() const { return listener_.port(); }
    void Resume();
    // Waits up to `ms` until at least `count` bytes arrived; returns them all.
    std::string Received(std::size_t count, int ms = 10000);
    // Waits up to `ms` until the library ended the connection.
    bool Ended(int ms = 10000);
    // Waits up to `ms` for the connection, then ends it: with a reset, or
    // with an orderly close.
    bool EndConnection(bool reset, int ms = 10000);
    // Waits up to `ms` until the system's record of the client's end of the
    // connection is in `state` (ClientStateOf).
    bool WaitForClient(ClientState state, int ms = 10000);

private:
    void Run();

    Listener listener_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string bytes_;
    TestSocket connection_ = kNoSocket;
    std::uint16_t clientPort_ = 0;  // the port the connection came from
    bool paused_;
    bool ended_ = false;
    bool endRequested_ = false;
    bool endWithReset_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace tavlen::test
