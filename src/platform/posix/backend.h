// What the Linux backend's files share: descriptors kept out of the
// standard streams' numbers, the wait of a poll(2) towards a deadline, and
// writes that never raise SIGPIPE.
#pragma once

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cstdint>

#include "platform/platform.h"

namespace tavlen::platform::posix {

// Descriptors 0 to 2 stay out of the handle space, so a valid handle is never
// 0 and never one of the standard streams. -1 when `fd` is -1 or cannot move
// (`fd` is closed then).
int Adopt(int fd);

// How long one poll(2) of a wait that must end by `deadline` (of
// SteadyMilliseconds) may wait in `wait`: what is left, at most a minute at a
// time. False once the deadline has passed.
bool PollWaitLeft(std::uint64_t deadline, int& wait);

// The result of a call that failed with the reason errno holds now.
template <class T>
Result<T> Failed(T value) {
    return {value, errno};
}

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

}  // namespace tavlen::platform::posix
