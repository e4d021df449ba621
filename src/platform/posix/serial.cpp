// Linux backend for serial lines: the line settings through the termios2
// interface (any rate, not only the B-constants), the time-outs kept in the
// port's record, and the receive wait with poll(2).
//
// This file uses the kernel's termios definitions and therefore must not
// include <termios.h>.
#include <asm/termbits.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/platform.h"
#include "platform/posix/backend.h"
#include "platform/posix/ports.h"

namespace tavlen::platform {

namespace {

using posix::PortFd;
using posix::PortOf;
using PortState = posix::PortRecord;

PortState* StateOf(PortHandle h) { return PortOf(h); }

bool GetTermios(PortHandle h, termios2& t) { return IsValid(h) && ::ioctl(PortFd(h), TCGETS2, &t) == 0; }

}  // namespace

bool SetSerialQueues(PortHandle port, std::uint32_t, std::uint32_t) {
    // The kernel owns the queue sizes; a serial port accepts the request.
    termios2 t{};
    return GetTermios(port, t);
}

bool PurgeSerial(PortHandle port, std::uint32_t flags) {
    termios2 t{};
    if (!GetTermios(port, t)) return false;
    const bool tx = (flags & kPurgeTxClear) != 0;
    const bool rx = (flags & kPurgeRxClear) != 0;
    if (!tx && !rx) return true;
    const int which = tx && rx ? TCIOFLUSH : tx ? TCOFLUSH : TCIFLUSH;
    return ::ioctl(PortFd(port), TCFLSH, which) == 0;
}

Result<bool> GetSerialSettings(PortHandle port, SerialSettings& out) {
    termios2 t{};
    if (!GetTermios(port, t)) return posix::Failed(false);
    line::Settings line;
    line.baudRate = t.c_ospeed;
    switch (t.c_cflag & CSIZE) {
        case CS5: line.dataBits = 5; break;
        case CS6: line.dataBits = 6; break;
        case CS7: line.dataBits = 7; break;
        default: line.dataBits = 8; break;
    }
    if ((t.c_cflag & PARENB) == 0) {
        line.parity = line::Parity::kNone;
    } else if ((t.c_cflag & CMSPAR) != 0) {
        line.parity = (t.c_cflag & PARODD) != 0 ? line::Parity::kMark : line::Parity::kSpace;
    } else {
        line.parity = (t.c_cflag & PARODD) != 0 ? line::Parity::kOdd : line::Parity::kEven;
    }
    line.stopBits = (t.c_cflag & CSTOPB) != 0 ? line::StopBits::kTwo : line::StopBits::kOne;
    line.checkParity = (t.c_iflag & INPCK) != 0;
    line.rtsCtsFlow = (t.c_cflag & CRTSCTS) != 0;
    line.xonXoffOutput = (t.c_iflag & IXON) != 0;
    line.xonXoffInput = (t.c_iflag & IXOFF) != 0;
    line.xonChar = static_cast<char>(t.c_cc[VSTART]);
    line.xoffChar = static_cast<char>(t.c_cc[VSTOP]);
    SerialSettings record{};
    line::WriteDcb(line, record);
    record.eofChar = static_cast<char>(t.c_cc[VEOF]);
    out = record;
    return {true};
}

Result<bool> SetSerialSettings(PortHandle port, const SerialSettings& record) {
    termios2 t{};
    line::Settings line;
    // A rate of 0 would hang the line up: refused here, not by the system.
    if (record.baudRate == 0) return {false};
    if (!GetTermios(port, t)) return posix::Failed(false);
    if (!line::ReadDcb(record, line)) return {false};
    // Raw bytes both ways: no translation, no echo, no signals.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                        IXANY | INPCK);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &=
        ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
    t.c_ospeed = t.c_ispeed = line.baudRate;
    constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= kSizes[line.dataBits - 5];
    switch (line.parity) {
        case line::Parity::kNone: break;
        case line::Parity::kOdd: t.c_cflag |= PARENB | PARODD; break;
        case line::Parity::kEven: t.c_cflag |= PARENB; break;
        case line::Parity::kMark: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
        case line::Parity::kSpace: t.c_cflag |= PARENB | CMSPAR; break;
    }
    if (line.stopBits != line::StopBits::kOne) t.c_cflag |= CSTOPB;
    if (line.checkParity && line.parity != line::Parity::kNone) t.c_iflag |= INPCK;
    if (line.rtsCtsFlow) t.c_cflag |= CRTSCTS;
    if (line.xonXoffOutput) t.c_iflag |= IXON;
    if (line.xonXoffInput) t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = static_cast<cc_t>(line.xonChar);
    t.c_cc[VSTOP] = static_cast<cc_t>(line.xoffChar);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (::ioctl(PortFd(port), TCSETS2, &t) != 0) return posix::Failed(false);
    return {true};
}

Result<bool> GetSerialTimeouts(PortHandle port, SerialTimeouts& out) {
    termios2 t{};
    PortState* p = StateOf(port);
    if (p == nullptr) return {false};  // not a port of ours: refused here, not by the system
    if (!GetTermios(port, t)) return posix::Failed(false);
    out = p->hasTimeouts ? p->timeouts : SerialTimeouts{};
    return {true};
}

Result<bool> SetSerialTimeouts(PortHandle port, const SerialTimeouts& timeouts) {
    termios2 t{};
    PortState* p = StateOf(port);
    if (p == nullptr) return {false};  // not a port of ours: refused here, not by the system
    if (!GetTermios(port, t)) return posix::Failed(false);
    // Timed writes wait with poll(2); the reads ask only for queued bytes.
    const int fd = PortFd(port);
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) return posix::Failed(false);
    p->timeouts = timeouts;
    p->hasTimeouts = true;
    return {true};
}

bool SetReceiveMask(PortHandle port, bool receive) {
    termios2 t{};
    PortState* p = StateOf(port);
    if (p == nullptr || !GetTermios(port, t)) return false;
    p->receiveMask.store(receive, std::memory_order_release);
    return true;
}

ReceiveWait WaitForReceive(PortHandle port, SignalHandle /*readEvent: the wait is poll(2)*/) {
    PortState* p = StateOf(port);
    if (p == nullptr) return ReceiveWait::kEnded;
    // Short polls, so that a cleared mask ends the wait within 100 ms.
    while (p->receiveMask.load(std::memory_order_acquire)) {
        pollfd in{p->fd, POLLIN, 0};
        const int r = ::poll(&in, 1, 100);
        if (r < 0 && errno != EINTR) return ReceiveWait::kEnded;
        if (r > 0) return (in.revents & POLLIN) != 0 ? ReceiveWait::kReceived : ReceiveWait::kEnded;
    }
    return ReceiveWait::kEnded;
}

std::int64_t QueuedInputBytes(PortHandle port) {
    int queued = 0;
    if (!IsValid(port) || ::ioctl(PortFd(port), FIONREAD, &queued) != 0 || queued < 0) return -1;
    return queued;
}

ReadResult ReadPort(PortHandle port, void* out, std::uint32_t count, SignalHandle /*readEvent*/) {
    if (!IsValid(port)) return {ReadResult::Status::kError, 0};
    for (;;) {
        const ssize_t n = ::read(PortFd(port), out, count);
        if (n >= 0) return {ReadResult::Status::kRead, static_cast<std::uint32_t>(n)};
        if (errno == EAGAIN) return {ReadResult::Status::kRead, 0};
        if (errno != EINTR) return {ReadResult::Status::kError, 0};
    }
}

}  // namespace tavlen::platform
