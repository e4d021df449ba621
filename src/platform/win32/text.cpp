// Windows backend: UTF-16 to the system's OEM code page, or to the code page
// the caller names; text from the ANSI code page; the environment.
#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/platform.h"

namespace tavlen::platform {

namespace {

// Units per WideCharToMultiByte call; the count is an int there.
constexpr std::size_t kPiece = 1u << 20;

}  // namespace

bool EnvironmentValue(const char* name, char* out, std::size_t capacity) {
    // Names and values are ASCII: read as UTF-16 and kept only when every
    // unit is ASCII.
    wchar_t wide[64];
    std::size_t n = 0;
    for (; name[n] != 0; ++n) {
        if (n + 1 >= sizeof wide / sizeof wide[0]) return false;
        wide[n] = static_cast<wchar_t>(static_cast<unsigned char>(name[n]));
    }
    wide[n] = 0;
    wchar_t value[64];
    SetLastError(ERROR_SUCCESS);
    const DWORD got = GetEnvironmentVariableW(wide, value, 64);
    if (got == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
    if (got >= 64 || got >= capacity) return false;
    for (DWORD i = 0; i < got; ++i) {
        if (value[i] > 0x7F) return false;
        out[i] = static_cast<char>(value[i]);
    }
    out[got] = '\0';
    return true;
}

std::int64_t ConvertToOem(unsigned named, const char16_t* text, std::size_t units, char* out, std::size_t capacity) {
    UINT codePage = named;
    if (codePage == 0) {
        codePage = CP_OEMCP;
    } else if (!IsValidCodePage(codePage)) {
        return -1;
    }
    if (out == nullptr) capacity = 0;
    const auto* wide = reinterpret_cast<const wchar_t*>(text);

    std::int64_t total = 0;
    std::size_t i = 0;
    while (i < units) {
        std::size_t n = units - i < kPiece ? units - i : kPiece;
        // Keep a surrogate pair within one piece.
        if (i + n < units && wide[i + n - 1] >= 0xD800 && wide[i + n - 1] <= 0xDBFF) --n;
        const int count = static_cast<int>(n);
        // A character that the code page lacks becomes its default character,
        // not a look-alike (é is '?' in 866, not 'e'), as on Linux. Code pages
        // that refuse the flag convert with the system's own choice.
        DWORD flags = WC_NO_BEST_FIT_CHARS;
        int size = WideCharToMultiByte(codePage, flags, wide + i, count, nullptr, 0, nullptr, nullptr);
        if (size <= 0 && GetLastError() == ERROR_INVALID_FLAGS) {
            flags = 0;
            size = WideCharToMultiByte(codePage, flags, wide + i, count, nullptr, 0, nullptr, nullptr);
        }
        if (size <= 0) return -1;
        const auto done = static_cast<std::size_t>(total);
        if (done < capacity) {
            const std::size_t room = capacity - done;
            if (static_cast<std::size_t>(size) <= room) {
                if (WideCharToMultiByte(codePage, flags, wide + i, count, out + done, size, nullptr, nullptr) != size) {
                    return -1;
                }
            } else {
                // Only part of this piece fits: convert it whole and copy what fits.
                auto* piece = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(size)));
                if (piece == nullptr) return -1;
                const int made = WideCharToMultiByte(codePage, flags, wide + i, count, piece, size, nullptr, nullptr);
                if (made == size) CopyMemory(out + done, piece, room);
                HeapFree(GetProcessHeap(), 0, piece);
                if (made != size) return -1;
            }
        }
        total += size;
        i += n;
    }
    return total;
}

std::int64_t ConvertFromAnsi(const char* bytes, std::size_t count, char16_t* out, std::size_t capacity) {
    if (count == 0 || capacity == 0) return 0;
    // The answer is at most a few kilobytes; an int holds its length.
    const int n = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(count), nullptr, 0);
    if (n <= 0) return -1;
    if (static_cast<std::size_t>(n) <= capacity) {
        return MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(count), reinterpret_cast<wchar_t*>(out), n);
    }
    // More units than room: convert into a scratch buffer and keep the start.
    auto* all = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(n) * sizeof(wchar_t)));
    if (all == nullptr) return -1;
    const int done = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(count), all, n);
    const std::size_t keep = done < 0 ? 0 : (static_cast<std::size_t>(done) < capacity ? done : capacity);
    for (std::size_t i = 0; i < keep; ++i) out[i] = static_cast<char16_t>(all[i]);
    HeapFree(GetProcessHeap(), 0, all);
    return static_cast<std::int64_t>(keep);
}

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

}  // namespace tavlen::platform
