/*
 * Runs library calls against a file instead of a printer and reads the graphics back out of the
 * bytes they wrote. CaptureOnOwnContext switches the thread to a temporary connection context,
 * opens the file, runs the caller's calls, closes, and only then loads the file into `out.stream`.
 * ReadCapturedGraphics parses that stream, so it must already be filled.
 */
#include "capture.h"

#include <utility>

#include "tavlen.h"
#include "tool.h"
#include "vprint/reader.h"

namespace tavlen::cli {

void ReadCapturedGraphics(Captured& out) {
    vprint::StreamReader reader([&](const vprint::Entry& e) {
        if (!e.payloadKept || e.payloadReceived != e.payloadDeclared) return;
        if (e.Is("GD") && !out.binaryGraphic) {
            const std::int64_t rowBytes = e.Number(1), rows = e.Number(2);
            // The bound on rowBytes keeps rowBytes * 8, the bitmap's width, within 32 bits, and
            // the size test keeps the copy inside the payload.
            if (rowBytes >= 0 && rows >= 0 && rowBytes <= UINT32_MAX / 8 && rows <= UINT32_MAX &&
                static_cast<std::uint64_t>(rowBytes) * static_cast<std::uint64_t>(rows) == e.payload.size()) {
                const auto rowBytes32 = static_cast<std::uint32_t>(rowBytes);
                out.binaryGraphic = vprint::CopyOf({reinterpret_cast<const std::uint8_t*>(e.payload.data()),
                                                    rowBytes32 * 8, static_cast<std::uint32_t>(rows), rowBytes32});
            }
        } else if (e.Is("GM") && out.pcxFile.empty()) {
            out.pcxFile.assign(e.payload);
        }
    });
    reader.Feed(out.stream);
    reader.Finish();
}

int CaptureOnOwnContext(const std::filesystem::path& file, const std::function<int()>& calls, Captured& out) {
    LBL_Context* context = LBL_CreateContext();
    if (context == nullptr || LBL_UseContext(context) != 0) {
        if (context != nullptr) LBL_FreeContext(context);
        return ReportProblem("no memory for a connection context");
    }
    int r = 0;
    if (const std::int32_t opened = LBL_OpenFile(PathText(file).c_str()); opened != 0) {
        r = ReportFailure("LBL_OpenFile(\"" + file.string() + "\")", opened);
    } else {
        r = calls();
        ClosePort();
    }
    LBL_UseContext(nullptr);
    LBL_FreeContext(context);
    // A failed run returns here with `out` unchanged.
    if (r != 0) return r;
    if (!ReadWholeFile(file, out.stream)) return ReportProblem("cannot read the capture file " + file.string());
    ReadCapturedGraphics(out);
    return 0;
}

}  // namespace tavlen::cli
