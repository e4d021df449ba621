// Linux backend: ports are files and character devices opened with open(2);
// each port handle points at its record.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <cstdlib>
#include <string>

#include "base/utf.h"
#include "platform/platform.h"
#include "platform/posix/backend.h"
#include "platform/posix/ports.h"

namespace tavlen::platform {

using posix::QuietPipe;

namespace {

// The device behind LPT1-3 and COM1-3: /dev/lp0-2 and /dev/ttyS0-2, unless
// TAVLEN_LPTn or TAVLEN_COMn names another one (a USB adapter, a test FIFO).
std::string DevicePath(int port) {
    const bool parallel = port <= 3;
    const int n = parallel ? port : port - 3;
    char variable[32];
    std::snprintf(variable, sizeof variable, "TAVLEN_%s%d", parallel ? "LPT" : "COM", n);
    if (const char* override = std::getenv(variable); override != nullptr && *override != '\0') {
        return override;
    }
    char path[32];
    std::snprintf(path, sizeof path, parallel ? "/dev/lp%d" : "/dev/ttyS%d", n - 1);
    return path;
}

bool IsPipeLike(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

// One write(2) loop: partial writes are normal on pipes and terminals and
// continue until every byte went out or the device fails.
std::uint64_t WriteAll(int fd, const std::uint8_t* p, std::uint32_t length) {
    std::uint64_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, p + done, length - done);
        if (n > 0) {
            done += static_cast<std::uint64_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return done;
}

std::uint64_t WriteWithoutSigpipe(int fd, const std::uint8_t* p, std::uint32_t length) {
    QuietPipe quiet(true);
    const std::uint64_t done = WriteAll(fd, p, length);
    if (done < length) quiet.Failed(errno);
    return done;
}

// Writes with the serial line's write time-out when one was set
// (SetSerialTimeouts): stops once multiplier x length + constant
// milliseconds have passed and reports the bytes that went out in `done`.
// False when the port has no time-out (the caller writes without one).
bool TimedSerialWrite(posix::PortRecord& port, const std::uint8_t* data, std::uint32_t length, std::uint64_t& done) {
    const int fd = port.fd;
    if (!port.hasTimeouts) return false;
    // A port with time-outs is non-blocking; with both write values 0 the
    // write has no time limit, as on Windows.
    const SerialTimeouts& t = port.timeouts;
    const bool limited = t.writeTotalMultiplier != 0 || t.writeTotalConstant != 0;
    const std::uint64_t deadline =
        SteadyMilliseconds() + static_cast<std::uint64_t>(t.writeTotalMultiplier) * length + t.writeTotalConstant;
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
        if (limited && !posix::PollWaitLeft(deadline, wait)) break;
        pollfd out{fd, POLLOUT, 0};
        if (::poll(&out, 1, wait) < 0 && errno != EINTR) break;
        if ((out.revents & (POLLERR | POLLNVAL)) != 0) break;
    }
    return true;
}

// Sets or clears O_NONBLOCK as `on` says, once per change; false when the
// descriptor refuses.
bool SetNonBlocking(posix::PortRecord& port, bool on) {
    if (port.nonBlocking == on) return true;
    const int flags = fcntl(port.fd, F_GETFL);
    if (flags < 0 || fcntl(port.fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) != 0) return false;
    port.nonBlocking = on;
    return true;
}

}  // namespace

namespace posix {

PortHandle AdoptPort(int fd) {
    if (fd < 0) return kInvalidHandle;
    auto* record = new (std::nothrow) PortRecord;
    if (record == nullptr) {
        ::close(fd);
        return kInvalidHandle;
    }
    record->fd = fd;
    return PortHandle{reinterpret_cast<std::intptr_t>(record)};
}

PortRecord* PortOf(PortHandle h) { return IsValid(h) ? reinterpret_cast<PortRecord*>(h.value) : nullptr; }

int PortFd(PortHandle h) {
    const PortRecord* p = PortOf(h);
    return p == nullptr ? -1 : p->fd;
}

void ReleasePort(PortHandle h) {
    PortRecord* p = PortOf(h);
    if (p == nullptr) return;
    ::close(p->fd);
    delete p;
}

Result<PortHandle> OpenDeviceNode(const std::string& path, bool serialLine) {
    // A FIFO is opened for writing only, so that the port sees its reader go
    // away (a read end of our own would hide that, and a full pipe would then
    // block for ever); with no reader at all it cannot be opened.
    struct stat target {};
    const bool fifo = ::stat(path.c_str(), &target) == 0 && S_ISFIFO(target.st_mode);
    // A serial line opens without waiting for its carrier.
    const bool serial = serialLine;
    const int flags = fifo ? O_WRONLY | O_NONBLOCK : serial ? O_RDWR | O_NONBLOCK : O_RDWR;
    const int fd = Adopt(::open(path.c_str(), flags | O_NOCTTY | O_CLOEXEC));
    if (fd < 0) return Failed<PortHandle>(kInvalidHandle);
    if (fifo || serial) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return {kInvalidHandle, error};
    }
    const bool pipeLike = IsPipeLike(fd);
    const PortHandle h = AdoptPort(fd);
    if (!IsValid(h)) return {kInvalidHandle, ENOMEM};
    PortOf(h)->pipeLike = pipeLike;
    return {h};
}

}  // namespace posix

using posix::Adopt;

Result<PortHandle> OpenCaptureFile(const char16_t* path) {
    if (path == nullptr) return {kInvalidHandle, EINVAL};
    std::string utf8;
    try {
        if (!utf::AppendUtf8(path, utf8, true)) return {kInvalidHandle, EILSEQ};
    } catch (const std::bad_alloc&) {
        return {kInvalidHandle, ENOMEM};
    }
    // Created or truncated; O_APPEND puts every write at the current end.
    const int fd = Adopt(::open(utf8.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666));
    if (fd < 0) return posix::Failed<PortHandle>(kInvalidHandle);
    const PortHandle h = posix::AdoptPort(fd);
    if (!IsValid(h)) return {kInvalidHandle, ENOMEM};
    return {h};
}

Result<PortHandle> OpenDevicePort(int port) {
    if (port < 1 || port > 6) return {kInvalidHandle, ENODEV};
    return posix::OpenDeviceNode(DevicePath(port), port >= 4);
}

std::size_t DevicePortName(int port, char* out, std::size_t capacity) {
    if (port < 1 || port > 6) return utf::CopyUtf8("", out, capacity);
    return utf::CopyUtf8(DevicePath(port), out, capacity);
}

void ClosePort(PortHandle h) {
    if (!IsValid(h)) return;
    posix::ReleasePort(h);
}

WriteResult WritePort(PortHandle h, const void* data, std::uint32_t length, bool /*atEnd: O_APPEND*/) {
    posix::PortRecord* port = posix::PortOf(h);
    if (port == nullptr) return {WriteResult::Status::kWritten, 0};
    const int fd = port->fd;
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint64_t timed = 0;
    if (TimedSerialWrite(*port, p, length, timed)) return {WriteResult::Status::kWritten, timed};
    // A descriptor that a limited write left non-blocking blocks again.
    if (!SetNonBlocking(*port, false)) return {WriteResult::Status::kWritten, 0};
    const bool pipeLike = port->pipeLike;
    const std::uint64_t done = pipeLike ? WriteWithoutSigpipe(fd, p, length) : WriteAll(fd, p, length);
    return {WriteResult::Status::kWritten, done};
}

TimedWriteResult WritePortWithin(PortHandle h, const void* data, std::uint32_t length, std::uint32_t waitMs) {
    using Status = TimedWriteResult::Status;
    posix::PortRecord* port = posix::PortOf(h);
    if (port == nullptr || length == 0) return {Status::kFailed, 0};
    const auto* p = static_cast<const std::uint8_t*>(data);
    struct stat st {};
    if (port->hasTimeouts || (fstat(port->fd, &st) == 0 && S_ISREG(st.st_mode))) {
        // A regular file is written whole, a serial line with its own
        // time-outs.
        const WriteResult w = WritePort(h, data, length, true);
        const auto done = static_cast<std::uint32_t>(w.transferred < length ? w.transferred : length);
        return {done == 0 ? Status::kFailed : Status::kWritten, done};
    }
    if (!SetNonBlocking(*port, true)) return {Status::kFailed, 0};
    QuietPipe quiet(port->pipeLike);
    const bool forever = waitMs == kWaitForever;
    const std::uint64_t deadline = SteadyMilliseconds() + (forever ? 0 : waitMs);
    bool readied = false;
    for (;;) {
        const ssize_t n = ::write(port->fd, p, length);
        if (n > 0) return {Status::kWritten, static_cast<std::uint32_t>(n)};
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            quiet.Failed(n < 0 ? errno : 0);
            return {Status::kFailed, 0};
        }
        int wait = -1;
        if (!forever && !posix::PollWaitLeft(deadline, wait)) return {Status::kTimedOut, 0};
        if (readied) {
            // Ready by poll, yet the write found no room: a driver that does
            // not wait with poll (the parallel port's). Try again shortly
            // rather than spin.
            const timespec pause{0, 10 * 1000000L};
            nanosleep(&pause, nullptr);
            readied = false;
            continue;
        }
        pollfd out{port->fd, POLLOUT, 0};
        const int ready = ::poll(&out, 1, wait);
        if (ready < 0 && errno != EINTR) return {Status::kFailed, 0};
        // Ready, hung up or in error: the next write tells which.
        readied = ready > 0;
    }
}

}  // namespace tavlen::platform
