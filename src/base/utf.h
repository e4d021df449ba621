// UTF-16 and UTF-8: the one conversion between them that the library and its
// backends use, and the cut of UTF-8 text at a character boundary.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavlen::utf {

// NextCodePoint's result for a surrogate without its partner.
inline constexpr char32_t kUnpaired = 0xFFFFFFFF;
inline constexpr char32_t kReplacement = 0xFFFD;

// The code point of the UTF-16 `text` (`units` long) at `i`, moving `i`
// past it (one or two units); kUnpaired for a surrogate without its
// partner.
char32_t NextCodePoint(const char16_t* text, std::size_t units, std::size_t& i);

// The UTF-8 bytes of the code point `c` (at most U+10FFFF) into `out`, which
// holds 4 bytes. Returns how many.
std::size_t EncodeUtf8(char32_t c, char* out);

// The UTF-8 form of the NUL-terminated UTF-16 `text` (null: empty) into
// `out`: at most capacity - 1 bytes, never ending inside a character, and a
// NUL; unpaired surrogates become U+FFFD. Returns the bytes written.
std::size_t ToUtf8(const char16_t* text, char* out, std::size_t capacity);

// Appends the UTF-8 form of the NUL-terminated UTF-16 `text` to `out`. An
// unpaired surrogate becomes U+FFFD, or with `strict` ends the conversion
// with false (`out` then holds what came before it). Throws what
// std::string throws when memory runs out.
bool AppendUtf8(const char16_t* text, std::string& out, bool strict);

// Appends the UTF-16 form of the UTF-8 `text` to `out`. Each byte that
// starts no well-formed sequence (a stray continuation byte, a sequence cut
// short, an overlong form, a surrogate, a code point past U+10FFFF) becomes
// one U+FFFD. Throws what std::u16string throws when memory runs out.
void AppendUtf16(std::string_view text, std::u16string& out);

// Copies the UTF-8 `text` into `out` with a NUL, at most capacity - 1 bytes,
// never ending inside a character. Returns the bytes copied.
std::size_t CopyUtf8(std::string_view text, char* out, std::size_t capacity);

}  // namespace tavlen::utf
