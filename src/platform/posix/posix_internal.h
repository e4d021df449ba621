// Helpers shared by the Linux backend's files.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace tavlen::platform {

// Opens a device node (or a file or FIFO standing in for one) as a port:
// read-write, or write-only for a FIFO, which then needs a reader.
Handle OpenDeviceNode(const std::string& path, bool serialLine = false);

namespace posix {
// Copies the UTF-8 `text` into `out` with a NUL, at most capacity - 1 bytes,
// never ending inside a character. Returns the bytes copied.
inline std::size_t CopyUtf8(const char* text, char* out, std::size_t capacity) {
    if (out == nullptr || capacity == 0) return 0;
    std::size_t n = std::strlen(text);
    if (n > capacity - 1) {
        n = capacity - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(out, text, n);
    out[n] = '\0';
    return n;
}
}  // namespace posix

}  // namespace tavlen::platform
