/*
 * Runs one byte stream to its end through a virtual printer and collects labels, answers and notes
 * in memory. The handlers fill the result by reference while Feed and Finish run, so both must be
 * done before it is returned.
 */
#include "vprint/preview.h"

#include "vprint/report.h"
#include "vprint/text_decode.h"

namespace tavlen::vprint {

Preview PreviewStream(std::string_view stream, const PreviewOptions& options) {
    Preview out;
    const unsigned codePage = options.codePage != 0 ? options.codePage : OemCodePage();
    PrinterModel::Events events;
    events.printed = [&](const Label& label) {
        PreviewLabel p;
        p.number = label.number;
        p.copies = label.copies;
        p.count = label.count;
        p.picture = label.picture;
        p.json = LabelJson(label, "", codePage);
        out.labels.push_back(std::move(p));
    };
    events.answer = [&](std::string_view answer, const Entry&) { out.answers.append(answer); };
    events.note = [&](const Entry& e, const std::string& note) {
        out.notes.push_back("at " + std::to_string(e.offset) + ": " + ToUtf8(note, codePage));
    };
    // Without a store from the caller, each call gets a new one that no other preview shares.
    VirtualPrinter printer(options.store != nullptr ? options.store : std::make_shared<Store>(), options.printer,
                           events);
    printer.Feed(stream);
    printer.Finish();
    return out;
}

}  // namespace tavlen::vprint
