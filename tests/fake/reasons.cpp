// Failure reasons on the fake platform: "fake error <n>", so that tests see
// which number reached the text.
#include <cstdio>

#include "platform/platform.h"

namespace tavlen::platform {

std::size_t SystemErrorText(std::int32_t error, char* out, std::size_t capacity) {
    if (out == nullptr || capacity == 0) return 0;
    out[0] = '\0';
    if (error == 0) return 0;
    const int n = std::snprintf(out, capacity, "fake error %d", static_cast<int>(error));
    return n < 0 ? 0 : static_cast<std::size_t>(n) < capacity ? static_cast<std::size_t>(n) : capacity - 1;
}

}  // namespace tavlen::platform
