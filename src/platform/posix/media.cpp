// Linux backend: the media module (media.h), loaded on the first call that
// needs it.
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/posix/media.h"

namespace tavlen::platform {

namespace {

// Where the module lies, from the folder of the object that loads it: the
// build names the folder for the library's major version.
constexpr char kMediaModule[] = TAVLEN_MEDIA_MODULE;

// The folder of the object this code is in: the shared library, or a
// program that links the backend itself.
std::string OwnFolder() {
    Dl_info info{};
    std::string path;
    if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) != 0 && info.dli_fname != nullptr) path = info.dli_fname;
    if (path.find('/') == std::string::npos) {
        // The main program gives no path of its own.
        char exe[4096];
        const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n <= 0) return {};
        path.assign(exe, static_cast<std::size_t>(n));
    }
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

const posix::MediaTable* LoadMedia() {
    std::string path;
    try {
        path = OwnFolder();
        if (path.empty()) return nullptr;
        path += '/';
        path += kMediaModule;
    } catch (...) {
        return nullptr;
    }
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return nullptr;
    const auto entry = reinterpret_cast<posix::MediaEntry>(::dlsym(module, posix::kMediaEntry));
    const posix::MediaTable* table = entry != nullptr ? entry() : nullptr;
    if (table == nullptr || table->size != sizeof(posix::MediaTable) ||
        std::strcmp(table->build, TAVLEN_MEDIA_BUILD) != 0) {
        ::dlclose(module);
        return nullptr;
    }
    // Kept for the life of the process: fonts and pictures in use point
    // into it.
    return table;
}

}  // namespace

const posix::MediaTable* posix::Media() {
    static const posix::MediaTable* const table = LoadMedia();
    return table;
}

}  // namespace tavlen::platform
