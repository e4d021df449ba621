#include "new_file.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>

#ifdef _WIN32
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#else
#  include <cerrno>
#  include <cstring>
#  include <fcntl.h>
#  include <unistd.h>
#endif

namespace tavlen::vprint {

namespace {

constexpr std::size_t kBuffer = 64u << 10;

std::atomic<bool> g_allowUnnamed{true};

std::string RandomSuffix() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random()));
    return text;
}

#ifndef _WIN32
std::string SystemError() { return std::strerror(errno); }

// A file without a name is linked in through its /proc/self/fd entry
// (linkat's AT_EMPTY_PATH needs a privilege); without /proc it is not made.
bool CanLinkUnnamed() {
#  ifdef O_TMPFILE
    static const bool proc = ::access("/proc/self/fd", X_OK) == 0;
    return proc && g_allowUnnamed.load(std::memory_order_relaxed);
#  else
    return false;
#  endif
}
#else
std::string SystemError() { return "system error " + std::to_string(GetLastError()); }
#endif

}  // namespace

void NewFile::AllowUnnamed(bool allow) { g_allowUnnamed = allow; }

NewFile::~NewFile() { Abandon(); }

bool NewFile::Create(const std::filesystem::path& dir, const std::string& name, std::string& error) {
    final_ = dir / name;
#if !defined(_WIN32) && defined(O_TMPFILE)
    if (CanLinkUnnamed()) {
        // Not made where the file system cannot (EOPNOTSUPP) or the kernel
        // does not know the flag (EISDIR, EINVAL): then the other way,
        // which also says what is wrong with the directory.
        const int fd = ::open(dir.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0644);
        if (fd >= 0) {
            fd_ = fd;
            unnamed_ = true;
            open_ = true;
            buffer_.reserve(kBuffer);
            return true;
        }
    }
#endif
    // A fresh name each try; one that exists (planted or left over) is
    // never opened.
    for (int attempt = 0; attempt < 8; ++attempt) {
        temp_ = dir / ("." + name + "." + RandomSuffix() + ".tmp");
#ifdef _WIN32
        HANDLE h = CreateFileW(temp_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            handle_ = h;
            open_ = true;
            buffer_.reserve(kBuffer);
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
#else
        const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            fd_ = fd;
            open_ = true;
            buffer_.reserve(kBuffer);
            return true;
        }
        if (errno != EEXIST) break;
#endif
    }
    error = "cannot create a new file in " + dir.string() + ": " + SystemError();
    temp_.clear();
    return false;
}

bool NewFile::Flush() {
    std::string_view left = buffer_;
    while (!left.empty() && !failed_) {
#ifdef _WIN32
        DWORD n = 0;
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(left.size(), 1u << 30));
        if (!WriteFile(static_cast<HANDLE>(handle_), left.data(), ask, &n, nullptr) || n == 0) failed_ = true;
#else
        const ssize_t n = ::write(fd_, left.data(), left.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) failed_ = true;
#endif
        if (!failed_) left.remove_prefix(static_cast<std::size_t>(n));
    }
    buffer_.clear();
    return !failed_;
}

bool NewFile::Write(std::string_view bytes) {
    if (!open_ || failed_) return false;
    written_ += bytes.size();
    if (buffer_.size() + bytes.size() > kBuffer && !Flush()) return false;
    if (bytes.size() >= kBuffer) {
        buffer_.assign(bytes);  // written at once below
        return Flush();
    }
    buffer_.append(bytes);
    return true;
}

#ifndef _WIN32
// Gives the finished unnamed file its final name: linked there when the
// name is free, else linked under a fresh name and renamed over it. The
// file stays open until it has a name (closing it first would free it).
bool NewFile::LinkUnnamed(std::string& error) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
    bool ok = ::linkat(AT_FDCWD, self, AT_FDCWD, final_.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (!ok && errno == EEXIST) {
        const std::filesystem::path dir = final_.parent_path();
        const std::string name = final_.filename().string();
        for (int attempt = 0; attempt < 8 && !ok; ++attempt) {
            temp_ = dir / ("." + name + "." + RandomSuffix() + ".tmp");
            if (::linkat(AT_FDCWD, self, AT_FDCWD, temp_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                ok = std::rename(temp_.c_str(), final_.c_str()) == 0;
                if (!ok) {
                    const int renameError = errno;
                    ::unlink(temp_.c_str());
                    errno = renameError;
                }
                break;
            }
            if (errno != EEXIST) break;
        }
        temp_.clear();
    }
    const int linkError = errno;
    // What the system holds back until the close may still fail it.
    if (::close(fd_) != 0 && ok) {
        ::unlink(final_.c_str());
        ok = false;
    } else {
        errno = linkError;
    }
    fd_ = -1;
    if (!ok) error = "cannot write " + final_.string() + ": " + SystemError();
    return ok;
}
#endif

bool NewFile::Commit(std::string& error) {
    if (!open_) {
        error = "no file to finish";
        return false;
    }
    bool ok = Flush();
#ifdef _WIN32
    ok = CloseHandle(static_cast<HANDLE>(handle_)) != 0 && ok;
    handle_ = nullptr;
    if (ok) ok = MoveFileExW(temp_.c_str(), final_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    if (unnamed_) {
        if (ok) {
            ok = LinkUnnamed(error);
            open_ = false;
            unnamed_ = false;
            if (!ok) Abandon();
            return ok;
        }
    } else {
        ok = ::close(fd_) == 0 && ok;
        fd_ = -1;
        if (ok) ok = std::rename(temp_.c_str(), final_.c_str()) == 0;
    }
#endif
    if (!ok) {
        error = "cannot write " + final_.string() + ": " + SystemError();
        Abandon();
        return false;
    }
    temp_.clear();
    open_ = false;
    return true;
}

void NewFile::Abandon() {
#ifdef _WIN32
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
    if (!temp_.empty()) DeleteFileW(temp_.c_str());
#else
    // An unnamed file goes with its descriptor.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    unnamed_ = false;
    if (!temp_.empty()) ::unlink(temp_.c_str());
#endif
    temp_.clear();
    open_ = false;
}

}  // namespace tavlen::vprint
