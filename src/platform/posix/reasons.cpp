// Failure reasons: the system's text for an errno value.
#include <string.h>

#include <cstddef>
#include <cstdint>

#include "base/utf.h"
#include "platform/platform.h"

namespace tavlen::platform {

namespace {
// strerror_r comes in two forms: the GNU one returns the text (which may be
// a static string), the XSI one fills the buffer and returns 0.
[[maybe_unused]] const char* ErrorTextOf(char* result, const char*) { return result; }
[[maybe_unused]] const char* ErrorTextOf(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
}  // namespace

std::size_t SystemErrorText(std::int32_t error, char* out, std::size_t capacity) {
    if (out == nullptr || capacity == 0) return 0;
    out[0] = '\0';
    if (error == 0 || error == kNoMemoryError) return 0;
    char buffer[512];
    buffer[0] = '\0';
    const char* text = ErrorTextOf(strerror_r(error, buffer, sizeof buffer), buffer);
    if (text == nullptr) return 0;
    return utf::CopyUtf8(text, out, capacity);
}

}  // namespace tavlen::platform
