/*
 * Converts text between a code page and UTF-8, picks the default code pages and writes JSON
 * strings. An environment variable overrides either default; otherwise Windows is asked, and
 * elsewhere the locale settings or a fixed value decide. Both conversions return pure ASCII
 * unchanged and pass other text to the Windows calls or to Convert, which wraps iconv. Text that
 * cannot be converted is replaced and never reported as an error, so callers get a string in every
 * case.
 */
#include "vprint/text_decode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/code_page.h"

#ifdef _WIN32
#  include <windows.h>
#else
#  include <errno.h>
#  include <iconv.h>
#endif

namespace tavlen::vprint {

namespace {

// 0 stands for "not set or not usable", which lets callers fall back to their own default. The
// whole value must be a number from 1 to 65535: "437" is taken, "437x" and "70000" give 0.
unsigned FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return 0;
    char* end = nullptr;
    const unsigned long n = std::strtoul(value, &end, 10);
    if (*end != '\0' || n == 0 || n > 65535) return 0;
    return static_cast<unsigned>(n);
}

// Empty text counts as ASCII, so the conversions below return early on it and never pass a zero
// length to the Windows calls.
bool IsAscii(std::string_view s) {
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

#ifndef _WIN32
// Runs iconv over the whole input; a byte or character that does not
// convert becomes `replacement` and the rest goes on.
std::string Convert(std::string_view in, const char* from, const char* to, std::string_view replacement,
                    std::size_t badStep) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // No converter: ASCII as it is, the rest replaced.
        std::string out;
        // This path counts bytes, not characters: a three-byte UTF-8 character gives three
        // replacements.
        for (const char c : in)
            out += static_cast<unsigned char>(c) < 0x80 ? std::string(1, c) : std::string(replacement);
        return out;
    }
    std::string out;
    // iconv wants a non-const pointer but only reads the input.
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char chunk[1024];
    while (inLeft > 0) {
        char* outPtr = chunk;
        std::size_t outLeft = sizeof chunk;
        const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        // Whatever was converted before a stop is kept, also when the call ended in an error.
        out.append(chunk, sizeof chunk - outLeft);
        if (r != static_cast<std::size_t>(-1)) break;
        // Only the chunk was full. inPtr and inLeft already stand at the unread input, so the next
        // round goes on from there with an empty chunk.
        if (errno == E2BIG) continue;
        // A byte sequence that does not convert.
        out += replacement;
        std::size_t step = badStep;
        if (badStep == 0) {  // UTF-8 input: skip one whole character
            // Skips the lead byte and its continuation bytes (10xxxxxx), so E2 82 AC gives one
            // replacement and not three.
            step = 1;
            while (step < inLeft && (static_cast<unsigned char>(inPtr[step]) & 0xC0) == 0x80) ++step;
        }
        step = step < inLeft ? step : inLeft;
        inPtr += step;
        inLeft -= step;
        // Puts the converter back in its initial state before it resumes after the skipped bytes.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}
#endif

}  // namespace

unsigned OemCodePage() {
    if (const unsigned named = FromEnvironment("TAVLEN_OEMCP"); named != 0) return named;
#ifdef _WIN32
    return GetOEMCP();
#else
    return OemCodePageForLocale(EffectiveLocale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")));
#endif
}

unsigned AnsiCodePage() {
    if (const unsigned named = FromEnvironment("TAVLEN_ACP"); named != 0) return named;
#ifdef _WIN32
    return GetACP();
#else
    // Without the variable the result is fixed here and does not follow the locale, unlike
    // OemCodePage.
    return 1252;
#endif
}

std::string ToUtf8(std::string_view bytes, unsigned codePage) {
    if (IsAscii(bytes)) return std::string(bytes);
#ifdef _WIN32
    // The first call only measures, the second fills the buffer. Lengths are passed explicitly, so
    // no terminating null is counted or written.
    const int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return std::string(bytes.size(), '?');
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    const int m = WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(m > 0 ? m : 0), '\0');
    if (m > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, out.data(), m, nullptr, nullptr);
    return out;
#else
    char name[16];
    std::snprintf(name, sizeof name, "CP%u", codePage);
    // The replacement is U+FFFD in UTF-8. A step of 1 skips a single bad byte, and the byte after
    // it is tried as the start of a new character.
    return Convert(bytes, name, "UTF-8", "\xEF\xBF\xBD", 1);
#endif
}

std::string FromUtf8(std::string_view utf8, unsigned codePage) {
    if (IsAscii(utf8)) return std::string(utf8);
#ifdef _WIN32
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    // Here a failure gives one ? for the whole text, while ToUtf8 gives one for each byte.
    if (n <= 0) return "?";
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    const int m = WideCharToMultiByte(codePage, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(m > 0 ? m : 0), '\0');
    if (m > 0) WideCharToMultiByte(codePage, 0, wide.data(), n, out.data(), m, nullptr, nullptr);
    return out;
#else
    char name[16];
    std::snprintf(name, sizeof name, "CP%u", codePage);
    // A step of 0 tells Convert that the input is UTF-8, so it skips whole characters.
    return Convert(utf8, "UTF-8", name, "?", 0);
#endif
}

void AppendUtf8(std::string& out, std::string_view bytes, unsigned codePage) {
    // Plain ASCII goes straight into out without a temporary string.
    if (IsAscii(bytes)) {
        out.append(bytes);
    } else {
        out += ToUtf8(bytes, codePage);
    }
}

std::string JsonString(std::string_view s) {
    std::string out;
    AppendJsonString(out, s);
    return out;
}

// Appends to what out already holds. Bytes from 0x80 up pass through unchanged, so s must already
// be UTF-8 for the result to be valid JSON.
void AppendJsonString(std::string& out, std::string_view s) {
    out += '"';
    std::size_t plain = 0;  // bytes that go out as they are, not yet appended
    auto flush = [&](std::size_t i) {
        // The waiting bytes are the ones just before i, so this must run before an escape is
        // written. For ab"c, flush(2) appends ab, and the last flush(4) appends c.
        out.append(s.data() + i - plain, plain);
        plain = 0;
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                flush(i);
                out += "\\\"";
                break;
            case '\\':
                flush(i);
                out += "\\\\";
                break;
            case '\n':
                flush(i);
                out += "\\n";
                break;
            case '\r':
                flush(i);
                out += "\\r";
                break;
            case '\t':
                flush(i);
                out += "\\t";
                break;
            default:
                // The unsigned copy matters: where char is signed, a byte such as 0xE9 would be
                // negative and be taken for a control character.
                if (u < 0x20 || u == 0x7F) {
                    flush(i);
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", u);
                    out += esc;
                } else {
                    ++plain;
                }
        }
    }
    flush(s.size());
    out += '"';
}

}  // namespace tavlen::vprint
