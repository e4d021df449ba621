// Names for files the library creates in directories that others may write
// to: random enough that nobody can plant a file or link under them in
// advance.
#pragma once

#include <cstddef>

namespace tavlen::graphics {

// Hex digits of a fresh random suffix.
inline constexpr std::size_t kRandomDigits = 16;

// Writes kRandomDigits lower-case hex digits from the system's random source
// at `out` (no terminator). False when the system gives no random bytes.
bool RandomDigits(char16_t* out);

}  // namespace tavlen::graphics
