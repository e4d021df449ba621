// Linux backend: the picture and font operations of the seam, carried out
// by the media module (media.h), which is loaded on the first call that
// needs it. Without the module (a library copied without its folder, a
// module of another build) no picture can be opened and no font had: the
// calls answer as a system without codecs or fonts would.
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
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

// The module's table, loaded once, by the first caller whatever its thread;
// null when there is none.
const posix::MediaTable* Media() {
    static const posix::MediaTable* const table = LoadMedia();
    return table;
}

}  // namespace

PictureOpenResult OpenPicture(FileHandle file) {
    const posix::MediaTable* m = Media();
    if (m == nullptr) return {PictureOpenResult::Status::kNotPicture, kInvalidHandle, 0, 0};
    return m->openPicture(file);
}

PictureRead ReadPictureRows(PictureHandle picture, std::uint8_t* rgba, std::uint32_t rows) {
    const posix::MediaTable* m = Media();
    return m == nullptr ? PictureRead::kDamaged : m->readPictureRows(picture, rgba, rows);
}

void ClosePicture(PictureHandle picture) {
    if (const posix::MediaTable* m = Media(); m != nullptr) m->closePicture(picture);
}

FontHandle OpenTextFont(const FontRequest& request) {
    const posix::MediaTable* m = Media();
    return m == nullptr ? kInvalidHandle : m->openTextFont(request);
}

bool MeasureText(FontHandle font, const char16_t* text, std::size_t units, std::int32_t& cx, std::int32_t& cy) {
    const posix::MediaTable* m = Media();
    return m != nullptr && m->measureText(font, text, units, cx, cy);
}

bool DrawTextBits(FontHandle font, const char16_t* text, std::size_t units, std::uint8_t* bits, std::int32_t width,
                  std::int32_t height, std::int32_t tx, std::int32_t ty) {
    const posix::MediaTable* m = Media();
    return m != nullptr && m->drawTextBits(font, text, units, bits, width, height, tx, ty);
}

void CloseTextFont(FontHandle font) {
    if (const posix::MediaTable* m = Media(); m != nullptr) m->closeTextFont(font);
}

}  // namespace tavlen::platform
