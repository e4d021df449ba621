// The built library, loaded at run time and resolved by its exported names,
// the way an application loads it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tavlen.h"
#include "tavlen_exports.h"

namespace tavlen::test {

// Every exported call, as the header declares them (generated at configure
// time from the TAVLEN_API declarations).
struct Library {
#define TAVLEN_MEMBER(name) decltype(&::name) name = nullptr;
    TAVLEN_EXPORTS(TAVLEN_MEMBER)
#undef TAVLEN_MEMBER
};

// Loads the library once per process; fails the test if it or one of its
// exports is missing.
const Library& Lib();

// A copy of the library file of its own in `dir`, loaded as a second module:
// its state is that of a process that has just loaded the library, whatever
// the tests before it did with the shared one. Unloaded when it goes.
class FreshLibrary {
public:
    explicit FreshLibrary(const std::filesystem::path& dir);
    ~FreshLibrary();
    FreshLibrary(const FreshLibrary&) = delete;
    FreshLibrary& operator=(const FreshLibrary&) = delete;
    // Null when the copy cannot be made or loaded (the test has failed).
    const Library* get() const { return module_ != nullptr ? &calls_ : nullptr; }

private:
    Library calls_;
    void* module_ = nullptr;
};

// Looks up one export by name; nullptr when it is not exported.
void* FindExport(const char* name);

// LBL_GetLastErrorDetail of the calling thread's context, as a string.
std::string LastErrorDetail();

// A fresh directory that becomes the current directory for the test's
// lifetime (the capture file lands in the current directory).
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& p);
void WriteFile(const std::filesystem::path& p, const std::string& bytes);
// The bytes of the file at `p` from offset `from` on, once there are at least
// `count` of them: where a reader process of the wine test session copies
// what a port received into the file, on its own time. What the file holds
// after `ms` when they never come.
std::string BytesOnceThere(const std::filesystem::path& p, std::size_t from, std::size_t count, int ms = 30000);

// Sets or clears an environment variable of this process.
void SetEnv(const char* name, const char* value);

// Fixture of the end-to-end tests: the loaded library, a scratch directory
// of the test's own as the current directory, and the port closed after the
// test. Fixtures that override SetUp or TearDown call these too.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override { lib = &Lib(); }
    void TearDown() override {
        if (lib != nullptr) lib->ClosePort();
    }
    // What the capture file "PBuffi.txt" holds.
    std::string Captured() const { return ReadFile(dir.path() / "PBuffi.txt"); }

    const Library* lib = nullptr;
    ScratchDir dir;
};

}  // namespace tavlen::test
