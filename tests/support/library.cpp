/*
 * Loads the library under test at run time and gives tests its exports as typed function pointers,
 * either from one module shared by the process or from a private copy with fresh state. The shared
 * handle is loaded on first use and then reused by the export lookup and the call table. The rest
 * prepares a test's surroundings: a scratch directory that is the current directory while it
 * lives, whole-file reads and writes, a polling read for files another process fills, and
 * environment variables.
 */
#include "support/library.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#  include <unistd.h>
#endif

namespace tavlen::test {

namespace {
// The static is set on the first call and kept for the process; a failed load is kept too and not
// tried again.
void* LoadOnce() {
#if defined(_WIN32)
    // The DLL sits beside the test executables.
    static HMODULE module = LoadLibraryW(L"TAVLEN.dll");
    return reinterpret_cast<void*>(module);
#else
    // RTLD_NOW makes an unresolved symbol fail here and not at some later call. RTLD_LOCAL keeps
    // the symbols out of the lookup of modules loaded later, such as the fresh copy.
    static void* module = dlopen(TAVLEN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    return module;
#endif
}
}  // namespace

void* FindExport(const char* name) {
    void* module = LoadOnce();
    if (module == nullptr) return nullptr;
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
#else
    return dlsym(module, name);
#endif
}

const Library& Lib() {
    static const Library lib = [] {
        Library l;
        if (LoadOnce() == nullptr) {
            ADD_FAILURE() << "the library cannot be loaded";
            std::abort();
        }
// Expanded once per exported name: the string finds the address, and the member's own type gives
// the cast. Aborting keeps a null pointer from being called by later tests.
#define TAVLEN_RESOLVE(name)                                      \
  l.name = reinterpret_cast<decltype(l.name)>(FindExport(#name)); \
  if (l.name == nullptr) {                                        \
    ADD_FAILURE() << "export missing: " #name;                    \
    std::abort();                                                 \
  }
        TAVLEN_EXPORTS(TAVLEN_RESOLVE)
#undef TAVLEN_RESOLVE
        return l;
    }();
    return lib;
}

std::string LastErrorDetail() {
    // Zeroed, so the result is an empty string if the call writes nothing.
    char line[1024] = {};
    Lib().LBL_GetLastErrorDetail(line, sizeof line);
    return line;
}

// The loader hands back the module it already has when the same file is loaded again, so a second
// set of globals needs a separate file. A failure along the way leaves module_ null, and get()
// then returns null.
FreshLibrary::FreshLibrary(const std::filesystem::path& dir) {
#if defined(_WIN32)
    wchar_t own[MAX_PATH] = {};
    GetModuleFileNameW(static_cast<HMODULE>(LoadOnce()), own, MAX_PATH);
    const std::filesystem::path copy = dir / "TAVLEN_fresh.dll";
#else
    const std::filesystem::path own = TAVLEN_LIBRARY_PATH;
    const std::filesystem::path copy = dir / "libtavlen-fresh.so";
#endif
    std::error_code error;
    std::filesystem::copy_file(own, copy, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        ADD_FAILURE() << "cannot copy the library: " << error.message();
        return;
    }
#if defined(_WIN32)
    module_ = reinterpret_cast<void*>(LoadLibraryW(copy.wstring().c_str()));
    auto find = [&](const char* name) {
        return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module_), name));
    };
#else
    module_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto find = [&](const char* name) { return dlsym(module_, name); };
#endif
    if (module_ == nullptr) {
        ADD_FAILURE() << "cannot load the copy of the library";
        return;
    }
// A missing export fails the test but does not abort; its member stays null.
#define TAVLEN_RESOLVE_FRESH(name)                                    \
  calls_.name = reinterpret_cast<decltype(calls_.name)>(find(#name)); \
  if (calls_.name == nullptr) ADD_FAILURE() << "export missing from the copy: " #name;
    TAVLEN_EXPORTS(TAVLEN_RESOLVE_FRESH)
#undef TAVLEN_RESOLVE_FRESH
}

FreshLibrary::~FreshLibrary() {
    if (module_ == nullptr) return;
#if defined(_WIN32)
    // Windows does not delete a loaded DLL, so this must happen before the directory with the copy
    // is removed.
    FreeLibrary(static_cast<HMODULE>(module_));
#else
    dlclose(module_);
#endif
}

ScratchDir::ScratchDir() : previous_(std::filesystem::current_path()) {
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "scratch";
    // Parameterized tests have slashes in their names, which would make nested directories.
    for (char& c : name) {
        if (c == '/' || c == '\\' || c == ':') c = '_';
    }
    std::ostringstream unique;
#if defined(_WIN32)
    unique << GetCurrentProcessId();
#else
    unique << getpid();
#endif
    // The process id keeps test processes running side by side apart, the counter the directories
    // within one process.
    unique << "-" << counter++;
    path_ = std::filesystem::temp_directory_path() / ("tavlen-" + name + "-" + unique.str());
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    std::filesystem::current_path(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The process has to step out first, as Windows refuses to remove a current directory. The
    // error codes keep exceptions out of the destructor.
    std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string BytesOnceThere(const std::filesystem::path& p, std::size_t from, std::size_t count, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const std::string all = ReadFile(p);
        if (all.size() >= from + count || std::chrono::steady_clock::now() > deadline) {
            // Returns everything after `from`, which can exceed `count`: with from 10, count 5 and
            // a file of 18 bytes, 8 come back.
            return all.size() > from ? all.substr(from) : std::string();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void SetEnv(const char* name, const char* value) {
#if defined(_WIN32)
    // On Windows an empty value removes the variable, whereas setenv below stores it as empty.
    _putenv_s(name, value != nullptr ? value : "");
#else
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
#endif
}

}  // namespace tavlen::test
