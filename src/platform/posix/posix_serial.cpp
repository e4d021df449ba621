// Linux backend for serial ports: the line settings through the termios2
// interface (any rate, not only the B-constants), the time-outs kept per
// descriptor, the receive wait with poll(2), and the reader's thread.
//
// This file uses the kernel's termios definitions and therefore must not
// include <termios.h>.
#include <asm/termbits.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/platform.h"
#include "platform/posix/posix_serial.h"

namespace tavlen::platform {

namespace {

using posix::PortFd;
using posix::PortOf;
using PortState = posix::PortRecord;

PortState* StateOf(Handle h) { return PortOf(h); }

// TCGETS2 fails on anything that is not a terminal, so the functions below also use this call to
// test whether the handle is a serial line.
bool GetTermios(Handle h, termios2& t) { return IsValid(h) && ::ioctl(PortFd(h), TCGETS2, &t) == 0; }

// Monotonic time, so that setting the system clock cannot stretch or cut short a running write
// deadline.
std::uint64_t NowMilliseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

// DCB flag bits used here.
constexpr std::uint32_t kBinary = 1u << 0;
constexpr std::uint32_t kParityCheck = 1u << 1;
constexpr std::uint32_t kOutxCtsFlow = 1u << 2;
constexpr std::uint32_t kDtrEnable = 1u << 4;
constexpr std::uint32_t kOutX = 1u << 8;
constexpr std::uint32_t kInX = 1u << 9;
// RTS control is a two-bit field at bits 12 and 13, not a single flag: the handshake value 2 is
// stored as 2 << 12 = 0x2000.
constexpr std::uint32_t kRtsShift = 12;
constexpr std::uint32_t kRtsMask = 3u << kRtsShift;
constexpr std::uint32_t kRtsHandshake = 2u;

}  // namespace

namespace posix {

// Takes ownership of `fd`: it is closed here when no record can be allocated, and by ReleasePort
// otherwise. The handle returned is the record's address.
Handle AdoptPort(int fd) {
    if (fd < 0) return kInvalidHandle;
    auto* record = new (std::nothrow) PortRecord;
    if (record == nullptr) {
        ::close(fd);
        return kInvalidHandle;
    }
    record->fd = fd;
    return reinterpret_cast<Handle>(record);
}

// Only the invalid handle is filtered out. Any other value is taken as a record's address, so a
// plain file's handle, which is a descriptor number, must not be passed.
PortRecord* PortOf(Handle h) { return IsValid(h) ? reinterpret_cast<PortRecord*>(h) : nullptr; }

int PortFd(Handle h) {
    const PortRecord* p = PortOf(h);
    return p == nullptr ? -1 : p->fd;
}

// The handle and any PortRecord pointer taken from it dangle afterwards, so a thread still inside
// WaitForReceive must have returned before this is called.
void ReleasePort(Handle h) {
    PortRecord* p = PortOf(h);
    if (p == nullptr) return;
    ::close(p->fd);
    delete p;
}

// Returns false, with `done` untouched, when the port has no time-outs, and the caller then writes
// the ordinary way. True means only that the write was handled here: a time-out or a device error
// shows as `done` smaller than `length`.
bool TimedSerialWrite(PortRecord& port, const std::uint8_t* data, std::uint32_t length, std::uint64_t& done) {
    PortState* p = &port;
    const int fd = port.fd;
    if (!p->hasTimeouts) return false;
    // A port with time-outs is non-blocking; with both write values 0 the
    // write has no time limit, as on Windows.
    const SerialTimeouts& t = p->timeouts;
    const bool limited = t.writeTotalMultiplier != 0 || t.writeTotalConstant != 0;
    // The limit covers the whole call, not each write(2). With a multiplier of 2, a constant of
    // 500 and 100 bytes it is 2 * 100 + 500 = 700 ms. The cast widens the product to 64 bits
    // before it can wrap.
    const std::uint64_t deadline = NowMilliseconds() +
                                   static_cast<std::uint64_t>(t.writeTotalMultiplier) * length + t.writeTotalConstant;
    done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, data + done, length - done);
        if (n > 0) {
            done += static_cast<std::uint64_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) break;
        int wait = -1;
        if (limited) {
            const std::uint64_t now = NowMilliseconds();
            if (now >= deadline) break;
            // Capped at a minute so that the value fits poll's int. A longer limit just goes round
            // the loop again, with the time left worked out afresh.
            wait = static_cast<int>(deadline - now > 60000 ? 60000 : deadline - now);
        }
        pollfd out{fd, POLLOUT, 0};
        // After an interrupted poll `revents` is still 0, so the check below passes and the loop
        // tries the write again.
        if (::poll(&out, 1, wait) < 0 && errno != EINTR) break;
        if ((out.revents & (POLLERR | POLLNVAL)) != 0) break;
    }
    return true;
}

}  // namespace posix

bool SetSerialQueues(Handle port, std::uint32_t, std::uint32_t) {
    // The kernel owns the queue sizes; a serial port accepts the request.
    termios2 t{};
    return GetTermios(port, t);
}

bool PurgeSerial(Handle port, std::uint32_t flags) {
    termios2 t{};
    if (!GetTermios(port, t)) return false;
    const bool tx = (flags & kPurgeTxClear) != 0;
    const bool rx = (flags & kPurgeRxClear) != 0;
    // With neither flag there is nothing to flush, and that counts as success, but only on a port
    // that passed the terminal check above.
    if (!tx && !rx) return true;
    const int which = tx && rx ? TCIOFLUSH : tx ? TCOFLUSH : TCIFLUSH;
    return ::ioctl(PortFd(port), TCFLSH, which) == 0;
}

bool GetSerialSettings(Handle port, SerialSettings& out) {
    termios2 t{};
    if (!GetTermios(port, t)) return false;
    SerialSettings s{};
    s.length = sizeof(SerialSettings);
    // termios2 holds the rate as a plain number, so no B-constant has to be translated. Only the
    // output rate is reported; SetSerialSettings gives both directions the same one.
    s.baudRate = t.c_ospeed;
    switch (t.c_cflag & CSIZE) {
        case CS5: s.byteSize = 5; break;
        case CS6: s.byteSize = 6; break;
        case CS7: s.byteSize = 7; break;
        default: s.byteSize = 8; break;
    }
    // Parity codes: 0 none, 1 odd, 2 even, 3 mark, 4 space. CMSPAR turns odd into mark and even
    // into space, so it has to be tested before PARODD is read.
    if ((t.c_cflag & PARENB) == 0) {
        s.parity = 0;
    } else if ((t.c_cflag & CMSPAR) != 0) {
        s.parity = (t.c_cflag & PARODD) != 0 ? 3 : 4;
    } else {
        s.parity = (t.c_cflag & PARODD) != 0 ? 1 : 2;
    }
    // SetSerialSettings maps both 1 and 2 to CSTOPB, so a setting of 1 reads back as 2.
    s.stopBits = (t.c_cflag & CSTOPB) != 0 ? 2 : 0;
    s.flags = kBinary | kDtrEnable;
    if ((t.c_iflag & INPCK) != 0) s.flags |= kParityCheck;
    // RTS/CTS is the one hardware flow control a Linux port has: both the
    // CTS output flow and the RTS handshake.
    s.flags |= (t.c_cflag & CRTSCTS) != 0 ? kOutxCtsFlow | (kRtsHandshake << kRtsShift) : 1u << kRtsShift;
    if ((t.c_iflag & IXON) != 0) s.flags |= kOutX;
    if ((t.c_iflag & IXOFF) != 0) s.flags |= kInX;
    s.xonChar = static_cast<char>(t.c_cc[VSTART]);
    s.xoffChar = static_cast<char>(t.c_cc[VSTOP]);
    s.eofChar = static_cast<char>(t.c_cc[VEOF]);
    out = s;
    return true;
}

// All changes are made to the local copy `t` and reach the line in the single TCSETS2 at the end.
// A byte size, parity or stop bit value that is refused on the way therefore leaves the line as it
// was.
bool SetSerialSettings(Handle port, const SerialSettings& s) {
    termios2 t{};
    // A rate of 0 would hang the line up.
    if (s.baudRate == 0) {
        errno = 0;  // refused here, not by the system
        return false;
    }
    if (!GetTermios(port, t)) return false;
    // Raw bytes both ways: no translation, no echo, no signals.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                        IXANY | INPCK);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // The multi-bit fields must be emptied first: the new size and rate are ORed in, and would
    // otherwise mix with the old bits.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD |
                                        (CBAUD << IBSHIFT));
    // BOTHER makes the kernel take the rate from c_ospeed and c_ispeed; the shifted copy does so
    // for input. CLOCAL ignores the modem control lines, and CREAD turns the receiver on.
    t.c_cflag |= CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
    t.c_ospeed = t.c_ispeed = s.baudRate;
    switch (s.byteSize) {
        case 5: t.c_cflag |= CS5; break;
        case 6: t.c_cflag |= CS6; break;
        case 7: t.c_cflag |= CS7; break;
        case 8: t.c_cflag |= CS8; break;
        default: return false;
    }
    switch (s.parity) {
        case 0: break;
        case 1: t.c_cflag |= PARENB | PARODD; break;
        case 2: t.c_cflag |= PARENB; break;
        case 3: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
        case 4: t.c_cflag |= PARENB | CMSPAR; break;
        default: return false;
    }
    if (s.stopBits > 2) return false;
    if (s.stopBits != 0) t.c_cflag |= CSTOPB;
    if ((s.flags & kParityCheck) != 0 && s.parity != 0) t.c_iflag |= INPCK;
    // Either request switches on CRTSCTS, which covers both directions, so GetSerialSettings then
    // reports both.
    if ((s.flags & kOutxCtsFlow) != 0 || ((s.flags & kRtsMask) >> kRtsShift) == kRtsHandshake) {
        t.c_cflag |= CRTSCTS;
    }
    if ((s.flags & kOutX) != 0) t.c_iflag |= IXON;
    if ((s.flags & kInX) != 0) t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = static_cast<cc_t>(s.xonChar);
    t.c_cc[VSTOP] = static_cast<cc_t>(s.xoffChar);
    // While the descriptor is blocking, a read waits for the first byte and then returns what is
    // there, with no timer between bytes.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return ::ioctl(PortFd(port), TCSETS2, &t) == 0;
}

bool GetSerialTimeouts(Handle port, SerialTimeouts& out) {
    termios2 t{};
    PortState* p = StateOf(port);
    if (p == nullptr) errno = 0;  // not a port of ours: refused here, not by the system
    if (p == nullptr || !GetTermios(port, t)) return false;
    // A port whose time-outs were never set reports all zeros.
    out = p->hasTimeouts ? p->timeouts : SerialTimeouts{};
    return true;
}

bool SetSerialTimeouts(Handle port, const SerialTimeouts& timeouts) {
    termios2 t{};
    PortState* p = StateOf(port);
    if (p == nullptr) errno = 0;  // not a port of ours: refused here, not by the system
    if (p == nullptr || !GetTermios(port, t)) return false;
    // Timed writes wait with poll(2); the reads ask only for queued bytes.
    const int fd = PortFd(port);
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) return false;
    // Stored only once the descriptor is non-blocking: `hasTimeouts` sends writes to
    // TimedSerialWrite, whose deadline works only if write(2) returns EAGAIN instead of blocking.
    p->timeouts = timeouts;
    p->hasTimeouts = true;
    return true;
}

bool SetReceiveMask(Handle port, bool receive) {
    termios2 t{};
    PortState* p = StateOf(port);
    if (p == nullptr || !GetTermios(port, t)) return false;
    // Pairs with the acquire load in WaitForReceive, which may be running on another thread.
    // Clearing the mask is how that wait is ended.
    p->receiveMask.store(receive, std::memory_order_release);
    return true;
}

ReceiveWait WaitForReceive(Handle port, Handle /*readEvent: the wait is poll(2)*/) {
    PortState* p = StateOf(port);
    if (p == nullptr) return ReceiveWait::kEnded;
    // Short polls, so that a cleared mask ends the wait within 100 ms.
    while (p->receiveMask.load(std::memory_order_acquire)) {
        pollfd in{p->fd, POLLIN, 0};
        const int r = ::poll(&in, 1, 100);
        if (r < 0 && errno != EINTR) return ReceiveWait::kEnded;
        // POLLIN is tested first, so bytes that arrived before a hang-up are still reported as
        // received. A result of 0, or an interrupted poll, goes back to check the mask.
        if (r > 0) return (in.revents & POLLIN) != 0 ? ReceiveWait::kReceived : ReceiveWait::kEnded;
    }
    return ReceiveWait::kEnded;
}

// 0 means an empty queue, -1 that the count could not be had.
std::int64_t QueuedInputBytes(Handle port) {
    int queued = 0;
    if (!IsValid(port) || ::ioctl(PortFd(port), FIONREAD, &queued) != 0 || queued < 0) return -1;
    return queued;
}

ReadResult ReadPort(Handle port, void* out, std::uint32_t count, Handle /*readEvent*/) {
    if (!IsValid(port)) return {ReadResult::Status::kError, 0};
    for (;;) {
        const ssize_t n = ::read(PortFd(port), out, count);
        if (n >= 0) return {ReadResult::Status::kRead, static_cast<std::uint32_t>(n)};
        // An empty queue on a non-blocking port is a successful read of 0 bytes, not an error.
        if (errno == EAGAIN) return {ReadResult::Status::kRead, 0};
        if (errno != EINTR) return {ReadResult::Status::kError, 0};
    }
}

// ---- Signals: a flag under a mutex with a condition variable. -------------

namespace {
// The flag stays up until ClearSignal lowers it; a wait that succeeds does not reset it. Raising
// it before anyone waits is therefore not lost.
struct Signal {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t raised;
    bool up = false;
};
Signal* AsSignal(Handle h) { return reinterpret_cast<Signal*>(h); }
}  // namespace

Handle CreateSignal() {
    auto* s = new (std::nothrow) Signal;
    if (s == nullptr) return kInvalidHandle;
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Must be the same clock that WaitSignal uses for its deadline, as the condition variable
    // compares the two.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    const int r = pthread_cond_init(&s->raised, &attr);
    pthread_condattr_destroy(&attr);
    if (r != 0) {
        delete s;
        return kInvalidHandle;
    }
    return reinterpret_cast<Handle>(s);
}

void RaiseSignal(Handle signal) {
    Signal* s = AsSignal(signal);
    pthread_mutex_lock(&s->mutex);
    s->up = true;
    pthread_cond_broadcast(&s->raised);
    pthread_mutex_unlock(&s->mutex);
}

void ClearSignal(Handle signal) {
    Signal* s = AsSignal(signal);
    pthread_mutex_lock(&s->mutex);
    s->up = false;
    pthread_mutex_unlock(&s->mutex);
}

// Returns whether the flag is up; 0 milliseconds merely looks at it. The deadline is absolute, so
// spurious wake-ups do not lengthen the wait.
bool WaitSignal(Handle signal, std::uint32_t milliseconds) {
    Signal* s = AsSignal(signal);
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += milliseconds / 1000;
    until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    // tv_nsec must stay below one second. At 10.7 s, a wait of 2500 ms gives 12 s and 1200000000
    // ns, which is carried to 13.2 s.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&s->mutex);
    while (!s->up) {
        if (pthread_cond_timedwait(&s->raised, &s->mutex, &until) == ETIMEDOUT) break;
    }
    // Read again under the mutex, so a signal raised just as the time ran out still counts.
    const bool up = s->up;
    pthread_mutex_unlock(&s->mutex);
    return up;
}

// No thread may still be waiting on the signal or about to raise it.
void CloseSignal(Handle signal) {
    Signal* s = AsSignal(signal);
    pthread_cond_destroy(&s->raised);
    pthread_mutex_destroy(&s->mutex);
    delete s;
}

// ---- Threads ----------------------------------------------------------------

namespace {
// Lives on the heap because the new thread reads it after StartThread may have returned.
// JoinThread frees it.
struct Thread {
    pthread_t thread{};
    void (*entry)(void*) = nullptr;
    void* argument = nullptr;
};
void* RunThread(void* t) {
    auto* thread = static_cast<Thread*>(t);
    thread->entry(thread->argument);
    return nullptr;
}
std::atomic<std::uint32_t> g_lastThreadId{0};
}  // namespace

Handle StartThread(void (*entry)(void*), void* argument, std::uint32_t& id) {
    auto* t = new (std::nothrow) Thread;
    if (t == nullptr) return kInvalidHandle;
    t->entry = entry;
    t->argument = argument;
    std::uint32_t next = g_lastThreadId.fetch_add(1) + 1;
    // Ids start at 1; when the counter wraps round, 0 is skipped.
    if (next == 0) next = g_lastThreadId.fetch_add(1) + 1;
    const std::uint32_t previous = id;
    // Set before the thread exists, so that the entry function can already find its id there. A
    // failed start puts the old value back.
    id = next;
    if (pthread_create(&t->thread, nullptr, &RunThread, t) != 0) {
        id = previous;
        delete t;
        return kInvalidHandle;
    }
    return reinterpret_cast<Handle>(t);
}

// Waits without limit for the entry function to return, then frees the record, so each handle can
// be joined only once.
void JoinThread(Handle thread) {
    auto* t = reinterpret_cast<Thread*>(thread);
    pthread_join(t->thread, nullptr);
    delete t;
}

void SleepMilliseconds(std::uint32_t milliseconds) {
    timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // nanosleep stores the time remaining in `left`, so a sleep broken off by a signal handler
    // resumes instead of starting over.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace tavlen::platform
