/*
 * Converts text and paths to and from the library's UTF-16, prints failures on standard error, and
 * manages the files and directories that subcommands work with. The report functions return the
 * exit code, so a caller can report and return in one statement. ScratchDir and InDirectory show a
 * failed setup through ok(), and their destructors undo only what was set up. An InputFile is
 * opened once, then read with Next until a piece is empty; failed() then tells an error from the
 * end.
 */
#include "tool.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <system_error>

#include "base/utf.h"
#include "vprint/report.h"

#if defined(_WIN32)
#  include <io.h>
#else
#  include <cerrno>
#  include <fcntl.h>
#  include <stdlib.h>
#  include <sys/mman.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace tavlen::cli {

namespace fs = std::filesystem;

// The library's UTF-16 is char16_t on Linux and wchar_t (16 bits) on
// Windows: the same units.
static_assert(sizeof(tavlen_char16) == sizeof(char16_t));

Text16 ToText16(std::string_view s) {
    std::u16string units;
    utf::AppendUtf16(s, units);
    return Text16(reinterpret_cast<const tavlen_char16*>(units.data()), units.size());
}

std::string ToUtf8(const tavlen_char16* text) {
    std::string out;
    if (text != nullptr) utf::AppendUtf8(reinterpret_cast<const char16_t*>(text), out, false);
    return out;
}

int ReportFailure(std::string_view call, std::int32_t code) {
    // The library's own line names the call that stored the code, its
    // meaning there and the system's reason; a code the call returned
    // without storing it gets the code's text instead.
    char detail[1024] = {};
    // The length is that of the whole line and may exceed the 1023 bytes that fit; only its sign
    // is used, and a cut line still ends in a NUL.
    const std::int32_t length = LBL_GetErrState() == code ? LBL_GetLastErrorDetail(detail, sizeof detail) : 0;
    if (length > 0) {
        std::fprintf(stderr, "tavlen: %.*s failed: %s\n", static_cast<int>(call.size()), call.data(), detail);
    } else {
        std::fprintf(stderr, "tavlen: %.*s failed: %d %s\n", static_cast<int>(call.size()), call.data(),
                     static_cast<int>(code), LBL_GetErrorText(code));
    }
    return kExitFailed;
}

std::string Printable(std::string_view bytes) { return vprint::PrintableBytes(bytes); }

int ReportProblem(std::string_view what) {
    std::fprintf(stderr, "tavlen: %.*s\n", static_cast<int>(what.size()), what.data());
    return kExitFailed;
}

ScratchDir::ScratchDir() {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) return;
#if defined(_WIN32)
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = base / ("tavlen-" + std::to_string(random() % 1000000000000ULL));
        // create_directory returns false without an error when the directory already exists, so an
        // existing one is not taken over and another number is tried.
        if (fs::create_directory(candidate, ec) && !ec) {
            path_ = candidate;
            return;
        }
    }
#else
    // mkdtemp replaces the six X in place, so it needs a writable string, which then holds the new
    // directory's name.
    std::string pattern = (base / "tavlen-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
#endif
}

ScratchDir::~ScratchDir() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

InDirectory::InDirectory(const fs::path& dir) {
    std::error_code ec;
    // Saved before the change so that the destructor can go back. The current directory belongs to
    // the whole process, so relative paths in other threads move with it.
    previous_ = fs::current_path(ec);
    if (ec) return;
    fs::current_path(dir, ec);
    ok_ = !ec;
}

InDirectory::~InDirectory() {
    if (!ok_) return;
    std::error_code ec;
    fs::current_path(previous_, ec);
}

namespace {
constexpr std::size_t kInputPiece = 1u << 20;
#if defined(MAP_POPULATE)
// The pages are read in at once rather than one fault at a time.
constexpr int kPopulate = MAP_POPULATE;
#elif !defined(_WIN32)
constexpr int kPopulate = 0;
#endif
}  // namespace

InputFile::~InputFile() {
#if !defined(_WIN32)
    if (map_ != nullptr) ::munmap(const_cast<char*>(map_), size_);
    if (fd_ >= 0) ::close(fd_);
#endif
    delete stream_;
}

bool InputFile::Open(const fs::path& path) {
#if !defined(_WIN32)
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    struct stat st {};
    // mmap refuses a length of 0, so an empty file is read through the buffer, as is a file whose
    // mapping fails.
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        void* m = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE | kPopulate, fd_, 0);
        if (m != MAP_FAILED) {
            map_ = static_cast<const char*>(m);
            size_ = static_cast<std::size_t>(st.st_size);
            ::madvise(m, size_, MADV_SEQUENTIAL);
        }
    }
    if (map_ == nullptr) buffer_.resize(kInputPiece);
    return true;
#else
    stream_ = new std::ifstream(path, std::ios::binary);
    if (!*stream_) return false;
    buffer_.resize(kInputPiece);
    return true;
#endif
}

std::string_view InputFile::Next() {
    if (map_ != nullptr) {
        // at_ never passes size_, so the subtraction cannot wrap. A mapped file of 2.5 MiB gives
        // pieces of 1, 1 and 0.5 MiB, then an empty one.
        const std::size_t n = std::min(kInputPiece, size_ - at_);
        const std::string_view piece(map_ + at_, n);
        at_ += n;
        return piece;
    }
#if !defined(_WIN32)
    for (;;) {
        // A pipe may give less than asked, so a short piece is not the end. The view points into
        // buffer_ and holds only until the next call.
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed_ = true;
        return n > 0 ? std::string_view(buffer_.data(), static_cast<std::size_t>(n)) : std::string_view();
    }
#else
    if (!*stream_) return {};
    stream_->read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    if (stream_->bad()) failed_ = true;
    // A read that runs past the end sets failbit, but gcount still counts the bytes it got; the
    // following call stops at the stream test.
    return std::string_view(buffer_.data(), static_cast<std::size_t>(stream_->gcount()));
#endif
}

bool ReadWholeFile(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteWholeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so a full disk may show only here; the test has to
    // come after it.
    out.close();
    return !out.fail();
}

std::optional<int> ImageMode(const std::string& m) {
    if (m == "otsu") return TAVLEN_IMAGE_OTSU;
    if (m == "floyd-steinberg" || m == "fs") return TAVLEN_IMAGE_FLOYD_STEINBERG;
    if (m == "atkinson") return TAVLEN_IMAGE_ATKINSON;
    if (m == "ordered") return TAVLEN_IMAGE_ORDERED;
    // Three digits at most keep v at 999 or below, so it cannot overflow. Leading zeros pass:
    // "007" gives 7.
    if (m.empty() || m.size() > 3) return std::nullopt;
    int v = 0;
    for (const char c : m) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    // 0 has to be refused here, since the library reads it as TAVLEN_IMAGE_OTSU and not as a
    // threshold.
    if (v < 1 || v > 255) return std::nullopt;
    return v;
}

Text16 PathText(const fs::path& path) {
#if defined(_WIN32)
    const std::wstring w = path.wstring();
    return Text16(w.begin(), w.end());
#else
    const std::u8string u = path.u8string();
    return ToText16(std::string_view(reinterpret_cast<const char*>(u.data()), u.size()));
#endif
}

bool StderrIsTerminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return ::isatty(2) != 0;
#endif
}

}  // namespace tavlen::cli
