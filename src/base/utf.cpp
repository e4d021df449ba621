#include "base/utf.h"

#include <cstring>

namespace tavlen::utf {

char32_t NextCodePoint(const char16_t* text, std::size_t units, std::size_t& i) {
    const char32_t c = text[i++];
    if (c < 0xD800 || c > 0xDFFF) return c;
    if (c <= 0xDBFF && i < units && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
        return 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[i++]) - 0xDC00);
    }
    return kUnpaired;
}

std::size_t EncodeUtf8(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

std::size_t ToUtf8(const char16_t* text, char* out, std::size_t capacity) {
    if (out == nullptr || capacity == 0) return 0;
    const std::size_t units = text == nullptr ? 0 : std::char_traits<char16_t>::length(text);
    std::size_t n = 0;
    for (std::size_t i = 0; i < units;) {
        char32_t c = NextCodePoint(text, units, i);
        if (c == kUnpaired) c = kReplacement;
        char bytes[4];
        const std::size_t k = EncodeUtf8(c, bytes);
        if (n + k + 1 > capacity) break;
        std::memcpy(out + n, bytes, k);
        n += k;
    }
    out[n] = '\0';
    return n;
}

bool AppendUtf8(const char16_t* text, std::string& out, bool strict) {
    const std::size_t units = std::char_traits<char16_t>::length(text);
    for (std::size_t i = 0; i < units;) {
        char32_t c = NextCodePoint(text, units, i);
        if (c == kUnpaired) {
            if (strict) return false;
            c = kReplacement;
        }
        char bytes[4];
        out.append(bytes, EncodeUtf8(c, bytes));
    }
    return true;
}

void AppendUtf16(std::string_view text, std::u16string& out) {
    static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        bool ok = extra >= 0 && static_cast<std::size_t>(extra) < text.size() - i;
        char32_t c = extra <= 0 ? b : extra == 1 ? (b & 0x1Fu) : extra == 2 ? (b & 0x0Fu) : (b & 0x07u);
        for (int k = 1; ok && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            ok = (next & 0xC0) == 0x80;
            c = c << 6 | (next & 0x3Fu);
        }
        if (ok && (c < kLeast[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
        if (!ok) {
            out += static_cast<char16_t>(kReplacement);
            ++i;
            continue;
        }
        i += static_cast<std::size_t>(extra) + 1;
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
}

std::size_t CopyUtf8(std::string_view text, char* out, std::size_t capacity) {
    if (out == nullptr || capacity == 0) return 0;
    std::size_t n = text.size();
    if (n > capacity - 1) {
        n = capacity - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return n;
}

}  // namespace tavlen::utf
