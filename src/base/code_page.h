// The OEM code page that Windows gives a locale, for hosts that have only a
// locale name (Linux: LC_ALL, LC_CTYPE or LANG).
#pragma once

#include <string_view>

namespace tavlen {

// The code page used when a locale names no language that has an OEM code
// page of its own ("C", "POSIX", an empty name, an unknown language).
inline constexpr unsigned kDefaultOemCodePage = 437;

// Maps a POSIX locale name, language[_territory][.codeset][@modifier]
// (for example "de_DE.UTF-8", "sr_RS@latin", "ja_JP.eucJP"), to the OEM
// code page of the matching Windows locale: 437 for en_US, 850 for de_DE
// or en_GB, 866 for ru_RU, 932 for ja_JP, and so on. The codeset does not
// matter; the language and, where it decides, the territory or the script
// modifier do.
unsigned OemCodePageForLocale(std::string_view locale);

// The code page that TAVLEN_OEMCP names: a decimal number of digits only,
// 1 to 65535; 0 (the process's own code page) for anything else.
unsigned ParseCodePage(std::string_view value);

// The locale name that setlocale(LC_CTYPE, "") would take from these
// environment values: the first of LC_ALL, LC_CTYPE and LANG that is set
// and not empty. Any of them may be null.
std::string_view EffectiveLocale(const char* lcAll, const char* lcCtype, const char* lang);

}  // namespace tavlen
