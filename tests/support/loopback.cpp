/*
 * Plays the network side of the tests on the loopback address: listeners that accept, ignore or
 * refuse connections, and a printer that takes in what a client sends. The printer runs a thread
 * that accepts one connection and then receives, pauses or ends it, while the test's thread sets
 * flags and waits for results under a shared mutex and condition variable. Separate helpers report
 * the TCP state of the client's end as the system sees it. The small wrappers at the top hide the
 * differences between Winsock and POSIX sockets from the code below.
 */
#include "support/loopback.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#  include <winsock2.h>
#  include <ws2tcpip.h>
#  include <iphlpapi.h>
#else
#  include <arpa/inet.h>
#  include <cerrno>
#  include <fcntl.h>
#  include <linux/inet_diag.h>
#  include <linux/netlink.h>
#  include <linux/sock_diag.h>
#  include <netinet/in.h>
#  include <netinet/tcp.h>
#  include <poll.h>
#  include <sys/socket.h>
#  include <unistd.h>
#endif

namespace tavlen::test {

namespace {

#if defined(_WIN32)
using Native = SOCKET;
Native N(TestSocket s) { return static_cast<SOCKET>(s); }
// Maps the system's failure value to kNoSocket, so the shared code needs only one comparison.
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
// The present flags are read first, so that the others stay as they are.
void SetNonBlocking(TestSocket s) { fcntl(N(s), F_SETFL, fcntl(N(s), F_GETFL) | O_NONBLOCK); }
#endif

// select() on one socket; true when it is ready within `ms`.
bool Ready(TestSocket s, bool forWriting, int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(N(s), &set);
    // Split into seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    const int n = forWriting ? select(static_cast<int>(N(s)) + 1, nullptr, &set, nullptr, &limit)
                             : select(static_cast<int>(N(s)) + 1, &set, nullptr, nullptr, &limit);
    // A time-out gives 0 and an error a negative number; both count as not ready.
    return n > 0;
}

// Port 0 leaves the choice to the system, and getsockname then tells which port it took.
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
    // The static runs WSAStartup once per process, however many sockets the tests make.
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
    // Set before listen, because accepted connections take their buffer size from the listener.
    // Zero keeps the system's default.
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
    // The bind was made with port 0, so the real number has to be asked for.
    getsockname(N(socket_), reinterpret_cast<sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
}

Listener::~Listener() {
    // The clients that FillQueue left waiting are closed here; they had to stay open until now to
    // keep the queue full.
    for (TestSocket s : queued_) CloseNative(s);
    if (socket_ != kNoSocket) CloseNative(socket_);
}

TestSocket Listener::Accept(int ms) {
    // A listening socket becomes readable when a connection waits, so the accept after it does not
    // normally block.
    if (socket_ == kNoSocket || !Ready(socket_, false, ms)) return kNoSocket;
    return T(accept(N(socket_), nullptr, nullptr));
}

bool Listener::FillQueue() {
    // A connect that the system completes lands in the queue; once one stays
    // unanswered, the queue is full.
    for (int i = 0; i < 64; ++i) {
        const TestSocket s = NewSocket();
        if (s == kNoSocket) return false;
        // A connect on a blocking socket would hang at the very attempt that shows the queue is
        // full.
        SetNonBlocking(s);
        const sockaddr_in a = Loopback(port_);
        connect(N(s), reinterpret_cast<const sockaddr*>(&a), sizeof a);
        queued_.push_back(s);
        // Writable means the connect has been answered. The first one still silent after 300 ms
        // ends the loop; if all 64 are answered, the result is false.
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
    // Never freed, so the sockets stay bound right up to the end of the process.
    static std::vector<TestSocket>* const held = new std::vector<TestSocket>;
    const std::lock_guard<std::mutex> lock(heldLock);
    held->push_back(s);
    return ntohs(a.sin_port);
}

// A family of 6 gives IPv6 and any other value IPv4. Failure returns kNoSocket without failing the
// test, so the caller can decide what a missing family or a taken port means. The caller closes
// the socket.
TestSocket ListenLoopback(int family, std::uint16_t port, std::uint16_t* bound) {
    StartTestSockets();
    const TestSocket s = T(::socket(family == 6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0));
    if (s == kNoSocket) return kNoSocket;
    // Large enough and suitably aligned for either address family.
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
    // Callers that chose the port themselves may pass null.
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

// Stops at `count` bytes, at the time limit, at the end of the connection or on an error, and
// returns what came until then. The last read may bring more than was asked for, as it takes up to
// 4096 bytes at once.
std::string ReceiveSome(TestSocket s, std::size_t count, int ms) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (out.size() < count) {
        // Worked out anew in each round, so `ms` limits the whole call and not each single wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !Ready(s, false, static_cast<int>(left.count()))) break;
        char buffer[4096];
        const int n = static_cast<int>(recv(N(s), buffer, sizeof buffer, 0));
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// Lingering with a time of zero makes the close send a reset instead of the usual orderly end, and
// drops unsent data.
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

// Looks at the client's end of the connection, so the local port is the client's. A lookup that
// fails gives kOther, so it is not mistaken for a socket that has gone. TIME_WAIT counts as gone,
// since the client has closed by then.
ClientState ClientStateOf(std::uint16_t clientPort, std::uint16_t serverPort) {
#if defined(_WIN32)
    // Under wine the table is the host's, which wine reads from the system.
    ULONG size = 0;
    // The first call only asks for the size. The table may grow before the second, hence the 4096
    // spare bytes.
    GetTcpTable(nullptr, &size, FALSE);
    std::vector<unsigned char> buffer(size + 4096);
    size = static_cast<ULONG>(buffer.size());
    auto* table = reinterpret_cast<MIB_TCPTABLE*>(buffer.data());
    if (GetTcpTable(table, &size, FALSE) != NO_ERROR) return ClientState::kOther;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCPROW& row = table->table[i];
        // The table holds ports in network byte order in the low 16 bits.
        if (ntohs(static_cast<u_short>(row.dwLocalPort)) != clientPort ||
            ntohs(static_cast<u_short>(row.dwRemotePort)) != serverPort || ntohl(row.dwRemoteAddr) != INADDR_LOOPBACK ||
            row.dwState == MIB_TCP_STATE_TIME_WAIT) {
            continue;
        }
        return row.dwState == MIB_TCP_STATE_ESTAB        ? ClientState::kEstablished
               : row.dwState == MIB_TCP_STATE_CLOSE_WAIT ? ClientState::kCloseWait
                                                         : ClientState::kOther;
    }
    return ClientState::kNone;
#else
    // One socket looked up by its addresses through the kernel's socket
    // diagnostics: exact, where a read of /proc/net/tcp may skip an entry
    // while other sockets come and go.
    const int nl = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0) return ClientState::kOther;
    // Header and request lie one behind the other, because the kernel expects them as a single
    // message.
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // Without the dump flag the kernel looks up the one socket that matches the addresses instead
    // of listing the table.
    ask.header.nlmsg_flags = NLM_F_REQUEST;
    ask.request.sdiag_family = AF_INET;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = ~0u;
    // The accepted socket on the server's side has the same two ports the other way round, so this
    // order picks the client's.
    ask.request.id.idiag_sport = htons(clientPort);
    ask.request.id.idiag_dport = htons(serverPort);
    ask.request.id.idiag_src[0] = htonl(INADDR_LOOPBACK);
    ask.request.id.idiag_dst[0] = htonl(INADDR_LOOPBACK);
    // No cookie is known, so the match is made by address and port alone.
    ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    ClientState found = ClientState::kOther;
    // Aligned because the bytes are read in place as message headers.
    alignas(nlmsghdr) char answer[8192];
    if (::send(nl, &ask, sizeof ask, 0) == static_cast<ssize_t>(sizeof ask)) {
        const ssize_t n = ::recv(nl, answer, sizeof answer, 0);
        const auto* reply = reinterpret_cast<const nlmsghdr*>(answer);
        if (n >= static_cast<ssize_t>(sizeof(nlmsghdr)) && NLMSG_OK(reply, static_cast<unsigned>(n))) {
            if (reply->nlmsg_type == NLMSG_ERROR) {
                const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(reply));
                // This error is the kernel's word that no such socket exists; other errors leave
                // the result at kOther.
                if (error->error == -ENOENT) found = ClientState::kNone;
            } else if (reply->nlmsg_type == SOCK_DIAG_BY_FAMILY) {
                const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
                found = socket->idiag_state == TCP_ESTABLISHED  ? ClientState::kEstablished
                        : socket->idiag_state == TCP_CLOSE_WAIT ? ClientState::kCloseWait
                        : socket->idiag_state == TCP_TIME_WAIT  ? ClientState::kNone
                                                                : ClientState::kOther;
            }
        }
    }
    ::close(nl);
    return found;
#endif
}

Printer::Printer(bool paused, int receiveBuffer) : listener_(4, receiveBuffer), paused_(paused) {
    // Started in the body, when the members that Run uses have been constructed.
    thread_ = std::thread([this] { Run(); });
}

Printer::~Printer() {
    // Run looks at this flag between waits of at most 50 ms, so the join is short. The socket is
    // closed only after it, when the thread can no longer be using it.
    stop_ = true;
    thread_.join();
    CloseTestSocket(connection_);
}

void Printer::Resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    // No notification is needed, as a paused Run looks at the flag every 10 ms.
    paused_ = false;
}

// Serves a single connection and is the only place that reads from it. It ends when the client
// closes, an error occurs, the test asks for the end, or the printer is destroyed.
void Printer::Run() {
    TestSocket c = kNoSocket;
    while (!stop_ && c == kNoSocket) c = listener_.Accept(50);
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    const bool known = c != kNoSocket && getpeername(N(c), reinterpret_cast<sockaddr*>(&from), &fromSize) == 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connection_ = c;
        // Kept for WaitForClient, which finds the client's socket by this port.
        if (known) clientPort_ = ntohs(from.sin_port);
    }
    changed_.notify_all();
    char buffer[65536];
    while (!stop_ && c != kNoSocket) {
        bool paused, end, reset;
        {
            // The flags are copied so that the waiting and receiving below happen without the
            // lock, and the test's thread is not held up.
            std::lock_guard<std::mutex> lock(mutex_);
            paused = paused_;
            end = endRequested_;
            reset = endWithReset_;
        }
        // Checked before the pause, so a paused printer can still end its connection.
        if (end) {
            if (reset) {
                ResetAndClose(c);
            } else {
                CloseNative(c);
            }
            std::lock_guard<std::mutex> lock(mutex_);
            // Marks the socket as closed already, so the destructor does not close it a second
            // time.
            connection_ = kNoSocket;
            ended_ = true;
            changed_.notify_all();
            return;
        }
        // Nothing is received during a pause, so the buffers fill up and the client's writes stall
        // in the end.
        if (paused) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // The short wait lets a stop, a pause or an end take effect while the client is silent.
        if (!Ready(c, false, 50)) continue;
        const int n = static_cast<int>(recv(N(c), buffer, sizeof buffer, 0));
        std::lock_guard<std::mutex> lock(mutex_);
        if (n > 0) {
            bytes_.append(buffer, static_cast<std::size_t>(n));
        } else {
            // Zero means the client has closed, a negative value an error. The socket stays open
            // on this side until the destructor closes it.
            ended_ = true;
        }
        changed_.notify_all();
        if (n <= 0) return;
    }
}

std::string Printer::Received(std::size_t count, int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The end of the connection also stops the wait, since no more bytes can come. The result is
    // all bytes so far, which may be fewer or more than `count`.
    changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return bytes_.size() >= count || ended_; });
    return bytes_;
}

bool Printer::Ended(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return ended_; });
}

bool Printer::WaitForClient(ClientState state, int ms) {
    std::uint16_t client = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copied out, so the lookups below run without holding the lock and Run can go on
        // receiving.
        client = clientPort_;
    }
    // Still zero if no client has been accepted yet; that is reported at once and not waited for.
    if (client == 0) return false;
    // "Gone" is taken from three looks in a row: the table that wine reads
    // may leave out a row that other sockets' changes moved past.
    const int looks = state == ClientState::kNone ? 3 : 1;
    int seen = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // A look that differs starts the count again: for kNone, the looks none, other, none,
        // none, none succeed at the fifth.
        seen = ClientStateOf(client, port()) == state ? seen + 1 : 0;
        if (seen == looks) return true;
        // Checked after the look, so even an `ms` of 0 gives one. That cannot be enough for kNone,
        // which takes three.
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Only asks for the end; Run does the closing, so the socket is not closed while Run is receiving
// on it. Each of the two waits may take up to `ms`, and the result is false if either runs out.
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
