/*
 * Spawns the tool with its standard output on a pipe and opens loopback TCP connections to talk to
 * it. A ServeProcess runs a reader thread that cuts the pipe's bytes into lines and stores them
 * under a mutex, and WaitFor sleeps on a condition variable until one of them matches. RunTool
 * needs no thread: it reads the pipe to its end and then reaps the child. Client wraps one socket,
 * whose descriptor is -1 after a failed connect or a close.
 */
#include "serve_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

extern char** environ;

namespace tavlen::test {

namespace {

// The pointers lead into the strings of `args`, so `args` must outlive the result and stay
// unchanged. posix_spawn finds the end of the array by the null pointer.
std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

ServeProcess::ServeProcess(const std::filesystem::path& out, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {TAVLEN_TOOL_PATH, "serve", "--listen", "127.0.0.1:0", "--out", out.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    int pipe[2];
    // Without a pipe nothing is started: the port stays 0, which the tests check for.
    if (::pipe(pipe) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    std::vector<char*> argv = Argv(args);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    // The parent's write end goes next. While it stayed open, read() would never report the end of
    // the output after the child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    out_ = pipe[0];
    // Starts even when the spawn failed: no write end is open then, so the thread sees the end at
    // once, sets ended_, and WaitFor returns without using up its time.
    reader_ = std::thread([this] {
        std::string pending;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0) break;
            pending.append(buf, static_cast<std::size_t>(n));
            std::size_t lf;
            // One read may bring several lines or part of one; what follows the last line feed
            // waits in `pending` for the next read.
            while ((lf = pending.find('\n')) != std::string::npos) {
                std::lock_guard lock(mutex_);
                lines_.push_back(pending.substr(0, lf));
                pending.erase(0, lf + 1);
                changed_.notify_all();
            }
        }
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    });
    const std::string listening = WaitFor("listening on 127.0.0.1:");
    // Finds the last colon before the first comma, or in the whole line when it has no comma, so a
    // later colon cannot be taken for the port's. An empty line gives npos and leaves the port 0.
    const std::size_t colon = listening.rfind(':', listening.find(','));
    if (colon != std::string::npos) port_ = static_cast<std::uint16_t>(std::stoi(listening.substr(colon + 1)));
}

ServeProcess::~ServeProcess() {
    // status_ is still -1 only if Wait has not reaped the child; after that the pid could belong
    // to another process. The kill must precede the join, since the reader runs until the pipe
    // ends.
    if (pid_ > 0 && status_ == -1) {
        ::kill(pid_, SIGKILL);
        int s = 0;
        ::waitpid(pid_, &s, 0);
    }
    // The thread reads from out_, so it has to finish before the descriptor is closed.
    if (reader_.joinable()) reader_.join();
    if (out_ >= 0) ::close(out_);
}

// Searches from the first line on each call, so a line printed before the call counts too, and the
// same text gives the same line again.
std::string ServeProcess::WaitFor(const std::string& text, int ms) {
    std::unique_lock lock(mutex_);
    std::string found;
    changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        for (const std::string& l : lines_) {
            if (l.find(text) != std::string::npos) {
                found = l;
                return true;
            }
        }
        // No more lines can come after the end, so the wait stops early and gives "".
        return ended_;
    });
    return found;
}

std::vector<std::string> ServeProcess::Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
}

void ServeProcess::Signal(int signal) {
    if (pid_ > 0) ::kill(pid_, signal);
}

int ServeProcess::Wait(int ms) {
    if (pid_ <= 0) return -1;
    for (int waited = 0; waited <= ms; waited += 10) {
        int s = 0;
        if (::waitpid(pid_, &s, WNOHANG) == pid_) {
            // A death by signal is told apart from an exit as 128 plus its number: SIGKILL (9)
            // gives 137.
            status_ = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
            // Once the reader is joined, Lines() holds all the complete lines the process printed.
            if (reader_.joinable()) reader_.join();
            return status_;
        }
        ::usleep(10000);
    }
    return -1;
}

long ServeProcess::PeakRssKb() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // In "VmHWM:   20480 kB", stol skips the blanks after the six-character label and stops at
        // the unit, giving 20480.
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

int RunTool(const std::vector<std::string>& toolArgs, std::string& out, long* peakRssKb) {
    std::vector<std::string> args = {TAVLEN_TOOL_PATH};
    args.insert(args.end(), toolArgs.begin(), toolArgs.end());
    int pipe[2];
    if (::pipe(pipe) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    std::vector<char*> argv = Argv(args);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (spawned != 0) {
        ::close(pipe[0]);
        return -1;
    }
    // Reads to the end before waiting: a child that fills the pipe blocks until someone reads, and
    // would never exit. The output is appended to what `out` already holds.
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipe[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    int s = 0;
    rusage usage{};
    ::wait4(pid, &s, 0, &usage);
    if (peakRssKb != nullptr) *peakRssKb = usage.ru_maxrss;
    return WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
}

Client::Client(std::uint16_t port, int receiveBuffer) {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Set before the connect, because the handshake already announces a receive window based on
    // it.
    if (receiveBuffer != 0) ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(socket_);
        socket_ = -1;
    }
}

Client::~Client() { Close(); }

bool Client::Send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE would
        // end the whole test program.
        const ssize_t n = ::send(socket_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool Client::SendUnless(std::string_view bytes, const std::atomic<bool>& stop) {
    timeval limit{0, 200000};
    ::setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    while (!bytes.empty() && socket_ >= 0 && !stop) {
        // At most 64 KiB a call, so that `stop` is looked at between pieces.
        const ssize_t n = ::send(socket_, bytes.data(), std::min<std::size_t>(bytes.size(), 1 << 16), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
    }
    return bytes.empty();
}

void Client::AwaitClose(const std::atomic<bool>& stop) {
    timeval limit{0, 100000};
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char buf[4096];
    while (socket_ >= 0 && !stop) {
        // What arrives is thrown away; only 0 (an orderly end) or a real error ends the wait,
        // while a timeout leads back to `stop`.
        const ssize_t n = ::recv(socket_, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
    }
}

void Client::Reset() {
    // Lingering on with a time of 0 makes close() drop unsent data and send a reset.
    linger l{1, 0};
    ::setsockopt(socket_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Close();
}

std::string Client::Receive(std::size_t count, int ms) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < count && std::chrono::steady_clock::now() < until) {
        pollfd p{socket_, POLLIN, 0};
        // Waits in slices of 50 ms, so the deadline is passed by little.
        if (::poll(&p, 1, 50) <= 0) continue;
        char buf[1024];
        // Never asks for more than is still missing; bytes beyond `count` stay in the socket for
        // the next call.
        const ssize_t n = ::recv(socket_, buf, std::min(sizeof buf, count - got.size()), 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

void Client::Close() {
    if (socket_ >= 0) ::close(socket_);
    // Lets Close run again, as the destructor does after an explicit Close.
    socket_ = -1;
}

}  // namespace tavlen::test
