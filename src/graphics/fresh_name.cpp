/*
 * Turns random bytes from the platform into hex text, two digits per byte with the high half
 * first, and leaves the output untouched when no bytes come.
 */
#include "graphics/fresh_name.h"

#include <cstdint>

#include "platform/platform.h"

namespace tavlen::graphics {

bool RandomDigits(char16_t* out) {
    std::uint8_t bytes[kRandomDigits / 2];
    if (!platform::RandomBytes(bytes, sizeof bytes)) return false;
    constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        out[2 * i] = static_cast<char16_t>(kHex[bytes[i] >> 4]);
        out[2 * i + 1] = static_cast<char16_t>(kHex[bytes[i] & 0x0F]);
    }
    return true;
}

}  // namespace tavlen::graphics
