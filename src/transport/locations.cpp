/*
 * Works out where two files go, reading an environment variable at each call and falling back to
 * the current directory when it is unset or empty. Both functions go through PathFromEnvironment,
 * whose two negative results keep "no value" apart from "too long", so an oversized value fails
 * the call instead of reaching the fallback. The text is built directly in the caller's buffer.
 */
#include "transport/locations.h"

#include <algorithm>
#include <string_view>

namespace tavlen {

namespace {

// The variable's value when it is set, not empty and fits (with room for
// `reserve` more units); -1 when it is not set or empty, -2 when too long.
std::int64_t PathFromEnvironment(const char* variable, char16_t* out, std::size_t reserve) {
    const std::size_t units = platform::EnvironmentText(variable, out, kEnvironmentPathUnits);
    if (units == 0) return -1;
    if (units + reserve >= kEnvironmentPathUnits) return -2;
    return static_cast<std::int64_t>(units);
}

}  // namespace

platform::Result<platform::PortHandle> OpenCaptureFileOfPort0(char16_t (&used)[kEnvironmentPathUnits]) {
    const std::int64_t units = PathFromEnvironment("TAVLEN_CAPTURE_FILE", used, 0);
    if (units == -1) {
        constexpr std::u16string_view kDefault = u"PBuffi.txt";
        std::copy(kDefault.begin(), kDefault.end(), used);
        used[kDefault.size()] = 0;
    } else if (units < 0) {
        used[kEnvironmentPathUnits - 1] = 0;
        return {platform::kInvalidHandle};
    }
    return platform::OpenCaptureFile(used);
}

bool ScratchPath(const char16_t* name, char16_t* out) {
    const std::u16string_view file(name);
    // The reserve covers the name and a possible separator. Folder "/tmp" with name "a.ttf"
    // reserves 6: the name starts at 5 and the terminator lands at 10.
    const std::int64_t units = PathFromEnvironment("TAVLEN_TMPDIR", out, file.size() + 1);
    if (units == -2) return false;
    std::size_t at = 0;
    if (units > 0) {
        at = static_cast<std::size_t>(units);
        if (out[at - 1] != u'/' && out[at - 1] != u'\\') out[at++] = u'/';
    } else if (file.size() >= kEnvironmentPathUnits) {
        return false;
    }
    std::copy(file.begin(), file.end(), out + at);
    out[at + file.size()] = 0;
    return true;
}

}  // namespace tavlen
