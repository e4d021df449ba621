// A file made new and given its final name only once it is whole. Nothing
// is ever written through a name that exists (a link planted there is
// replaced, not followed), and a file that is not finished leaves nothing
// behind.
//
// On Linux the file is made without a name (O_TMPFILE) and linked in under
// its final name when finished; linkat never replaces or follows what is
// there, so where that name exists the file is linked under a fresh random
// name instead and renamed over it. Where the system or the directory's
// file system cannot make such files (or /proc is missing), and on
// Windows, the file is created exclusively under a fresh random name
// (O_EXCL|O_NOFOLLOW, CREATE_NEW) and renamed over its final name.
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

    // Whether files are made without a name first where the system allows
    // (on by default; tests turn it off to check the other way).
    static void AllowUnnamed(bool allow);

private:
    bool Flush();

    std::filesystem::path temp_, final_;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
    bool unnamed_ = false;  // made with O_TMPFILE: temp_ is empty until it is linked
    bool LinkUnnamed(std::string& error);
#endif
    bool open_ = false;
    std::string buffer_;
    std::uint64_t written_ = 0;
    bool failed_ = false;
};

}  // namespace tavlen::vprint
