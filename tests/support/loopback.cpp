#include "support/loopback.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tavlen::test {

namespace {

#if defined(_WIN32)
using Native = SOCKET;
Native N(TestSocket s) { return static_cast<SOCKET>(s); }
TestSocket T(SOCKET s) { return s == INVALID_SOCKET ? kNoSocket : static_cast<TestSocket>(s); }
void CloseNative(TestSocket s) { closesocket(N(s)); }
void SetNonBlocking(TestSocket s) {
    u_long on = 1;
    ioctlsocket(N(s), FIONBIO, &on);
}
#else
using Native = int;
Native N(TestSocket s) { return static_cast<int>(s); }
TestSocket T(int s) { return s < 0 ? kNoSocket : s; }
void CloseNative(TestSocket s) { ::close(N(s)); }
void SetNonBlocking(TestSocket s) { fcntl(N(s), F_SETFL, fcntl(N(s), F_GETFL) | O_NONBLOCK); }
#endif

// select() on one socket; true when it is ready within `ms`.
bool Ready(TestSocket s, bool forWriting, int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(N(s), &set);
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    const int n = forWriting ? select(static_cast<int>(N(s)) + 1, nullptr, &set, nullptr, &limit)
                             : select(static_cast<int>(N(s)) + 1, &set, nullptr, nullptr, &limit);
    return n > 0;
}

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

TestSocket NewSocket() { return T(::socket(AF_INET, SOCK_STREAM, 0)); }

}  // namespace

void StartTestSockets() {
#if defined(_WIN32)
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    ASSERT_TRUE(started) << "WSAStartup failed";
#endif
}

Listener::Listener(int backlog, int receiveBuffer) {
    StartTestSockets();
    socket_ = NewSocket();
    if (socket_ == kNoSocket) {
        ADD_FAILURE() << "no socket";
        return;
    }
    if (receiveBuffer != 0) {
        setsockopt(N(socket_), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer),
                   sizeof receiveBuffer);
    }
    sockaddr_in a = Loopback(0);
    if (bind(N(socket_), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(N(socket_), backlog) != 0) {
        ADD_FAILURE() << "cannot listen on 127.0.0.1";
        return;
    }
#if defined(_WIN32)
    int size = sizeof a;
#else
    socklen_t size = sizeof a;
#endif
    getsockname(N(socket_), reinterpret_cast<sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
}

Listener::~Listener() {
    for (TestSocket s : queued_) CloseNative(s);
    if (socket_ != kNoSocket) CloseNative(socket_);
}

TestSocket Listener::Accept(int ms) {
    if (socket_ == kNoSocket || !Ready(socket_, false, ms)) return kNoSocket;
    return T(accept(N(socket_), nullptr, nullptr));
}

bool Listener::FillQueue() {
    // A connect that the system completes lands in the queue; once one stays
    // unanswered, the queue is full.
    for (int i = 0; i < 64; ++i) {
        const TestSocket s = NewSocket();
        if (s == kNoSocket) return false;
        SetNonBlocking(s);
        const sockaddr_in a = Loopback(port_);
        connect(N(s), reinterpret_cast<const sockaddr*>(&a), sizeof a);
        queued_.push_back(s);
        if (!Ready(s, true, 300)) return true;
    }
    return false;
}

std::uint16_t UnusedPort() {
    StartTestSockets();
    const TestSocket s = NewSocket();
    sockaddr_in a = Loopback(0);
    bind(N(s), reinterpret_cast<sockaddr*>(&a), sizeof a);
#if defined(_WIN32)
    int size = sizeof a;
#else
    socklen_t size = sizeof a;
#endif
    getsockname(N(s), reinterpret_cast<sockaddr*>(&a), &size);
    // The socket stays bound without listening until the process ends: a
    // connect is refused, and no listener of a test running beside this one
    // can take the port meanwhile (a closed port's number may be handed out
    // again at once).
    static std::mutex heldLock;
    static std::vector<TestSocket>* const held = new std::vector<TestSocket>;
    const std::lock_guard<std::mutex> lock(heldLock);
    held->push_back(s);
    return ntohs(a.sin_port);
}

TestSocket ListenLoopback(int family, std::uint16_t port, std::uint16_t* bound) {
    StartTestSockets();
    const TestSocket s = T(::socket(family == 6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0));
    if (s == kNoSocket) return kNoSocket;
    sockaddr_storage storage{};
    int length = 0;
    if (family == 6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        a->sin6_addr = in6addr_loopback;
        length = sizeof *a;
    } else {
        *reinterpret_cast<sockaddr_in*>(&storage) = Loopback(port);
        length = sizeof(sockaddr_in);
    }
    if (bind(N(s), reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(N(s), 4) != 0) {
        CloseNative(s);
        return kNoSocket;
    }
#if defined(_WIN32)
    int size = sizeof storage;
#else
    socklen_t size = sizeof storage;
#endif
    getsockname(N(s), reinterpret_cast<sockaddr*>(&storage), &size);
    if (bound != nullptr) {
        *bound = family == 6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port)
                             : ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    }
    return s;
}

TestSocket AcceptWithin(TestSocket listener, int ms) {
    if (listener == kNoSocket || !Ready(listener, false, ms)) return kNoSocket;
    return T(accept(N(listener), nullptr, nullptr));
}

std::string ReceiveSome(TestSocket s, std::size_t count, int ms) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (out.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !Ready(s, false, static_cast<int>(left.count()))) break;
        char buffer[4096];
        const int n = static_cast<int>(recv(N(s), buffer, sizeof buffer, 0));
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

void ResetAndClose(TestSocket s) {
    linger l{};
    l.l_onoff = 1;
    l.l_linger = 0;
    setsockopt(N(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
    CloseNative(s);
}

void CloseTestSocket(TestSocket s) {
    if (s != kNoSocket) CloseNative(s);
}

ClientState ClientStateOf(std::uint16_t port) {
    ClientState found = ClientState::kNone;
#if defined(_WIN32)
    // Under wine the table is the host's (wine reads it from the system).
    ULONG size = 0;
    GetTcpTable(nullptr, &size, FALSE);
    std::vector<unsigned char> buffer(size + 4096);
    size = static_cast<ULONG>(buffer.size());
    auto* table = reinterpret_cast<MIB_TCPTABLE*>(buffer.data());
    if (GetTcpTable(table, &size, FALSE) != NO_ERROR) return ClientState::kOther;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCPROW& row = table->table[i];
        if (ntohs(static_cast<u_short>(row.dwRemotePort)) != port || ntohl(row.dwRemoteAddr) != INADDR_LOOPBACK) {
            continue;
        }
        found = row.dwState == MIB_TCP_STATE_ESTAB       ? ClientState::kEstablished
                : row.dwState == MIB_TCP_STATE_CLOSE_WAIT ? ClientState::kCloseWait
                                                           : ClientState::kOther;
    }
#else
    // Lines of /proc/net/tcp: "sl local rem st ...", addresses as hexadecimal
    // IP:PORT (127.0.0.1 is 0100007F), states 01 established, 08 close-wait.
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (remote != wanted) continue;
        found = state == "01" ? ClientState::kEstablished : state == "08" ? ClientState::kCloseWait : ClientState::kOther;
    }
#endif
    return found;
}

bool WaitForClientState(std::uint16_t port, ClientState state, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (ClientStateOf(port) == state) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

Printer::Printer(bool paused, int receiveBuffer) : listener_(4, receiveBuffer), paused_(paused) {
    thread_ = std::thread([this] { Run(); });
}

Printer::~Printer() {
    stop_ = true;
    thread_.join();
    CloseTestSocket(connection_);
}

void Printer::Resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = false;
}

void Printer::Run() {
    TestSocket c = kNoSocket;
    while (!stop_ && c == kNoSocket) c = listener_.Accept(50);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connection_ = c;
    }
    changed_.notify_all();
    char buffer[65536];
    while (!stop_ && c != kNoSocket) {
        bool paused, end, reset;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            paused = paused_;
            end = endRequested_;
            reset = endWithReset_;
        }
        if (end) {
            if (reset) {
                ResetAndClose(c);
            } else {
                CloseNative(c);
            }
            std::lock_guard<std::mutex> lock(mutex_);
            connection_ = kNoSocket;
            ended_ = true;
            changed_.notify_all();
            return;
        }
        if (paused) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (!Ready(c, false, 50)) continue;
        const int n = static_cast<int>(recv(N(c), buffer, sizeof buffer, 0));
        std::lock_guard<std::mutex> lock(mutex_);
        if (n > 0) {
            bytes_.append(buffer, static_cast<std::size_t>(n));
        } else {
            ended_ = true;
        }
        changed_.notify_all();
        if (n <= 0) return;
    }
}

std::string Printer::Received(std::size_t count, int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return bytes_.size() >= count || ended_; });
    return bytes_;
}

bool Printer::Ended(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return ended_; });
}

bool Printer::EndConnection(bool reset, int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return connection_ != kNoSocket; })) {
        return false;
    }
    endRequested_ = true;
    endWithReset_ = reset;
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return ended_; });
}

}  // namespace tavlen::test
