// Text of the command stream as UTF-8 for listings and JSON files, in the
// code page the library converts to, and answer text back to bytes.
#pragma once

#include <string>
#include <string_view>

namespace tavlen::vprint {

// The library's OEM code page for this process: TAVLEN_OEMCP when it is
// set, else the one for the locale (LC_ALL, LC_CTYPE, LANG); on Windows the
// system's OEM code page.
unsigned OemCodePage();

// The code page of the network tag answer: TAVLEN_ACP when set, else 1252
// (on Windows the system's ANSI code page).
unsigned AnsiCodePage();

// `bytes` of `codePage` as UTF-8. Bytes the code page cannot convert come
// out as U+FFFD; ASCII always goes through.
std::string ToUtf8(std::string_view bytes, unsigned codePage);
// The same, appended to `out` (ASCII without any conversion).
void AppendUtf8(std::string& out, std::string_view bytes, unsigned codePage);

// UTF-8 text in `codePage`; characters it lacks become '?'.
std::string FromUtf8(std::string_view utf8, unsigned codePage);

// A JSON string literal of UTF-8 text, quotes included.
std::string JsonString(std::string_view utf8);
void AppendJsonString(std::string& out, std::string_view utf8);

}  // namespace tavlen::vprint
