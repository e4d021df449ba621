// Linux backend of the trace file: the environment, an append-only file and
// the wall clock.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace tavlen::platform {

namespace {

// UTF-8 bytes to UTF-16 units; ill-formed sequences become U+FFFD.
std::u16string FromUtf8(const std::string& bytes) {
    std::u16string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // Continuation bytes promised by the lead byte; -1 marks one that cannot start a sequence,
        // such as 0x82.
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        char32_t u = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < bytes.size() + (extra == 0 ? 1 : 0);
        for (int k = 1; ok && k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80) ok = false;
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            u = (u << 6) | (c & 0x3F);
        }
        // Smallest code point for each count of continuation bytes, so overlong forms fail: C0 80
        // decodes to 0, below 0x80.
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (ok && (u < kMin[extra] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))) ok = false;
        if (!ok) {
            out += u'\uFFFD';
            // Only one byte is skipped, so decoding resumes at the next one; a trailing E2 82
            // gives two U+FFFD.
            ++i;
            continue;
        }
        i += static_cast<std::size_t>(extra) + 1;
        if (u >= 0x10000) {
            // U+1F600 leaves 0xF600 after the subtraction, giving the pair D83D DE00.
            out += static_cast<char16_t>(0xD800 + ((u - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((u - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(u);
        }
    }
    return out;
}

// UTF-16 to UTF-8; false for an unpaired surrogate.
bool ToUtf8(const char16_t* text, std::string& out) {
    for (const char16_t* p = text; *p != 0; ++p) {
        char32_t u = *p;
        // Reading p[1] stays within the string: *p is not the terminator, and a terminator in p[1]
        // fails the range test.
        if (u >= 0xD800 && u <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (static_cast<char32_t>(p[1]) - 0xDC00);
            ++p;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // `out` keeps what was converted so far, so callers must drop it on false.
            return false;
        }
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (u >> 18));
            out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return true;
}

}  // namespace

// Returns the length in units without the terminator; 0 for a variable that is unset or empty.
std::size_t EnvironmentText(const char* name, char16_t* out, std::size_t capacity) {
    if (capacity != 0) out[0] = 0;
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return 0;
    const std::u16string text = FromUtf8(value);
    // The terminator needs a unit too: 5 units with capacity 5 return 5 and leave `out` empty, and
    // capacity 6 is enough.
    if (text.size() >= capacity) return text.size();
    text.copy(out, text.size());
    out[text.size()] = 0;
    return text.size();
}

Handle OpenAppendFile(const char16_t* path) {
    std::string utf8;
    if (path == nullptr || !ToUtf8(path, utf8) || utf8.empty()) return kInvalidHandle;
    // O_NONBLOCK keeps the open from waiting on a FIFO without a reader; it is cleared again once
    // the descriptor is settled.
    int fd = ::open(utf8.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) return kInvalidHandle;
    if (fd <= 2) {  // keep the standard streams out of the handle space
        // Takes the lowest free descriptor from 3 up; the duplicate shares the open file's status
        // flags, so O_APPEND still holds.
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        ::close(fd);
        if (moved < 0) return kInvalidHandle;
        fd = moved;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The handle is the descriptor number itself, not a pointer to a record as for ports.
    return fd;
}

// Microseconds since the Unix epoch; the system clock can be set back, so later calls may return
// smaller values.
std::int64_t WallClockMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Widened before multiplying so the product is 64-bit; 2 s and 1999 ns give 2000001.
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

}  // namespace tavlen::platform
