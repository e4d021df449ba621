// Failure reasons: the system's text for an error number.
#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/utf.h"
#include "platform/platform.h"

namespace tavlen::platform {

std::size_t SystemErrorText(std::int32_t error, char* out, std::size_t capacity) {
    if (out == nullptr || capacity == 0) return 0;
    out[0] = '\0';
    if (error == 0 || error == kNoMemoryError) return 0;
    wchar_t wide[512];
    DWORD units = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                 static_cast<DWORD>(error), 0, wide, sizeof wide / sizeof wide[0], nullptr);
    // One line, without the line break and final period the system adds.
    while (units > 0 && (wide[units - 1] == L'\r' || wide[units - 1] == L'\n' || wide[units - 1] == L' ' ||
                         wide[units - 1] == L'.')) {
        --units;
    }
    for (DWORD i = 0; i < units; ++i) {
        if (wide[i] == L'\r' || wide[i] == L'\n') wide[i] = L' ';
    }
    if (units == 0) return 0;
    char utf8[2048];
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(units), utf8, sizeof utf8, nullptr, nullptr);
    if (bytes <= 0) return 0;
    return utf::CopyUtf8(std::string_view(utf8, static_cast<std::size_t>(bytes)), out, capacity);
}

}  // namespace tavlen::platform
