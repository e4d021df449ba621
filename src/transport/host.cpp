// Host texts: IPv6 addresses, zones and host names.
#include "transport/host.h"

#include "transport/ipv4.h"

namespace tavlen {

namespace {

// Gives 10 for 'a' and 15 for 'F'; -1 marks any other character, so callers test the sign before
// using the value.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// '%' is not among the accepted characters, so an address with a second percent sign fails here.
bool ValidZone(std::string_view zone) {
    if (zone.empty() || zone.size() > 64) return false;
    for (char c : zone) {
        if (!IsAlnum(c) && c != '-' && c != '_' && c != '.') return false;
    }
    return true;
}

// The length is measured after the final dot is dropped, so 253 characters plus that dot still
// pass.
bool ValidHostName(std::string_view name) {
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    if (name.empty() || name.size() > 253) return false;
    std::size_t start = 0;
    // The test is "<=" so that a dot at the end gets one more pass: "a.." loses one dot above, and
    // the pass at the end of "a." finds an empty label and refuses it.
    while (start <= name.size()) {
        std::size_t end = name.find('.', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view label = name.substr(start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label) {
            if (!IsAlnum(c) && c != '-' && c != '_') return false;
        }
        start = end + 1;
    }
    return true;
}

// Whether every label of a dotted text is a number in the forms a resolver's
// address reader takes (inet_aton and its Windows kin): decimal or octal
// digits, or "0x" and hexadecimal digits. Such a text is an IPv4 address to
// the resolver ("0x7f.1" is 127.0.0.1), never a host name.
bool ResolverReadsAsAddress(std::string_view text) {
    // Drops the final dot as ValidHostName does, so "127.1." is recognised like "127.1".
    if (!text.empty() && text.back() == '.') text.remove_suffix(1);
    if (text.empty()) return false;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('.', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view label = text.substr(start, end - start);
        if (label.empty()) return false;
        const bool hex = label.size() >= 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X');
        // A bare "0x" becomes an empty label here, which the digit loop passes, so it counts as a
        // number too.
        if (hex) label.remove_prefix(2);
        for (char c : label) {
            if (hex ? HexDigit(c) < 0 : (c < '0' || c > '9')) return false;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace

// Collects the written groups from left to right, noting in `gap` how many came before "::", and
// only at the end spreads them over the eight places.
std::optional<std::array<std::uint8_t, 16>> ParseIpv6(std::string_view text) {
    std::array<std::uint16_t, 8> groups{};
    int count = 0;  // groups read
    int gap = -1;   // index in `groups` where "::" stands
    std::size_t i = 0;
    // A leading "::" is taken here because each turn of the loop must start on a group. For "::"
    // alone the loop never runs and all 16 bytes stay zero.
    if (text.size() >= 2 && text[0] == ':' && text[1] == ':') {
        gap = 0;
        i = 2;
    } else if (!text.empty() && text[0] == ':') {
        return std::nullopt;
    }
    while (i < text.size()) {
        // Text is left although eight groups are read; stopping here also keeps the writes inside
        // the array.
        if (count == 8) return std::nullopt;
        // A dotted IPv4 address as the last 32 bits.
        const std::size_t nextColon = text.find(':', i);
        const std::string_view rest =
            text.substr(i, nextColon == std::string_view::npos ? text.size() - i : nextColon - i);
        // Dots count only in the last piece. In an earlier one the digit loop stops at the dot,
        // and the colon test after it refuses the text.
        if (nextColon == std::string_view::npos && rest.find('.') != std::string_view::npos) {
            // The dotted form fills two groups, so at most six may precede it; a seventh would
            // push the second write past the array.
            if (count > 6) return std::nullopt;
            // ParseIpv4 refuses 0.0.0.0 and the broadcast address, which are
            // valid as the tail of an IPv6 address ("::ffff:0.0.0.0" aside,
            // rare): read the four numbers here.
            std::uint32_t v4 = 0;
            if (rest == "0.0.0.0") {
                v4 = 0;
            } else if (rest == "255.255.255.255") {
                v4 = 0xFFFFFFFFu;
            } else {
                const std::optional<std::uint32_t> parsed = ParseIpv4(rest);
                if (!parsed) return std::nullopt;
                v4 = *parsed;
            }
            groups[count++] = static_cast<std::uint16_t>(v4 >> 16);
            groups[count++] = static_cast<std::uint16_t>(v4 & 0xFFFF);
            i = text.size();
            break;
        }
        std::uint32_t value = 0;
        std::size_t digits = 0;
        while (i < text.size() && HexDigit(text[i]) >= 0) {
            // Four digits are at most 0xFFFF, so the cast to 16 bits below loses nothing.
            if (++digits > 4) return std::nullopt;
            value = value * 16 + static_cast<std::uint32_t>(HexDigit(text[i]));
            ++i;
        }
        // Also catches a third colon in a row, as in "1:::2", where a group should start.
        if (digits == 0) return std::nullopt;
        groups[count++] = static_cast<std::uint16_t>(value);
        if (i == text.size()) break;
        if (text[i] != ':') return std::nullopt;
        ++i;
        if (i < text.size() && text[i] == ':') {
            if (gap >= 0) return std::nullopt;  // a second "::"
            gap = count;
            ++i;
        } else if (i == text.size()) {
            return std::nullopt;  // a single trailing colon
        }
    }
    if (gap < 0 && count != 8) return std::nullopt;
    if (gap >= 0 && count > 7) return std::nullopt;  // "::" stands for at least one group
    std::array<std::uint16_t, 8> full{};
    if (gap < 0) {
        full = groups;
    } else {
        // Groups after the gap move to the end and the places between stay zero. "fe80::1" has
        // count 2 and gap 1, so tail is 1: group 0 stays in place 0 and group 1 lands in place 7.
        const int tail = count - gap;
        for (int k = 0; k < gap; ++k) full[k] = groups[k];
        for (int k = 0; k < tail; ++k) full[8 - tail + k] = groups[gap + k];
    }
    std::array<std::uint8_t, 16> bytes{};
    for (int k = 0; k < 8; ++k) {
        bytes[2 * k] = static_cast<std::uint8_t>(full[k] >> 8);
        bytes[2 * k + 1] = static_cast<std::uint8_t>(full[k] & 0xFF);
    }
    return bytes;
}

// Ten digits always fit the 64-bit sum, so the range test at the end sees the true value:
// "4294967295" passes and "4294967296" is refused. Leading zeros count towards the ten.
std::optional<std::uint32_t> NumericZone(std::string_view zone) {
    if (zone.empty() || zone.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : zone) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value == 0 || value > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// Tries the forms in a fixed order: brackets or a colon mean IPv6, only digits and dots mean IPv4,
// and the rest must be a name. A text that fails its form is refused, not tried as the next.
// `zone` and `name` are views into `text`, so its characters must outlive the result.
std::optional<HostParts> ParseHost(std::string_view text) {
    HostParts parts;
    const bool bracketed = !text.empty() && text.front() == '[';
    if (bracketed) {
        if (text.size() < 2 || text.back() != ']') return std::nullopt;
        text = text.substr(1, text.size() - 2);
    }
    // Neither a name nor an IPv4 address can hold a colon, so "printer:9100" is refused here as a
    // bad IPv6 address, and so is "[printer]".
    if (bracketed || text.find(':') != std::string_view::npos) {
        std::string_view address = text;
        const std::size_t percent = text.find('%');
        if (percent != std::string_view::npos) {
            address = text.substr(0, percent);
            // Without brackets the zone is taken as written: "fe80::1%25" has the zone "25", which
            // in brackets is written "%2525".
            std::string_view zone = text.substr(percent + 1);
            // In brackets "%25" is the percent sign written as in a URL; one
            // with nothing after it is an empty zone ("[::1%25]"), refused.
            if (bracketed && zone.substr(0, 2) == "25") zone.remove_prefix(2);
            if (!ValidZone(zone)) return std::nullopt;
            parts.zone = zone;
        }
        const std::optional<std::array<std::uint8_t, 16>> bytes = ParseIpv6(address);
        if (!bytes) return std::nullopt;
        parts.kind = HostParts::Kind::kIpv6;
        parts.bytes = *bytes;
        return parts;
    }
    // An empty text counts as not numeric and is refused by ValidHostName below.
    bool numeric = !text.empty();
    for (char c : text) {
        if ((c < '0' || c > '9') && c != '.') numeric = false;
    }
    if (numeric) {
        const std::optional<std::uint32_t> v4 = ParseIpv4(text);
        if (!v4) return std::nullopt;
        parts.kind = HostParts::Kind::kIpv4;
        // Network order, highest byte first: 0x7F000001 is stored as 7F 00 00 01, and the other
        // twelve bytes stay zero.
        for (int k = 0; k < 4; ++k) parts.bytes[k] = static_cast<std::uint8_t>(*v4 >> (24 - 8 * k));
        return parts;
    }
    // Both tests are needed: "0x7f.1" has well-formed labels and would pass as a name.
    if (!ValidHostName(text) || ResolverReadsAsAddress(text)) return std::nullopt;
    parts.kind = HostParts::Kind::kName;
    // The name keeps its final dot if it was written with one.
    parts.name = text;
    return parts;
}

}  // namespace tavlen
