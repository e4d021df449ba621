// Text arguments in the library's UTF-16 type, which is wchar_t on Windows
// and char16_t elsewhere.
#pragma once

#include <string>

#include "tavlen.h"

#if defined(_WIN32)
#  define TX(s) L##s
#else
#  define TX(s) u##s
#endif

namespace tavlen::test {
using Text16 = std::basic_string<tavlen_char16>;
inline Text16 Repeat(std::size_t n, tavlen_char16 c) { return Text16(n, c); }
// The caller's text type from a char16_t string.
inline Text16 W(const std::u16string& s) { return {s.begin(), s.end()}; }
}  // namespace tavlen::test
