// What the tool's process tests share: where the tool is, and running it in
// a directory of the test's.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#endif

namespace tavlen::test {

inline std::filesystem::path Tool() {
#if defined(_WIN32)
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return std::filesystem::path(self).parent_path() / "tavlen.exe";
#else
    return TAVLEN_TOOL_PATH;
#endif
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The tool run in `dir` (unless the options name another directory); on
// Windows the text-mode line ends CR LF become LF.
inline ProcessResult RunTool(const std::filesystem::path& dir, const std::vector<std::string>& args,
                             ProcessOptions options = {}) {
    if (options.workingDirectory.empty()) options.workingDirectory = dir;
    ProcessResult r = RunProcess(Tool(), args, options);
#if defined(_WIN32)
    for (std::string* s : {&r.out, &r.err}) {
        for (std::size_t at; (at = s->find("\r\n")) != std::string::npos;) s->erase(at, 1);
    }
#endif
    return r;
}

}  // namespace tavlen::test
