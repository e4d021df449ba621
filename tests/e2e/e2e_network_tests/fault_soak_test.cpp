// A fault soak of the network connection: 10,000 labels of mixed calls to a
// loopback printer that, connection by connection, reads everything, resets
// at a random byte offset, closes at one, stalls or trickles. Every label is
// either reported failed or arrives whole, in order, with nothing broken in
// between; a label reported sent that did not arrive may only be one the
// system still held when the printer itself ended the connection.
#include <gtest/gtest.h>

#ifndef _WIN32
#  include <arpa/inet.h>
#  include <netinet/in.h>
#  include <poll.h>
#  include <sys/socket.h>
#  include <unistd.h>

#  include <atomic>
#  include <chrono>
#  include <cstdio>
#  include <mutex>
#  include <random>
#  include <string>
#  include <thread>
#  include <vector>

#  include "support/library.h"
#  include "support/wide.h"

namespace tavlen::test {
namespace {

enum class Behaviour { kWhole, kReset, kClose, kStall, kTrickle };

// What the printer made of one connection.
struct Session {
    Behaviour behaviour;
    std::string bytes;
    bool endedByPrinter = false;
};

// Accepts connections one after another; each gets the next behaviour of a
// seeded sequence and is read in a thread of its own until it ends.
class SoakPrinter {
public:
    explicit SoakPrinter(unsigned seed) : random_(seed) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 8);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~SoakPrinter() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }
    // Every session, once the connections still waiting have been served
    // too and each has ended.
    std::vector<Session> Sessions() {
        draining_ = true;
        if (thread_.joinable()) thread_.join();
        return sessions_;
    }

private:
    void Run() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, draining_ ? 300 : 20) <= 0) {
                if (draining_) return;
                continue;
            }
            const int c = ::accept(listener_, nullptr, nullptr);
            if (c < 0) continue;
            Session s;
            s.behaviour = static_cast<Behaviour>(random_() % 5);
            const std::size_t endAt = 1 + random_() % 20000;
            Serve(c, s, endAt);
            sessions_.push_back(std::move(s));
        }
    }
    // Reads until the library closes, or ends the connection itself.
    void Serve(int c, Session& s, std::size_t endAt) {
        char buffer[4096];
        for (;;) {
            std::size_t want = sizeof buffer;
            if (s.behaviour == Behaviour::kReset || s.behaviour == Behaviour::kClose) {
                if (s.bytes.size() >= endAt) {
                    if (s.behaviour == Behaviour::kReset) {
                        const linger l{1, 0};
                        ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                    }
                    ::close(c);
                    s.endedByPrinter = true;
                    return;
                }
                want = std::min(want, endAt - s.bytes.size());
            }
            if (s.behaviour == Behaviour::kTrickle) {
                want = 1 + random_() % 64;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            if (s.behaviour == Behaviour::kStall && s.bytes.size() >= endAt && s.bytes.size() < endAt + 1) {
                // One long pause part-way, longer than the send limit.
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
            }
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) {
                if (stop_) break;
                continue;
            }
            const ssize_t n = ::recv(c, buffer, want, 0);
            if (n <= 0) break;
            s.bytes.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(c);
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::mt19937 random_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> draining_{false};
    std::thread thread_;
    std::vector<Session> sessions_;
};

// Every 7th label carries a logo: a binary graphic of 3,000 bytes.
std::string Logo(int id) {
    std::string bits(3000, '\0');
    for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<char>(i * 7 + static_cast<std::size_t>(id));
    return bits;
}

// The bytes of label `id`: its commands.
std::string LabelBytes(int id) {
    std::string bytes = "N\r\n";
    if (id % 7 == 0) bytes += "GW0,0,100,30" + Logo(id);
    return bytes + "T10,20,0,3,1,1,N,\"L" + std::to_string(id) + "\"\r\nW1,1\r\n";
}

class FaultSoak : public LibraryTest {
protected:
    void TearDown() override {
        // The limits are the process's: the defaults back for the tests after.
        if (lib != nullptr) lib->LBL_SetTimeouts(10000, 5000, 30000, 0);
        LibraryTest::TearDown();
    }
};

TEST_F(FaultSoak, EveryLabelArrivesWholeOrIsReportedFailed) {
    constexpr int kLabels = 10000;
    // Short limits, so that stalls end in a reported failure within the run.
    ASSERT_EQ(lib->LBL_SetTimeouts(2000, 100, 100, 0), 0);
    SoakPrinter printer(20261223);
    std::vector<int> sentOn(kLabels, -1);     // the connection a label was reported sent on
    std::vector<std::vector<int>> attempted;  // the labels tried on each connection, in order
    int connection = -1;
    bool connected = false;
    int failed = 0, reconnects = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int id = 0; id < kLabels; ++id) {
        if (!connected) {
            // The printer takes connections one at a time: the library's
            // close ends the session before the next connect.
            if (lib->LBL_Connect(TX("127.0.0.1"), printer.port()) != 0) {
                ++failed;
                continue;
            }
            connected = true;
            ++connection;
            attempted.emplace_back();
            ++reconnects;
        }
        std::string text = "L";
        text += std::to_string(id);
        const Text16 wide(text.begin(), text.end());
        attempted.back().push_back(id);
        const std::string logo = Logo(id);
        const bool ok = lib->LBL_ClearBuffer() == 0 &&
                        (id % 7 != 0 ||
                         lib->LBL_DrawBinGraphics(0, 0, 100, 30, reinterpret_cast<const uint8_t*>(logo.data())) == 0) &&
                        lib->LBL_DrawText(10, 20, 0, 3, 1, 1, 'N', wide.c_str()) == 0 && lib->LBL_PrintLabel(1, 1) == 0;
        if (ok) {
            sentOn[id] = connection;
        } else {
            ++failed;
        }
        // A label that failed, and every 250th, ends the connection.
        if (!ok || id % 250 == 249) {
            lib->LBL_CloseConnect();
            connected = false;
        }
    }
    lib->LBL_CloseConnect();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::vector<Session> sessions = printer.Sessions();
    ASSERT_EQ(static_cast<int>(sessions.size()), connection + 1);

    // Each session holds whole labels in rising order, at most the last of
    // them cut short.
    std::vector<int> arrivedOn(kLabels, -1);
    int inFlight = 0, lost = 0;
    for (int c = 0; c < static_cast<int>(sessions.size()); ++c) {
        const std::string& got = sessions[c].bytes;
        std::size_t at = 0;
        for (const int id : attempted[c]) {
            if (at == got.size()) break;
            const std::string want = LabelBytes(id);
            if (got.compare(at, want.size(), want) == 0) {
                arrivedOn[id] = c;
                at += want.size();
                continue;
            }
            // Anything else must be the start of this label, at the very end
            // of the session: nothing follows a cut label.
            ASSERT_TRUE(got.size() - at < want.size() && want.compare(0, got.size() - at, got, at) == 0)
                << "session " << c << ": bytes that are no label at " << at;
            at = got.size();
            break;
        }
        EXPECT_EQ(at, got.size()) << "session " << c << ": bytes after its labels";
    }
    for (int id = 0; id < kLabels; ++id) {
        if (sentOn[id] == -1) continue;
        if (arrivedOn[id] == sentOn[id]) continue;
        // Reported sent and not arrived: only when the printer ended that
        // session itself while the system still held the label.
        if (sessions[sentOn[id]].endedByPrinter) {
            ++inFlight;
        } else {
            ++lost;
        }
    }
    EXPECT_EQ(lost, 0);
    int whole = 0;
    for (int id = 0; id < kLabels; ++id) whole += arrivedOn[id] != -1;
    std::printf(
        "fault soak: %d labels in %.1f s over %d connections: %d arrived whole, %d reported failed, "
        "%d reported sent but held by the system when the printer ended the connection, %d lost\n",
        kLabels, seconds, reconnects, whole, failed, inFlight, lost);
}

}  // namespace
}  // namespace tavlen::test

#endif  // _WIN32
