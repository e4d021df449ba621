// The virtual printer's stream reader and printer model on arbitrary
// bytes, handed over in pieces whose sizes the input chooses, with small
// limits so that long lines and payloads too large to keep are met often.
// Every byte must land in exactly one entry, in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "vprint/model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavlen::vprint;
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 97;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

    ReaderLimits limits;
    limits.maxLine = 300;
    limits.maxKeptPayload = 4096;
    PrinterModel::Settings settings;
    settings.maxSide = 512;
    settings.mostLabels = 4;
    settings.tag = "TAG";
    std::uint64_t next = 0;
    PrinterModel::Events events;
    events.printed = [](const Label& l) {
        // A model that draws gives each label its picture, of the label's size.
        if (l.picture.empty() || l.picture.width() != l.pictureWidth || l.picture.height() != l.pictureHeight) {
            std::abort();
        }
    };
    VirtualPrinter printer(
        std::make_shared<Store>(), settings, events,
        [&](const Entry& e) {
            if (e.offset != next || e.size == 0) std::abort();
            if (e.payloadKept && e.payload.size() != e.payloadDeclared) std::abort();
            next = e.offset + e.size;
        },
        limits);
    for (std::size_t i = 0; i < stream.size(); i += piece) printer.Feed(stream.substr(i, piece));
    printer.Finish();
    if (next != stream.size()) std::abort();
    if (printer.reader().peakHeld() > limits.maxLine + limits.maxKeptPayload + (1u << 20)) std::abort();
    return 0;
}
