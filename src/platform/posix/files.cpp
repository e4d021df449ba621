// Linux backend: the files the library reads and writes, its scratch files,
// and the random bytes of names nobody can guess. Paths are the UTF-8 form
// of the caller's UTF-16.
#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "base/utf.h"
#include "platform/platform.h"
#include "platform/posix/backend.h"

namespace tavlen::platform {

using posix::Adopt;

namespace {

// The UTF-8 form of a path a file call is given, in `out`. False, with the
// reason, for a null path or one that is no text (an unpaired surrogate:
// EILSEQ), or kNoMemoryError when memory runs out.
bool PathOf(const char16_t* path, std::string& out, std::int32_t& error) {
    error = EINVAL;
    if (path == nullptr) return false;
    try {
        if (utf::AppendUtf8(path, out, true)) return true;
        error = EILSEQ;
    } catch (const std::bad_alloc&) {
        error = kNoMemoryError;
    }
    return false;
}

int Fd(FileHandle file) { return static_cast<int>(file.value); }

}  // namespace

Result<FileHandle> OpenFileForReading(const char16_t* path) {
    std::string utf8;
    std::int32_t error = 0;
    if (!PathOf(path, utf8, error)) return {kInvalidHandle, error};
    // O_NONBLOCK keeps a FIFO without a writer from blocking the open; such
    // files are refused below anyway.
    const int fd = Adopt(::open(utf8.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd < 0) return posix::Failed<FileHandle>(kInvalidHandle);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Not a regular file: the refusal is ours, not the system's.
        return {kInvalidHandle, 0};
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return {FileHandle{fd}};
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

Result<FileHandle> CreateFileForWriting(const char16_t* path) {
    std::string utf8;
    std::int32_t error = 0;
    if (!PathOf(path, utf8, error)) return {kInvalidHandle, error};
    // O_NONBLOCK keeps a FIFO without a reader from blocking the open; only
    // regular files are kept.
    const int fd = Adopt(::open(utf8.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (fd < 0) return posix::Failed<FileHandle>(kInvalidHandle);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0) {
        error = S_ISREG(st.st_mode) ? errno : 0;
        ::close(fd);
        return {kInvalidHandle, error};
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return {FileHandle{fd}};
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
    std::int32_t error = 0;
    if (!PathOf(path, name, error))
        return {error == kNoMemoryError ? Status::kNoMemory : Status::kFailed, kInvalidHandle};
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
    std::string utf8;
    std::int32_t error = 0;
    if (!PathOf(path, utf8, error))
        return {error == kNoMemoryError ? Status::kNoMemory : Status::kFailed, kInvalidHandle};
    // O_EXCL with O_CREAT fails on any name that exists, a dangling link
    // included, so nothing planted under the name is ever opened.
    const int fd = Adopt(::open(utf8.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
    if (fd < 0) return {errno == EEXIST ? Status::kExists : Status::kFailed, kInvalidHandle};
    return {Status::kCreated, FileHandle{fd}};
}

bool ReplaceFileName(const char16_t* from, const char16_t* to) {
    std::string a, b;
    std::int32_t error = 0;
    return PathOf(from, a, error) && PathOf(to, b, error) && ::rename(a.c_str(), b.c_str()) == 0;
}

bool RemoveFileName(const char16_t* path) {
    std::string utf8;
    std::int32_t error = 0;
    return PathOf(path, utf8, error) && ::unlink(utf8.c_str()) == 0;
}

FileHandle OpenAppendFile(const char16_t* path) {
    std::string utf8;
    std::int32_t error = 0;
    if (!PathOf(path, utf8, error) || utf8.empty()) return kInvalidHandle;
    int fd = ::open(utf8.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, 0600);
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
    a.kind = S_ISREG(st.st_mode)                          ? FileAccess::Kind::kRegular
             : S_ISFIFO(st.st_mode)                       ? FileAccess::Kind::kFifo
             : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? FileAccess::Kind::kDevice
                                                          : FileAccess::Kind::kOther;
    a.ownedBySelf = st.st_uid == ::geteuid();
    a.othersMayAccess = (st.st_mode & (S_IRWXG | S_IRWXO)) != 0;
    return a;
}

bool RestrictToOwner(FileHandle file) { return IsValid(file) && ::fchmod(Fd(file), S_IRUSR | S_IWUSR) == 0; }

bool RandomBytes(void* out, std::size_t count) {
    auto* p = static_cast<unsigned char*>(out);
    while (count > 0) {
        const ssize_t n = ::getrandom(p, count, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace tavlen::platform
