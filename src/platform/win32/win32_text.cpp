// Windows backend: UTF-16 to the system's OEM code page, or to the code page
// that TAVLEN_OEMCP or ForceOemCodePage names.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/platform.h"

namespace tavlen::platform {

namespace {

unsigned g_forcedCodePage = 0;

// The code page from TAVLEN_OEMCP: a positive decimal number, else 0.
unsigned CodePageFromEnvironment() {
    wchar_t value[16];
    const DWORD n = GetEnvironmentVariableW(L"TAVLEN_OEMCP", value, 16);
    if (n == 0 || n >= 16) return 0;
    unsigned cp = 0;
    for (DWORD i = 0; i < n; ++i) {
        if (value[i] < L'0' || value[i] > L'9') return 0;
        cp = cp * 10 + static_cast<unsigned>(value[i] - L'0');
        if (cp > 65535) return 0;
    }
    return cp;
}

// Units per WideCharToMultiByte call; the count is an int there.
constexpr std::size_t kPiece = 1u << 20;

}  // namespace

void ForceOemCodePage(unsigned codePage) { g_forcedCodePage = codePage; }

std::int64_t ConvertToOem(const char16_t* text, std::size_t units, char* out, std::size_t capacity) {
    UINT codePage = g_forcedCodePage != 0 ? g_forcedCodePage : CodePageFromEnvironment();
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

}  // namespace tavlen::platform
