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
            vprint::Bitmap b;
            b.rowBytes = static_cast<std::uint32_t>(e.Number(1));
            b.height = static_cast<std::uint32_t>(e.Number(2));
            b.width = b.rowBytes * 8;
            b.bits.assign(e.payload.begin(), e.payload.end());
            if (b.bits.size() == static_cast<std::size_t>(b.rowBytes) * b.height) out.binaryGraphic = std::move(b);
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
    if (r != 0) return r;
    if (!ReadWholeFile(file, out.stream)) return ReportProblem("cannot read the capture file " + file.string());
    ReadCapturedGraphics(out);
    return 0;
}

}  // namespace tavlen::cli
