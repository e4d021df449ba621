// Fuzz target for the address text of LBL_Connect. Any byte string: an
// accepted one must be four decimal numbers that give back the address, and
// a refused one must not be such a text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "transport/ipv4.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// The text with leading zeros taken out of each number ("010.0.0.09" ->
// "10.0.0.9"); other text is left as it is.
std::string WithoutLeadingZeros(std::string_view text) {
    std::string out;
    bool atStart = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool nextIsDigit = i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9';
        if (atStart && c == '0' && nextIsDigit) continue;
        out += c;
        atStart = c == '.';
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto address = tavlen::ParseIpv4(text);
    if (!address) {
        // Refused text is never a canonical dotted address of a printer.
        unsigned a, b, c, d;
        char end;
        const std::string copy(text);
        if (copy.size() <= 15 && std::sscanf(copy.c_str(), "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &end) == 4) {
            char canonical[16];
            std::snprintf(canonical, sizeof canonical, "%u.%u.%u.%u", a, b, c, d);
            const bool allowed = a <= 255 && b <= 255 && c <= 255 && d <= 255 &&
                                 !(a == 0 && b == 0 && c == 0 && d == 0) &&
                                 !(a == 255 && b == 255 && c == 255 && d == 255);
            Check(!(allowed && copy == canonical));
        }
        return 0;
    }
    Check(*address != 0 && *address != 0xFFFFFFFFu);
    char canonical[16];
    std::snprintf(canonical, sizeof canonical, "%u.%u.%u.%u", *address >> 24, (*address >> 16) & 0xFF,
                  (*address >> 8) & 0xFF, *address & 0xFF);
    Check(WithoutLeadingZeros(text) == canonical);
    return 0;
}
