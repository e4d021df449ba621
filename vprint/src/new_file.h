// A file made new: created exclusively under a fresh random name in its
// directory, written, then renamed over its final name. Nothing is ever
// written through a name that exists (a link planted there is replaced,
// not followed), and a file that is not finished leaves nothing behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavlen::vprint {

class NewFile {
public:
    NewFile() = default;
    ~NewFile();  // not committed: closed and removed
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Creates the file that will become dir/name; false with `error` set.
    bool Create(const std::filesystem::path& dir, const std::string& name, std::string& error);
    bool Write(std::string_view bytes);
    // Closes it and renames it over dir/name; false with `error` set (the
    // file is then removed).
    bool Commit(std::string& error);
    void Abandon();
    std::uint64_t written() const { return written_; }

private:
    bool Flush();

    std::filesystem::path temp_, final_;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
    std::string buffer_;
    std::uint64_t written_ = 0;
    bool failed_ = false;
};

}  // namespace tavlen::vprint
