// The library's own calls made against a capture file, and the graphics read
// back out of what they wrote (with the virtual printer's stream reader):
// what the previews show and what `tavlen print` cuts to the label.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "vprint/bitmap.h"

namespace tavlen::cli {

struct Captured {
    std::string stream;
    std::optional<vprint::Bitmap> binaryGraphic;  // the first GD payload
    std::string pcxFile;                          // the first GM payload
};

// Reads the first stored binary graphic and PCX file out of `out.stream`.
void ReadCapturedGraphics(Captured& out);

// Runs `calls` on a connection context of its own whose connection is the
// file `file` (LBL_OpenFile), then reads what they wrote into `out`. The
// calling thread is back on the default context afterwards, with whatever
// it had open there untouched. `calls` reports its failures itself and
// returns 0 or the exit code; so does this.
int CaptureOnOwnContext(const std::filesystem::path& file, const std::function<int()>& calls, Captured& out);

}  // namespace tavlen::cli
