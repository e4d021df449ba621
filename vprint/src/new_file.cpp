#include "new_file.h"

#include <algorithm>
#include <cstdio>
#include <random>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tavlen::vprint {

namespace {

constexpr std::size_t kBuffer = 64u << 10;

std::string RandomSuffix() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random()));
    return text;
}

#ifndef _WIN32
std::string SystemError() { return std::strerror(errno); }
#else
std::string SystemError() { return "system error " + std::to_string(GetLastError()); }
#endif

}  // namespace

NewFile::~NewFile() { Abandon(); }

bool NewFile::Create(const std::filesystem::path& dir, const std::string& name, std::string& error) {
    final_ = dir / name;
    // A fresh name each try; one that exists (planted or left over) is
    // never opened.
    for (int attempt = 0; attempt < 8; ++attempt) {
        temp_ = dir / ("." + name + "." + RandomSuffix() + ".tmp");
#ifdef _WIN32
        HANDLE h = CreateFileW(temp_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            handle_ = h;
            buffer_.reserve(kBuffer);
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
#else
        const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            fd_ = fd;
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
    if (temp_.empty() || failed_) return false;
    written_ += bytes.size();
    if (buffer_.size() + bytes.size() > kBuffer && !Flush()) return false;
    if (bytes.size() >= kBuffer) {
        buffer_.assign(bytes);  // written at once below
        return Flush();
    }
    buffer_.append(bytes);
    return true;
}

bool NewFile::Commit(std::string& error) {
    if (temp_.empty()) {
        error = "no file to finish";
        return false;
    }
    bool ok = Flush();
#ifdef _WIN32
    ok = CloseHandle(static_cast<HANDLE>(handle_)) != 0 && ok;
    handle_ = nullptr;
    if (ok) ok = MoveFileExW(temp_.c_str(), final_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    if (ok) ok = std::rename(temp_.c_str(), final_.c_str()) == 0;
#endif
    if (!ok) {
        error = "cannot write " + final_.string() + ": " + SystemError();
        Abandon();
        return false;
    }
    temp_.clear();
    return true;
}

void NewFile::Abandon() {
#ifdef _WIN32
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
    if (!temp_.empty()) DeleteFileW(temp_.c_str());
#else
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
#endif
    temp_.clear();
}

}  // namespace tavlen::vprint
