// Failure reasons: the system's text for an error number, and the names of
// the device ports.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace tavlen::platform {

namespace {
// Copies UTF-8 text with a NUL, at most capacity - 1 bytes, never ending
// inside a character.
std::size_t CopyUtf8(const char* text, std::size_t n, char* out, std::size_t capacity) {
    if (out == nullptr || capacity == 0) return 0;
    if (n > capacity - 1) {
        n = capacity - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(out, text, n);
    out[n] = '\0';
    return n;
}
}  // namespace

std::size_t SystemErrorText(std::int32_t error, char* out, std::size_t capacity) {
    if (out == nullptr || capacity == 0) return 0;
    out[0] = '\0';
    if (error == 0) return 0;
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
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(units), utf8, sizeof utf8, nullptr,
                                          nullptr);
    if (bytes <= 0) return 0;
    return CopyUtf8(utf8, static_cast<std::size_t>(bytes), out, capacity);
}

std::size_t DevicePortName(int port, char* out, std::size_t capacity) {
    static const char* const kNames[] = {"LPT1", "LPT2", "LPT3", "COM1", "COM2", "COM3"};
    const char* name = port >= 1 && port <= 6 ? kNames[port - 1] : "";
    return CopyUtf8(name, std::strlen(name), out, capacity);
}

}  // namespace tavlen::platform
