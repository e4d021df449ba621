// The virtual printer in one call: a command stream in, its labels out as
// pictures and as the JSON that `tavlen serve` writes for them. For
// previews (a batch's labels, a printer application's jobs) and tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vprint/bitmap.h"
#include "vprint/model.h"

namespace tavlen::vprint {

struct PreviewOptions {
    // The code page the stream's text is in, for the JSON; 0: the one the
    // library writes in for this process (OemCodePage()).
    unsigned codePage = 0;
    // Label size limits, status and tag answers; the defaults suit previews.
    PrinterModel::Settings printer;
    // Printer memory (forms, graphics) to start from and keep, shared with
    // other previews or connections; null: a fresh one for this call.
    std::shared_ptr<Store> store;
};

struct PreviewLabel {
    std::uint64_t number = 0;  // 1 for the stream's first label
    std::uint32_t copies = 1;
    std::uint64_t count = 1;  // labels this picture stands for (no counter tells them apart)
    Picture picture;          // one bit a dot, 1 dark, no margin
    std::string json;         // the label's JSON file; its "png" is ""
};

struct Preview {
    std::vector<PreviewLabel> labels;
    // What the printer said about the stream, in order: "at <offset>: <text>"
    // (commands it did not understand, graphics not stored, form lists).
    std::vector<std::string> notes;
    // The bytes it would have sent back (status and tag answers).
    std::string answers;
};

// Reads `stream` as a printer reads one connection and returns every label
// it prints.
Preview PreviewStream(std::string_view stream, const PreviewOptions& options = {});

}  // namespace tavlen::vprint
