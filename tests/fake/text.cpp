// The fake's text conversion: a few code pages with just enough characters
// for the core tests. 437 (the default), 850 and 866 are single-byte, 932
// is double-byte (Shift JIS); anything else is unavailable. Characters
// outside the table, and unpaired surrogates, become '?'.
#include "fake/fake_trace.h"
#include <cstring>

#include "fake/fake_answers.h"

#include "fake/fake_platform.h"

namespace tavlen::platform {

namespace {

// Turns UTF-16 into bytes of a code page and back, and answers environment lookups from what a
// test set. ConvertToOem settles the page, joins surrogate pairs, copies ASCII as it is and asks
// Lookup for the rest, which searches a small table or computes the bytes from the character's
// place in its alphabet. The functions treat a short buffer differently: ConvertToOem returns the
// size needed, ConvertFromAnsi stops at the capacity, EnvironmentText returns the full length and
// EnvironmentValue fails.
struct Mapping {
    char16_t unit;
    const char* bytes;
};

constexpr Mapping k437[] = {{u'\u00e9', "\x82"}, {u'\u00fc', "\x81"}, {u'\u00c4', "\x8e"}, {u'\u00df', "\xe1"}};
constexpr Mapping k850[] = {
    {u'\u00e9', "\x82"}, {u'\u00fc', "\x81"}, {u'\u00c4', "\x8e"}, {u'\u00df', "\xe1"}, {u'\u00c0', "\xb7"}};
constexpr Mapping k932[] = {
    {u'\u65e5', "\x93\xfa"}, {u'\u672c', "\x96\x7b"}, {u'\u8a9e', "\x8c\xea"}, {u'\u3000', "\x81\x40"}};

// The bytes of one code point other than ASCII; null when the page lacks it.
const char* Lookup(unsigned page, char32_t c, char (&scratch)[3]) {
    // The tables differ in length and so in type; taking them by reference as auto keeps the
    // length for the loop.
    auto find = [&](const auto& table) -> const char* {
        for (const Mapping& m : table) {
            if (m.unit == c) return m.bytes;
        }
        return nullptr;
    };
    switch (page) {
        case 437: return find(k437);
        case 850: return find(k850);
        case 866:
            // Cyrillic А to п and р to я.
            if (c >= 0x410 && c <= 0x43F) {
                // А (0x410) becomes 0x80 and п (0x43F) becomes 0xAF.
                scratch[0] = static_cast<char>(0x80 + (c - 0x410));
                scratch[1] = 0;
                return scratch;
            }
            if (c >= 0x440 && c <= 0x44F) {
                // The page does not continue at 0xB0 after п: р (0x440) becomes 0xE0 and я (0x44F)
                // becomes 0xEF, hence a second range.
                scratch[0] = static_cast<char>(0xE0 + (c - 0x440));
                scratch[1] = 0;
                return scratch;
            }
            return nullptr;
        case 932:
            // Hiragana ぁ to ん are contiguous in Shift JIS.
            if (c >= 0x3041 && c <= 0x3093) {
                scratch[0] = static_cast<char>(0x82);
                // あ (0x3042) is one past the start, so it becomes 0x82 0xA0.
                scratch[1] = static_cast<char>(0x9F + (c - 0x3041));
                scratch[2] = 0;
                return scratch;
            }
            return find(k932);
        default: return nullptr;
    }
}

}  // namespace

bool EnvironmentValue(const char* name, char* out, std::size_t capacity) {
    const auto& environment = fake::Fake().environment;
    const auto it = environment.find(name);
    // The terminator needs room too, so a value of 4 characters takes a capacity of 5. On failure
    // out is left untouched.
    if (it == environment.end() || it->second.size() >= capacity) return false;
    std::memcpy(out, it->second.c_str(), it->second.size() + 1);
    return true;
}

std::int64_t ConvertToOem(unsigned named, const char16_t* text, std::size_t units, char* out, std::size_t capacity) {
    fake::FakePlatform& f = fake::Fake();
    const unsigned own = f.oemCodePage == 0 ? 437 : f.oemCodePage;
    const unsigned page = named != 0 ? named : own;
    if (f.faults.Fails(fake::Op::kConvertToOem) || (page != 437 && page != 850 && page != 866 && page != 932))
        return -1;
    if (out == nullptr) capacity = 0;

    std::size_t total = 0;
    auto put = [&](const char* bytes, std::size_t n) {
        // Counting goes on past the capacity, so a result above it tells how much room is needed;
        // with a null out this only measures. A double-byte character can be cut: 日 with a
        // capacity of 1 stores 0x93 and returns 2. No terminator is added.
        for (std::size_t k = 0; k < n; ++k, ++total) {
            if (total < capacity) out[total] = bytes[k];
        }
    };
    for (std::size_t i = 0; i < units; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. Stepping i over the second
            // half makes the pair one character, and so one '?'.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (c < 0x80) {
            const char b = static_cast<char>(c);
            put(&b, 1);
            continue;
        }
        char scratch[3];
        const char* bytes = Lookup(page, c, scratch);
        if (bytes == nullptr) bytes = "?";
        put(bytes, std::strlen(bytes));
    }
    return static_cast<std::int64_t>(total);
}

std::int64_t ConvertFromAnsi(const char* bytes, std::size_t count, char16_t* out, std::size_t capacity) {
    if (fake::Fake().faults.Fails(fake::Op::kConvertFromAnsi)) return -1;
    const std::size_t n = std::min(count, capacity);
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // Every byte but 0x80 becomes the code unit of the same number.
        out[i] = b == 0x80 ? u'\u20AC' : static_cast<char16_t>(b);
    }
    return static_cast<std::int64_t>(n);
}

std::size_t EnvironmentText(const char* name, char16_t* out, std::size_t capacity) {
    if (capacity != 0) out[0] = 0;
    const auto& variables = fake::Environment().variables;
    const auto it = variables.find(name);
    if (it == variables.end()) return 0;
    const std::u16string& value = it->second;
    // A result not below the capacity means the value did not fit: 5 units with a capacity of 5
    // return 5 and leave out empty.
    if (value.size() >= capacity) return value.size();
    value.copy(out, value.size());
    out[value.size()] = 0;
    return value.size();
}

}  // namespace tavlen::platform
