/*
 * Reads a dotted IPv4 address strictly from left to right, giving up at the first character that
 * does not fit.
 */
#include "transport/ipv4.h"

namespace tavlen {

std::optional<std::uint32_t> ParseIpv4(std::string_view text) {
    std::uint32_t address = 0;
    std::size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != '.') return std::nullopt;
            ++i;
        }
        std::uint32_t value = 0;
        std::size_t digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            // Three digits keep the value below 1000, so it cannot overflow before the range test.
            if (++digits > 3) return std::nullopt;
            value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
            ++i;
        }
        if (digits == 0 || value > 255) return std::nullopt;
        address = (address << 8) | value;
    }
    if (i != text.size()) return std::nullopt;
    // The "any" and broadcast addresses name no printer.
    if (address == 0 || address == 0xFFFFFFFFu) return std::nullopt;
    return address;
}

}  // namespace tavlen
