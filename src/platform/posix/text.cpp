// Linux backend: UTF-16 to the OEM code page through iconv. The process's own
// code page is the one Windows would give its locale (LC_ALL, LC_CTYPE,
// LANG); the caller may name another.
#include <string>
#include <errno.h>
#include <iconv.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>

#include "base/code_page.h"
#include "base/utf.h"
#include "platform/platform.h"

namespace tavlen::platform {

namespace {

iconv_t OpenConverter(unsigned codePage) {
    char name[16];
    std::snprintf(name, sizeof name, "CP%u", codePage);
    return iconv_open(name, "UTF-32LE");
}

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// The code page this call asks for, and whether it was named (a named one
// must exist; one that only follows from the locale falls back to the
// default code page when this system has no converter for it).
unsigned WantedCodePage(unsigned chosen, bool& named) {
    named = chosen != 0;
    if (named) return chosen;
    // The three locale variables in one pass over the environment, each the
    // first entry of its name, as getenv finds it.
    const char* all = nullptr;
    const char* ctype = nullptr;
    const char* lang = nullptr;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* e = *entry;
        if (e[0] != 'L') continue;
        if (e[1] == 'A') {
            if (lang == nullptr && std::memcmp(e + 2, "NG=", 3) == 0) lang = e + 5;
        } else if (e[1] == 'C' && e[2] == '_') {
            if (all == nullptr && std::memcmp(e + 3, "ALL=", 4) == 0) {
                all = e + 7;
            } else if (ctype == nullptr && std::memcmp(e + 3, "CTYPE=", 6) == 0) {
                ctype = e + 9;
            }
        }
    }
    return OemCodePageForLocale(EffectiveLocale(all, ctype, lang));
}

iconv_t OpenConverterFor(unsigned codePage, bool named) {
    iconv_t cd = OpenConverter(codePage);
    if (cd == kNoConverter && !named && codePage != kDefaultOemCodePage) cd = OpenConverter(kDefaultOemCodePage);
    return cd;
}

// Opening a converter costs more than most conversions, so the last one
// opened is kept for the next call that asks for the same code page, and
// closed when the library is unloaded. A converter holds conversion state,
// so one call uses it at a time; a call that finds it in use opens its own.
// Whether the converter turns each of U+0001 to U+007F into the byte of the
// same value, one byte each, with no state: most code pages do, and then
// ASCII text needs no converter at all. Leaves `cd` in its initial state.
bool KeepsAscii(iconv_t cd);

// Opening a converter costs more than most conversions, so converters are
// kept for later calls that ask for the same code page, and closed when the
// library is unloaded. A converter holds conversion state, so one call uses
// it at a time: calls of several contexts at once each take one of the kept
// ones, and a call that finds none for its code page opens its own.
class CachedConverter {
public:
    struct Taken {
        iconv_t cd = kNoConverter;
        bool keepsAscii = false;
    };
    ~CachedConverter() {
        for (const Kept& k : kept_) {
            if (k.cd != kNoConverter) iconv_close(k.cd);
        }
    }
    // A converter for the code page. A kept one may not be in its initial
    // state; the caller resets it before converting with it.
    Taken Take(unsigned codePage, bool named) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (Kept& k : kept_) {
                if (k.cd != kNoConverter && k.codePage == codePage && k.named == named) {
                    Taken t{k.cd, k.keepsAscii};
                    k.cd = kNoConverter;
                    return t;
                }
            }
        }
        Taken t;
        t.cd = OpenConverterFor(codePage, named);
        if (t.cd != kNoConverter) t.keepsAscii = KeepsAscii(t.cd);
        return t;
    }
    // Keeps the converter for a later call; when every place is taken, the
    // one kept longest is closed to make room.
    void Give(const Taken& t, unsigned codePage, bool named) {
        iconv_t old = kNoConverter;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            Kept* place = nullptr;
            for (Kept& k : kept_) {
                if (k.cd == kNoConverter) {
                    place = &k;
                    break;
                }
            }
            if (place == nullptr) {
                place = &kept_[next_];
                next_ = (next_ + 1) % kKept;
                old = place->cd;
            }
            *place = {t.cd, t.keepsAscii, codePage, named};
        }
        if (old != kNoConverter) iconv_close(old);
    }

private:
    struct Kept {
        iconv_t cd = kNoConverter;
        bool keepsAscii = false;
        unsigned codePage = 0;
        bool named = false;
    };
    static constexpr std::size_t kKept = 16;
    std::mutex mutex_;
    Kept kept_[kKept];
    std::size_t next_ = 0;
};

// Collects converted bytes: copies what fits into the caller's buffer and
// counts the whole length.
struct Sink {
    char* out;
    std::size_t capacity;
    std::int64_t total = 0;

    void Take(const char* bytes, std::size_t n) {
        const auto done = static_cast<std::size_t>(total);
        if (done < capacity) {
            const std::size_t copy = n < capacity - done ? n : capacity - done;
            std::memcpy(out + done, bytes, copy);
        }
        total += static_cast<std::int64_t>(n);
    }
};

constexpr char32_t kDefaultCharacter = U'?';

void PutUtf32(unsigned char* p, char32_t c) {
    p[0] = static_cast<unsigned char>(c);
    p[1] = static_cast<unsigned char>(c >> 8);
    p[2] = static_cast<unsigned char>(c >> 16);
    p[3] = static_cast<unsigned char>(c >> 24);
}

// Runs iconv over `in` (UTF-32LE), sending output to `sink`. A character
// that the code page lacks is replaced by the default character, which goes
// through the converter too so that stateful code pages keep their order.
// A null `in` flushes the converter's state.
bool Pump(iconv_t cd, const unsigned char* in, std::size_t inBytes, Sink& sink) {
    char chunk[1024];
    char* inPtr = const_cast<char*>(reinterpret_cast<const char*>(in));
    std::size_t inLeft = inBytes;
    unsigned char replacement[4];
    PutUtf32(replacement, kDefaultCharacter);
    for (;;) {
        char* outPtr = chunk;
        std::size_t outLeft = sizeof chunk;
        const std::size_t r = in == nullptr ? iconv(cd, nullptr, nullptr, &outPtr, &outLeft)
                                            : iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        sink.Take(chunk, sizeof chunk - outLeft);
        if (r != static_cast<std::size_t>(-1)) return true;
        if (errno == E2BIG) continue;
        if (errno != EILSEQ || in == nullptr || inLeft < 4) return false;
        // Skip the character the code page lacks and put the default one in
        // its place.
        inPtr += 4;
        inLeft -= 4;
        char* repPtr = reinterpret_cast<char*>(replacement);
        std::size_t repLeft = sizeof replacement;
        outPtr = chunk;
        outLeft = sizeof chunk;
        if (iconv(cd, &repPtr, &repLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return false;
        sink.Take(chunk, sizeof chunk - outLeft);
    }
}

bool KeepsAscii(iconv_t cd) {
    unsigned char in[127 * 4];
    for (char32_t c = 1; c < 128; ++c) PutUtf32(in + 4 * (c - 1), c);
    char out[256];
    Sink sink{out, sizeof out};
    const bool ok = Pump(cd, in, sizeof in, sink) && Pump(cd, nullptr, 0, sink);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (!ok || sink.total != 127) return false;
    for (int i = 0; i < 127; ++i) {
        if (static_cast<unsigned char>(out[i]) != i + 1) return false;
    }
    return true;
}

CachedConverter g_converter;

// The code page last found to turn ASCII into the same bytes (its number
// and whether it was named, as one key; 0: none yet). ASCII text for that
// code page is copied without taking a converter, so calls of several
// contexts at once share no lock for it.
std::atomic<std::uint64_t> g_asciiPage{0};

std::uint64_t PageKey(unsigned codePage, bool named) { return (std::uint64_t{codePage} << 2) | (named ? 2u : 0u) | 1u; }

// ASCII text (U+0001 to U+007F) as bytes, for a converter that keeps it:
// the same result as the converter gives. False, with nothing written, when
// the text holds anything else.
bool CopyAscii(const char16_t* text, std::size_t units, Sink& sink) {
    for (std::size_t i = 0; i < units; ++i) {
        if (text[i] == 0 || text[i] >= 0x80) return false;
    }
    char chunk[256];
    for (std::size_t i = 0; i < units;) {
        std::size_t n = 0;
        while (n < sizeof chunk && i < units) chunk[n++] = static_cast<char>(text[i++]);
        sink.Take(chunk, n);
    }
    return true;
}

}  // namespace

bool EnvironmentValue(const char* name, char* out, std::size_t capacity) {
    const char* value = std::getenv(name);
    if (value == nullptr || capacity == 0) return false;
    const std::size_t n = std::strlen(value);
    if (n >= capacity) return false;
    std::memcpy(out, value, n + 1);
    return true;
}

std::int64_t ConvertToOem(unsigned chosen, const char16_t* text, std::size_t units, char* out, std::size_t capacity) {
    bool named = false;
    const unsigned codePage = WantedCodePage(chosen, named);
    Sink sink{out, out == nullptr ? 0 : capacity};
    const std::uint64_t key = PageKey(codePage, named);
    if (g_asciiPage.load(std::memory_order_relaxed) == key && CopyAscii(text, units, sink)) return sink.total;
    const CachedConverter::Taken taken = g_converter.Take(codePage, named);
    iconv_t cd = taken.cd;
    if (cd == kNoConverter) return -1;

    if (taken.keepsAscii) g_asciiPage.store(key, std::memory_order_relaxed);
    if (taken.keepsAscii && CopyAscii(text, units, sink)) {
        g_converter.Give(taken, codePage, named);
        return sink.total;
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // UTF-16 is decoded here, not by iconv, so that an unpaired surrogate
    // becomes the default character instead of stopping the conversion.
    constexpr std::size_t kBatch = 512;
    unsigned char batch[kBatch * 4];
    std::size_t i = 0;
    bool ok = true;
    while (ok && i < units) {
        std::size_t n = 0;
        while (n < kBatch && i < units) {
            char32_t c = utf::NextCodePoint(text, units, i);
            if (c == utf::kUnpaired) c = kDefaultCharacter;
            PutUtf32(batch + 4 * n++, c);
        }
        ok = Pump(cd, batch, 4 * n, sink);
    }
    if (ok) ok = Pump(cd, nullptr, 0, sink);
    g_converter.Give(taken, codePage, named);
    return ok ? sink.total : -1;
}

std::int64_t ConvertFromAnsi(const char* bytes, std::size_t count, char16_t* out, std::size_t capacity) {
    unsigned codePage = 1252;
    if (const char* value = std::getenv("TAVLEN_ACP"); value != nullptr && *value != '\0') {
        char* end = nullptr;
        const unsigned long n = std::strtoul(value, &end, 10);
        if (*end == '\0' && n > 0 && n <= 65535) codePage = static_cast<unsigned>(n);
    }
    char name[16];
    std::snprintf(name, sizeof name, "CP%u", codePage);
    iconv_t cd = iconv_open("UTF-16LE", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return -1;

    std::size_t written = 0;
    char* in = const_cast<char*>(bytes);
    std::size_t inLeft = count;
    char chunk[512];
    bool full = false;
    // Converted in pieces so that the caller's units are filled in order;
    // an unmappable byte becomes U+FFFD and the conversion goes on.
    auto put = [&](const char* from, std::size_t n) {
        for (std::size_t i = 0; i + 1 < n; i += 2) {
            if (written == capacity) {
                full = true;
                return;
            }
            out[written++] = static_cast<char16_t>(static_cast<unsigned char>(from[i]) |
                                                   static_cast<unsigned char>(from[i + 1]) << 8);
        }
    };
    while (inLeft > 0 && !full) {
        char* o = chunk;
        std::size_t oLeft = sizeof chunk;
        const std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        put(chunk, sizeof chunk - oLeft);
        if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        // EILSEQ or EINVAL (a byte the code page leaves undefined, or a
        // lead byte without its trail): skip it and put U+FFFD in its place.
        ++in;
        --inLeft;
        const char replacement[2] = {'\xFD', '\xFF'};
        put(replacement, 2);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return static_cast<std::int64_t>(written);
}

std::size_t EnvironmentText(const char* name, char16_t* out, std::size_t capacity) {
    if (capacity != 0) out[0] = 0;
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return 0;
    std::u16string text;
    utf::AppendUtf16(value, text);
    if (text.size() >= capacity) return text.size();
    text.copy(out, text.size());
    out[text.size()] = 0;
    return text.size();
}

}  // namespace tavlen::platform
