// Pieces that every subcommand of the tool shares: text in the library's
// UTF-16 type, failure reports, and a private scratch directory where the
// library's own calls write a capture file for the tool to read back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "tavlen.h"

namespace tavlen::cli {

// Exit codes: 0 done, 1 a call of the library failed (or a file of the
// user's could not be read or written), 2 the command line is wrong.
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

using Text16 = std::basic_string<tavlen_char16>;

// UTF-8 to the library's UTF-16 text (ill-formed bytes become U+FFFD), and
// back (unpaired surrogates become U+FFFD).
Text16 ToText16(std::string_view utf8);
std::string ToUtf8(const tavlen_char16* text);

// Reports a failed call on standard error: the call as written, its code
// and what the library says about it. Returns kExitFailed.
int ReportFailure(std::string_view call, std::int32_t code);
// Reports a failure of the tool's own (a file it cannot read or write).
int ReportProblem(std::string_view what);

// A directory of the tool's own under the system's temporary directory
// (Linux: mode 0700), removed with everything in it at the end.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    bool ok() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Runs the library's calls with the capture file in `dir`: the current
// directory is `dir` while `body` runs (the capture file "PBuffi.txt" and
// the TrueType scratch file land there) and is restored afterwards.
class InDirectory {
public:
    explicit InDirectory(const std::filesystem::path& dir);
    ~InDirectory();
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;
    bool ok() const { return ok_; }

private:
    std::filesystem::path previous_;
    bool ok_ = false;
};

bool ReadWholeFile(const std::filesystem::path& path, std::string& out);

// A file read from start to end in pieces: a regular file is mapped (its
// pieces are views of the mapping, nothing is copied), anything else (a
// FIFO, a terminal) is read into a buffer.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    bool Open(const std::filesystem::path& path);
    // The next piece of at most 1 MiB; empty at the end (or when reading failed).
    std::string_view Next();
    bool failed() const { return failed_; }

private:
    int fd_ = -1;
    const char* map_ = nullptr;
    std::size_t size_ = 0, at_ = 0;
    std::ifstream* stream_ = nullptr;
    std::string buffer_;
    bool failed_ = false;
};
bool WriteWholeFile(const std::filesystem::path& path, std::string_view bytes);

// A picture mode of the library's picture calls by name (otsu,
// floyd-steinberg or fs, atkinson, ordered) or a threshold 1 to 255;
// nullopt when it is neither.
std::optional<int> ImageMode(const std::string& mode);

// A path as the library takes it (UTF-16 on both systems).
Text16 PathText(const std::filesystem::path& path);

// Bytes for a log line: printable ASCII as it is, every other byte as \xHH.
std::string Printable(std::string_view bytes);

// Whether standard error is a terminal (for the progress bar).
bool StderrIsTerminal();

}  // namespace tavlen::cli
