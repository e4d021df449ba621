#include "transport/failure.h"

#include <cstring>

namespace tavlen {

namespace {
// Appends the UTF-8 bytes of one code point if they fit with the NUL.
bool PutCodePoint(char32_t c, char* out, std::size_t& n, std::size_t capacity) {
    char bytes[4];
    std::size_t k = 0;
    if (c < 0x80) {
        bytes[k++] = static_cast<char>(c);
    } else if (c < 0x800) {
        bytes[k++] = static_cast<char>(0xC0 | (c >> 6));
        bytes[k++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        bytes[k++] = static_cast<char>(0xE0 | (c >> 12));
        bytes[k++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[k++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        bytes[k++] = static_cast<char>(0xF0 | (c >> 18));
        bytes[k++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        bytes[k++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[k++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    if (n + k + 1 > capacity) return false;
    std::memcpy(out + n, bytes, k);
    n += k;
    return true;
}
}  // namespace

std::size_t Utf16ToUtf8(const char16_t* text, char* out, std::size_t capacity) {
    if (out == nullptr || capacity == 0) return 0;
    std::size_t n = 0;
    for (const char16_t* p = text; p != nullptr && *p != 0; ++p) {
        char32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (!PutCodePoint(c, out, n, capacity)) break;
    }
    out[n] = '\0';
    return n;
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

void KeepFailureReason(FailureReason& r, std::int32_t code, const FailureFacts& facts) {
    r.present = true;
    r.code = code;
    r.systemError = facts.systemError;
    r.hasArgument = facts.hasArgument;
    r.argument = facts.argument;
    r.ownReason = facts.ownReason;
    r.stalledMs = facts.stalledMs;
    r.subject[0] = '\0';
    if (!facts.subject.empty()) {
        CopyUtf8(facts.subject, r.subject, sizeof r.subject);
    } else if (facts.subject16 != nullptr) {
        Utf16ToUtf8(facts.subject16, r.subject, sizeof r.subject);
    }
}

}  // namespace tavlen
