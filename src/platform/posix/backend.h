// What the Linux backend's files share: the port record that every port
// handle points at, the descriptor rules, and the UTF-8 form of paths.
#pragma once

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace tavlen::platform {

// Opens a device node (or a file or FIFO standing in for one) as a port:
// read-write, or write-only for a FIFO, which then needs a reader.
PortHandle OpenDeviceNode(const std::string& path, bool serialLine = false);

}  // namespace tavlen::platform

namespace tavlen::platform::posix {

// Descriptors 0 to 2 stay out of the handle space, so a valid handle is never
// 0 and never one of the standard streams. -1 when `fd` is -1 or cannot move.
int Adopt(int fd);

// Copies the UTF-8 `text` into `out` with a NUL, at most capacity - 1 bytes,
// never ending inside a character. Returns the bytes copied.
inline std::size_t CopyUtf8(const char* text, char* out, std::size_t capacity) {
    if (out == nullptr || capacity == 0) return 0;
    std::size_t n = std::strlen(text);
    if (n > capacity - 1) {
        n = capacity - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(out, text, n);
    out[n] = '\0';
    return n;
}

// The UTF-8 form of a NUL-terminated UTF-16 text, appended to `out`; an
// unpaired surrogate becomes U+FFFD. False when memory runs out.
bool ToUtf8(const char16_t* text, std::string& out);

// A reader that went away (a FIFO's, or the peer of a socket written with
// sendfile, which has no MSG_NOSIGNAL) must not kill the application with
// SIGPIPE: while it lives, SIGPIPE is blocked for this thread, and a SIGPIPE
// that our own write raised (EPIPE) is taken back when it ends.
class QuietPipe {
public:
    explicit QuietPipe(bool on) : on_(on) {
        if (!on_) return;
        sigemptyset(&pipeSet_);
        sigaddset(&pipeSet_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeSet_, &old_);
    }
    ~QuietPipe() {
        if (!on_) return;
        const int error = errno;
        if (broke_ && !wasPending_) {
            const timespec zero{0, 0};
            while (sigtimedwait(&pipeSet_, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
        errno = error;
    }
    QuietPipe(const QuietPipe&) = delete;
    QuietPipe& operator=(const QuietPipe&) = delete;
    // Called after a write that failed with errno `error`.
    void Failed(int error) {
        if (error == EPIPE) broke_ = true;
    }

private:
    bool on_;
    bool wasPending_ = false;
    bool broke_ = false;
    sigset_t pipeSet_{}, old_{};
};

// One open port: the descriptor and the state the backend keeps beside it.
// A port's Handle points at its record, so the state belongs to the handle
// whatever the descriptor's number.
struct PortRecord {
    int fd = -1;
    // Writes can raise SIGPIPE (pipes, FIFOs, sockets).
    bool pipeLike = false;
    // Serial lines: the receive mask and the time-outs set on the port.
    std::atomic<bool> receiveMask{false};
    bool hasTimeouts = false;
    SerialTimeouts timeouts{};
    // O_NONBLOCK is set on the descriptor: while WritePortWithin writes with a
    // limit. WritePort clears it again before its blocking writes.
    bool nonBlocking = false;
};

// Makes the port handle of the open descriptor `fd`; kInvalidHandle, with
// `fd` closed, when there is no memory for the record.
PortHandle AdoptPort(int fd);

// The record of a port handle; nullptr for an invalid handle.
PortRecord* PortOf(PortHandle h);

// The descriptor of a port handle; -1 for an invalid handle.
int PortFd(PortHandle h);

// Closes the descriptor and releases the record.
void ReleasePort(PortHandle h);

// Milliseconds of the monotonic clock, for the deadlines of timed writes.
std::uint64_t MonotonicMs();
// How long one poll(2) of a write that must end by `deadline` (of
// MonotonicMs) may wait in `wait`: what is left, at most a minute at a time.
// False once the deadline has passed.
bool PollWaitLeft(std::uint64_t deadline, int& wait);

// Writes with the port's write time-out when one was set: stops once
// multiplier x length + constant milliseconds have passed and reports the
// bytes that went out in `done`. false when the port has no time-out (the
// caller writes without one).
bool TimedSerialWrite(PortRecord& port, const std::uint8_t* data, std::uint32_t length, std::uint64_t& done);

}  // namespace tavlen::platform::posix
