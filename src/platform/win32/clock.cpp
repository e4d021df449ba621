// Windows backend: the steady clock of every deadline, and the wall clock.
#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>

#include "platform/platform.h"

namespace tavlen::platform {

std::uint64_t SteadyMilliseconds() { return GetTickCount64(); }

std::int64_t WallClockMicroseconds() {
    FILETIME ft{};
    GetSystemTimePreciseAsFileTime(&ft);
    const std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // 100 ns ticks since 1601-01-01; 11644473600 s lie between 1601 and 1970.
    return static_cast<std::int64_t>(ticks / 10) - 11644473600LL * 1000000;
}

}  // namespace tavlen::platform
