// Linux backend: ports are files and character devices opened with open(2).
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/posix/posix_internal.h"
#include "platform/posix/posix_serial.h"

namespace tavlen::platform {

namespace {

// Descriptors 0 to 2 stay out of the handle space, so a valid handle is never
// 0 and never one of the standard streams.
Handle Adopt(int fd) {
    if (fd < 0) return kInvalidHandle;
    if (fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved < 0 ? kInvalidHandle : moved;
}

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

// A reader that went away must not kill the application with SIGPIPE: block
// it for this thread, and take back a SIGPIPE raised by our own write.
std::uint64_t WriteWithoutSigpipe(int fd, const std::uint8_t* p, std::uint32_t length) {
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    const std::uint64_t done = WriteAll(fd, p, length);
    if (done < length && errno == EPIPE && !wasPending) {
        const timespec zero{0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return done;
}

}  // namespace

Handle OpenCaptureFile() { return OpenCaptureFileAt(u"PBuffi.txt"); }

Handle OpenDevicePort(int port) {
    if (port < 1 || port > 6) return kInvalidHandle;
    return OpenDeviceNode(DevicePath(port), port >= 4);
}

std::size_t DevicePortName(int port, char* out, std::size_t capacity) {
    if (port < 1 || port > 6) return posix::CopyUtf8("", out, capacity);
    return posix::CopyUtf8(DevicePath(port).c_str(), out, capacity);
}

Handle OpenDeviceNode(const std::string& path, bool serialLine) {
    // A FIFO is opened for writing only, so that the port sees its reader go
    // away (a read end of our own would hide that, and a full pipe would then
    // block for ever); with no reader at all it cannot be opened.
    struct stat target {};
    const bool fifo = ::stat(path.c_str(), &target) == 0 && S_ISFIFO(target.st_mode);
    // A serial line opens without waiting for its carrier.
    const bool serial = serialLine;
    const int flags = fifo ? O_WRONLY | O_NONBLOCK : serial ? O_RDWR | O_NONBLOCK : O_RDWR;
    const Handle opened = Adopt(::open(path.c_str(), flags | O_NOCTTY | O_CLOEXEC));
    if (opened == kInvalidHandle) return kInvalidHandle;
    const int fd = static_cast<int>(opened);
    if (fifo || serial) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return kInvalidHandle;
    }
    const bool pipeLike = IsPipeLike(fd);
    const Handle h = posix::AdoptPort(fd);
    if (h != kInvalidHandle) posix::PortOf(h)->pipeLike = pipeLike;
    return h;
}

void ClosePort(Handle h) {
    if (!IsValid(h)) return;
    posix::ReleasePort(h);
}

WriteResult WritePort(Handle h, const void* data, std::uint32_t length, bool /*atEnd: O_APPEND*/) {
    posix::PortRecord* port = posix::PortOf(h);
    if (port == nullptr) return {WriteResult::Status::kWritten, 0};
    const int fd = port->fd;
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint64_t timed = 0;
    if (posix::TimedSerialWrite(*port, p, length, timed)) return {WriteResult::Status::kWritten, timed};
    const bool pipeLike = port->pipeLike;
    const std::uint64_t done = pipeLike ? WriteWithoutSigpipe(fd, p, length) : WriteAll(fd, p, length);
    return {WriteResult::Status::kWritten, done};
}

namespace {

// UTF-8 form of a NUL-terminated UTF-16 path, in a malloc'd buffer. nullptr
// with `illFormed` set for an unpaired surrogate, or without it when no
// memory is available.
char* Utf8Path(const char16_t* path, bool& illFormed) {
    illFormed = false;
    std::size_t bytes = 0;
    for (const char16_t* p = path; *p != 0; ++p) {
        const char32_t u = *p;
        if (u < 0x80) {
            bytes += 1;
        } else if (u < 0x800) {
            bytes += 2;
        } else if (u >= 0xD800 && u <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            bytes += 4;
            ++p;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            illFormed = true;
            return nullptr;
        } else {
            bytes += 3;
        }
    }
    auto* out = static_cast<char*>(std::malloc(bytes + 1));
    if (out == nullptr) return nullptr;
    char* o = out;
    for (const char16_t* p = path; *p != 0; ++p) {
        char32_t u = *p;
        if (u >= 0xD800 && u <= 0xDBFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (static_cast<char32_t>(p[1]) - 0xDC00);
            ++p;
        }
        if (u < 0x80) {
            *o++ = static_cast<char>(u);
        } else if (u < 0x800) {
            *o++ = static_cast<char>(0xC0 | (u >> 6));
            *o++ = static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            *o++ = static_cast<char>(0xE0 | (u >> 12));
            *o++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (u & 0x3F));
        } else {
            *o++ = static_cast<char>(0xF0 | (u >> 18));
            *o++ = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    *o = '\0';
    return out;
}

}  // namespace

FileOpenResult OpenFileForReading(const char16_t* path) {
    using Status = FileOpenResult::Status;
    if (path == nullptr) return {Status::kCannotOpen, kInvalidHandle};
    bool illFormed = false;
    char* utf8 = Utf8Path(path, illFormed);
    if (utf8 == nullptr) {
        // An unpaired surrogate names no file: the reason is the text itself.
        if (illFormed) errno = EILSEQ;
        return {illFormed ? Status::kCannotOpen : Status::kNoMemory, kInvalidHandle};
    }
    // O_NONBLOCK keeps a FIFO without a writer from blocking the open; such
    // files are refused below anyway.
    const Handle h = Adopt(::open(utf8, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    std::free(utf8);
    if (h == kInvalidHandle) return {Status::kCannotOpen, kInvalidHandle};
    const int fd = static_cast<int>(h);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Not a regular file: the refusal is ours, not the system's.
        errno = 0;
        return {Status::kCannotOpen, kInvalidHandle};
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return {Status::kOpened, h};
}

std::int64_t FileSize(Handle file) {
    struct stat st {};
    if (!IsValid(file) || fstat(static_cast<int>(file), &st) != 0 || st.st_size < 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

ReadResult ReadFileAt(Handle file, std::uint64_t offset, void* out, std::uint32_t capacity) {
    if (!IsValid(file) || offset > static_cast<std::uint64_t>(INT64_MAX)) return {ReadResult::Status::kError, 0};
    for (;;) {
        const ssize_t n = ::pread(static_cast<int>(file), out, capacity, static_cast<off_t>(offset));
        if (n >= 0) return {ReadResult::Status::kRead, static_cast<std::uint32_t>(n)};
        if (errno != EINTR) return {ReadResult::Status::kError, 0};
    }
}

void CloseFile(Handle file) {
    if (IsValid(file)) ::close(static_cast<int>(file));
}

FileOpenResult CreateFileForWriting(const char16_t* path) {
    using Status = FileOpenResult::Status;
    if (path == nullptr) return {Status::kCannotOpen, kInvalidHandle};
    bool illFormed = false;
    char* utf8 = Utf8Path(path, illFormed);
    if (utf8 == nullptr) {
        // An unpaired surrogate names no file: the reason is the text itself.
        if (illFormed) errno = EILSEQ;
        return {illFormed ? Status::kCannotOpen : Status::kNoMemory, kInvalidHandle};
    }
    // O_NONBLOCK keeps a FIFO without a reader from blocking the open; only
    // regular files are kept.
    const Handle h = Adopt(::open(utf8, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    std::free(utf8);
    if (h == kInvalidHandle) return {Status::kCannotOpen, kInvalidHandle};
    const int fd = static_cast<int>(h);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return {Status::kCannotOpen, kInvalidHandle};
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return {Status::kOpened, h};
}

bool WriteToFile(Handle file, const void* data, std::size_t count) {
    if (!IsValid(file)) return false;
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (count > 0) {
        const ssize_t n = ::write(static_cast<int>(file), p, count);
        if (n > 0) {
            p += n;
            count -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}


Handle OpenCaptureFileAt(const char16_t* path) {
    if (path == nullptr) return kInvalidHandle;
    bool illFormed = false;
    char* utf8 = Utf8Path(path, illFormed);
    if (utf8 == nullptr) return kInvalidHandle;
    // Created or truncated; O_APPEND puts every write at the current end.
    const Handle fd = Adopt(::open(utf8, O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666));
    std::free(utf8);
    return fd == kInvalidHandle ? kInvalidHandle : posix::AdoptPort(static_cast<int>(fd));
}

}  // namespace tavlen::platform
