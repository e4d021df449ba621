// Where the library writes files of its own: the capture file of port 0
// (TAVLEN_CAPTURE_FILE) and the folder of the TrueType scratch file
// (TAVLEN_TMPDIR). Both variables are read when the file is made.
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace tavlen {

// Units of a path taken from the environment, terminator included; longer
// values are refused rather than cut (a cut path names another file).
inline constexpr std::size_t kEnvironmentPathUnits = 1024;

// Creates or truncates the capture file: the file TAVLEN_CAPTURE_FILE names
// when it is set and not empty, else "PBuffi.txt" in the current directory.
// An invalid handle when it cannot be made (or the value is too long: no
// system reason). `used` receives the path it tried, for messages (cut when
// too long).
platform::Result<platform::PortHandle> OpenCaptureFileOfPort0(char16_t (&used)[kEnvironmentPathUnits]);

// Writes the path of the scratch file `name` into `out` (kEnvironmentPathUnits
// units with the terminator): `name` itself (the current directory), or
// `name` inside the folder TAVLEN_TMPDIR names when it is set and not empty,
// joined with '/' unless the folder ends with '/' or '\'. False when the
// path does not fit.
bool ScratchPath(const char16_t* name, char16_t* out);

}  // namespace tavlen
