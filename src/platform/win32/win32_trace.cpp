// Windows backend of the trace file: the environment, an append-only file
// and the wall clock.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/platform.h"

namespace tavlen::platform {

std::size_t EnvironmentText(const char* name, char16_t* out, std::size_t capacity) {
    if (capacity != 0) out[0] = 0;
    wchar_t wide[64];
    std::size_t i = 0;
    for (; name[i] != 0 && i + 1 < sizeof wide / sizeof wide[0]; ++i) wide[i] = static_cast<wchar_t>(name[i]);
    wide[i] = 0;
    const DWORD room = capacity > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(capacity);
    const DWORD n = GetEnvironmentVariableW(wide, reinterpret_cast<wchar_t*>(out), room);
    if (n == 0) {
        if (capacity != 0) out[0] = 0;
        return 0;
    }
    if (n >= room) {
        // Too small: n is the room needed, terminator included.
        if (capacity != 0) out[0] = 0;
        return n - 1;
    }
    return n;
}

Handle OpenAppendFile(const char16_t* path) {
    if (path == nullptr || *path == 0) return kInvalidHandle;
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path), FILE_APPEND_DATA,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
    return h == INVALID_HANDLE_VALUE || h == nullptr ? kInvalidHandle : reinterpret_cast<Handle>(h);
}

std::int64_t WallClockMicroseconds() {
    FILETIME ft{};
    GetSystemTimePreciseAsFileTime(&ft);
    const std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // 100 ns ticks since 1601-01-01; 11644473600 s lie between 1601 and 1970.
    return static_cast<std::int64_t>(ticks / 10) - 11644473600LL * 1000000;
}

}  // namespace tavlen::platform
