// Linux backend: the files the library reads and writes, and its scratch
// files. Paths are the UTF-8 form of the caller's UTF-16.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/platform.h"
#include "platform/posix/backend.h"

namespace tavlen::platform {

using posix::Adopt;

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

int Fd(FileHandle file) { return static_cast<int>(file.value); }

// The UTF-8 form of a path a file open is given; null, with the result that
// open gives back, for a null path, a path that is no text, or no memory.
char* PathToOpen(const char16_t* path, FileOpenResult& failed) {
    using Status = FileOpenResult::Status;
    failed = {Status::kCannotOpen, kInvalidHandle};
    if (path == nullptr) return nullptr;
    bool illFormed = false;
    char* utf8 = Utf8Path(path, illFormed);
    if (utf8 == nullptr) {
        // An unpaired surrogate names no file: the reason is the text itself.
        if (illFormed) errno = EILSEQ;
        else failed.status = Status::kNoMemory;
    }
    return utf8;
}

}  // namespace

FileOpenResult OpenFileForReading(const char16_t* path) {
    using Status = FileOpenResult::Status;
    FileOpenResult failed;
    char* utf8 = PathToOpen(path, failed);
    if (utf8 == nullptr) return failed;
    // O_NONBLOCK keeps a FIFO without a writer from blocking the open; such
    // files are refused below anyway.
    const int fd = Adopt(::open(utf8, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    std::free(utf8);
    if (fd < 0) return {Status::kCannotOpen, kInvalidHandle};
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Not a regular file: the refusal is ours, not the system's.
        errno = 0;
        return {Status::kCannotOpen, kInvalidHandle};
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return {Status::kOpened, FileHandle{fd}};
}

std::int64_t FileSize(FileHandle file) {
    struct stat st {};
    if (!IsValid(file) || fstat(Fd(file), &st) != 0 || st.st_size < 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

ReadResult ReadFileAt(FileHandle file, std::uint64_t offset, void* out, std::uint32_t capacity) {
    if (!IsValid(file) || offset > static_cast<std::uint64_t>(INT64_MAX)) return {ReadResult::Status::kError, 0};
    for (;;) {
        const ssize_t n = ::pread(Fd(file), out, capacity, static_cast<off_t>(offset));
        if (n >= 0) return {ReadResult::Status::kRead, static_cast<std::uint32_t>(n)};
        if (errno != EINTR) return {ReadResult::Status::kError, 0};
    }
}

void CloseFile(FileHandle file) {
    if (IsValid(file)) ::close(Fd(file));
}

FileOpenResult CreateFileForWriting(const char16_t* path) {
    using Status = FileOpenResult::Status;
    FileOpenResult failed;
    char* utf8 = PathToOpen(path, failed);
    if (utf8 == nullptr) return failed;
    // O_NONBLOCK keeps a FIFO without a reader from blocking the open; only
    // regular files are kept.
    const int fd = Adopt(::open(utf8, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    std::free(utf8);
    if (fd < 0) return {Status::kCannotOpen, kInvalidHandle};
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return {Status::kCannotOpen, kInvalidHandle};
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return {Status::kOpened, FileHandle{fd}};
}

bool WriteToFile(FileHandle file, const void* data, std::size_t count) {
    if (!IsValid(file)) return false;
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (count > 0) {
        const ssize_t n = ::write(Fd(file), p, count);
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

ScratchFileResult CreateScratchFile(const char16_t* path) {
    using Status = ScratchFileResult::Status;
    std::string name;
    try {
        if (path == nullptr || !posix::ToUtf8(path, name)) return {Status::kNoMemory, kInvalidHandle};
    } catch (const std::bad_alloc&) {
        return {Status::kNoMemory, kInvalidHandle};
    }
    // Never follows a link or reuses a file: only a name nobody has yet.
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) return {errno == EEXIST ? Status::kExists : Status::kFailed, kInvalidHandle};
    // The name goes at once: the descriptor keeps the file for writing and
    // reading back, and nothing is left behind whatever happens next.
    ::unlink(name.c_str());
    return {Status::kCreated, FileHandle{fd}};
}

ScratchFileResult CreateExclusiveFile(const char16_t* path) {
    using Status = ScratchFileResult::Status;
    bool illFormed = false;
    char* utf8 = path == nullptr ? nullptr : Utf8Path(path, illFormed);
    if (utf8 == nullptr) return {illFormed || path == nullptr ? Status::kFailed : Status::kNoMemory, kInvalidHandle};
    // O_EXCL with O_CREAT fails on any name that exists, a dangling link
    // included, so nothing planted under the name is ever opened.
    const int fd = Adopt(::open(utf8, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
    std::free(utf8);
    if (fd < 0) return {errno == EEXIST ? Status::kExists : Status::kFailed, kInvalidHandle};
    return {Status::kCreated, FileHandle{fd}};
}

bool ReplaceFileName(const char16_t* from, const char16_t* to) {
    bool illFormed = false;
    char* a = from == nullptr ? nullptr : Utf8Path(from, illFormed);
    char* b = to == nullptr ? nullptr : Utf8Path(to, illFormed);
    const bool done = a != nullptr && b != nullptr && ::rename(a, b) == 0;
    std::free(a);
    std::free(b);
    return done;
}

bool RemoveFileName(const char16_t* path) {
    bool illFormed = false;
    char* utf8 = path == nullptr ? nullptr : Utf8Path(path, illFormed);
    const bool done = utf8 != nullptr && ::unlink(utf8) == 0;
    std::free(utf8);
    return done;
}

namespace {

// UTF-16 to UTF-8; false for an unpaired surrogate.
bool ToUtf8Strict(const char16_t* text, std::string& out) {
    for (const char16_t* p = text; *p != 0; ++p) {
        char32_t u = *p;
        if (u >= 0xD800 && u <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (static_cast<char32_t>(p[1]) - 0xDC00);
            ++p;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            return false;
        }
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (u >> 18));
            out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return true;
}

}  // namespace

FileHandle OpenAppendFile(const char16_t* path) {
    std::string utf8;
    if (path == nullptr || !ToUtf8Strict(path, utf8) || utf8.empty()) return kInvalidHandle;
    int fd = ::open(utf8.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW,
                    0600);
    if (fd < 0) return kInvalidHandle;
    if (fd <= 2) {  // keep the standard streams out of the handle space
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        ::close(fd);
        if (moved < 0) return kInvalidHandle;
        fd = moved;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return FileHandle{fd};
}

FileAccess AccessOf(FileHandle file) {
    struct stat st {};
    FileAccess a;
    if (!IsValid(file) || ::fstat(Fd(file), &st) != 0) return a;
    a.known = true;
    a.kind = S_ISREG(st.st_mode)                           ? FileAccess::Kind::kRegular
             : S_ISFIFO(st.st_mode)                        ? FileAccess::Kind::kFifo
             : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? FileAccess::Kind::kDevice
                                                           : FileAccess::Kind::kOther;
    a.ownedBySelf = st.st_uid == ::geteuid();
    a.othersMayAccess = (st.st_mode & (S_IRWXG | S_IRWXO)) != 0;
    return a;
}

bool RestrictToOwner(FileHandle file) { return IsValid(file) && ::fchmod(Fd(file), S_IRUSR | S_IWUSR) == 0; }

PortHandle OpenCaptureFileAt(const char16_t* path) {
    if (path == nullptr) return kInvalidHandle;
    bool illFormed = false;
    char* utf8 = Utf8Path(path, illFormed);
    if (utf8 == nullptr) return kInvalidHandle;
    // Created or truncated; O_APPEND puts every write at the current end.
    const int fd = Adopt(::open(utf8, O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666));
    std::free(utf8);
    return fd < 0 ? kInvalidHandle : posix::AdoptPort(fd);
}

}  // namespace tavlen::platform
