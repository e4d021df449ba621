/*
 * Plays the device at the far end of a serial line, so that a test can exchange bytes with the
 * library over it. Start must succeed before the other calls, which use the handle or descriptor
 * it stores. On Windows the peer opens COM2 of an existing port pair; elsewhere socat creates two
 * linked pseudo-terminals, the peer opens one and the other's path goes into TAVLEN_COM1. Receive
 * and Discard read the same incoming bytes, so what one takes the other no longer sees.
 */
#include "support/serial_peer.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/library.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <fcntl.h>
#  include <poll.h>
#  include <signal.h>
#  include <sys/wait.h>
#  include <termios.h>
#  include <unistd.h>
#endif

namespace tavlen::test {

using Clock = std::chrono::steady_clock;

#if defined(_WIN32)

SerialPeer::~SerialPeer() {
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}

bool SerialPeer::Start(const std::filesystem::path&, std::string& why) {
    const char* pair = std::getenv("TAVLEN_TEST_COM_PAIR");
    if (pair == nullptr || std::string(pair) != "1") {
        why = "needs the test session's COM1/COM2 pair (TAVLEN_TEST_COM_PAIR=1)";
        return false;
    }
    const HANDLE h = CreateFileW(L"COM2", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        why = "COM2 cannot be opened";
        return false;
    }
    // Stored only once the open has succeeded, so the destructor can take null to mean that there
    // is nothing to close.
    handle_ = h;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    GetCommState(h, &dcb);
    dcb.BaudRate = 9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = 1;
    // Without flow control a write does not wait for the other side's signals, and the XON and
    // XOFF byte values pass as plain data.
    dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = dcb.fOutX = dcb.fInX = 0;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    SetCommState(h, &dcb);
    // Reads return what is queued at once.
    COMMTIMEOUTS t{MAXDWORD, 0, 0, 0, 5000};
    SetCommTimeouts(h, &t);
    Discard();
    return true;
}

// The count is compared as well, because a write that reaches the 5000 ms limit set in Start can
// report success with fewer bytes written.
bool SerialPeer::Send(const std::string& bytes) {
    DWORD written = 0;
    return ::WriteFile(static_cast<HANDLE>(handle_), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                       nullptr) &&
           written == bytes.size();
}

// Returns early once `count` bytes are there, otherwise whatever came before the timeout. A read
// asks for no more than is still missing, so later bytes stay queued for the next call.
std::string SerialPeer::Receive(std::size_t count, int timeoutMs) {
    std::string got;
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < count && Clock::now() < until) {
        char buffer[4096];
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(sizeof buffer, count - got.size()));
        if (::ReadFile(static_cast<HANDLE>(handle_), buffer, want, &n, nullptr) && n > 0) {
            got.append(buffer, n);
        } else {
            Sleep(10);
        }
    }
    return got;
}

// Purging drops what is queued now; the loop then swallows what still trickles in. Each arrival
// restarts the quiet period, so this returns only after `quietMs` without a byte.
void SerialPeer::Discard(int quietMs) {
    PurgeComm(static_cast<HANDLE>(handle_), PURGE_RXCLEAR | PURGE_TXCLEAR);
    auto quietSince = Clock::now();
    while (Clock::now() - quietSince < std::chrono::milliseconds(quietMs)) {
        char buffer[4096];
        DWORD n = 0;
        if (::ReadFile(static_cast<HANDLE>(handle_), buffer, sizeof buffer, &n, nullptr) && n > 0) {
            quietSince = Clock::now();
        } else {
            Sleep(10);
        }
    }
}

#else

SerialPeer::~SerialPeer() {
    if (fd_ >= 0) ::close(fd_);
    if (socat_ > 0) {
        // socat normally ends at once on SIGTERM; one that does not (seen on a
        // loaded machine) is killed, so the test never waits on it for ever.
        ::kill(socat_, SIGTERM);
        const auto until = Clock::now() + std::chrono::seconds(3);
        // Zero means that socat is still running. Once it has been reaped, or cannot be waited
        // for, the loop ends without the kill.
        while (::waitpid(socat_, nullptr, WNOHANG) == 0) {
            if (Clock::now() > until) {
                ::kill(socat_, SIGKILL);
                ::waitpid(socat_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    SetEnv("TAVLEN_COM1", nullptr);
}

bool SerialPeer::Start(const std::filesystem::path& dir, std::string& why) {
    libraryEnd_ = dir / "line-a";
    const std::filesystem::path peerEnd = dir / "line-b";
    // The link option gives the pseudo-terminal a fixed path in `dir`, since the system picks the
    // device's real name.
    const std::string a = "pty,raw,echo=0,link=" + libraryEnd_.string();
    const std::string b = "pty,raw,echo=0,link=" + peerEnd.string();
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("socat", "socat", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0) {
        why = "cannot start socat";
        return false;
    }
    socat_ = pid;
    const auto until = Clock::now() + std::chrono::seconds(10);
    // Both links must exist before either end is used. If socat is missing, the child exits with
    // 127 and the waitpid below notices it without waiting out the ten seconds.
    while (!(std::filesystem::exists(libraryEnd_) && std::filesystem::exists(peerEnd))) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // The process has been reaped, so its id may be given to another one; clearing it
            // keeps the destructor from signalling that. After the timeout below the id is kept,
            // and the destructor ends socat.
            socat_ = -1;
            why = "socat ended at once (is it installed?)";
            return false;
        }
        if (Clock::now() > until) {
            why = "socat made no pty pair";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Non-blocking, so Send and Receive do their waiting in poll with a time limit. O_NOCTTY keeps
    // the line from becoming the test's controlling terminal.
    fd_ = ::open(peerEnd.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        why = "the peer's end cannot be opened";
        return false;
    }
    // Raw, whatever socat left: a pty whose last opener closed it starts
    // again with the system's settings on the next open, which turn every LF
    // the peer sends into CR LF. Whether socat still had it open when the
    // peer opened it depends on how the two were scheduled.
    termios raw{};
    if (::tcgetattr(fd_, &raw) != 0) {
        why = "the peer's end is no terminal";
        return false;
    }
    ::cfmakeraw(&raw);
    if (::tcsetattr(fd_, TCSANOW, &raw) != 0) {
        why = "the peer's end cannot be made raw";
        return false;
    }
    // Set last, so the library's end is announced only when the peer's end is open and raw.
    SetEnv("TAVLEN_COM1", libraryEnd_.c_str());
    return true;
}

bool SerialPeer::Send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else {
            // The line takes nothing more at the moment, so wait for room. The five seconds apply
            // to each such wait, not to the whole transfer.
            pollfd out{fd_, POLLOUT, 0};
            if (::poll(&out, 1, 5000) <= 0) return false;
        }
    }
    return true;
}

std::string SerialPeer::Receive(std::size_t count, int timeoutMs) {
    std::string got;
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) break;
        pollfd in{fd_, POLLIN, 0};
        // A poll without data goes back to the top, where the remaining time decides whether to go
        // on.
        if (::poll(&in, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(fd_, buffer, std::min<std::size_t>(sizeof buffer, count - got.size()));
        if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

void SerialPeer::Discard(int quietMs) {
    for (;;) {
        pollfd in{fd_, POLLIN, 0};
        // Each round waits the full `quietMs` again, so the call ends after the first gap of that
        // length.
        if (::poll(&in, 1, quietMs) <= 0) return;
        char buffer[4096];
        if (::read(fd_, buffer, sizeof buffer) <= 0) return;
    }
}

#endif

}  // namespace tavlen::test
