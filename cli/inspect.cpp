// tavlen inspect: a capture file read the way the virtual printer reads a
// connection: one line per command (payloads as their size), what the
// printer would answer or say, and the labels as PNG and JSON files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "vprint/model.h"
#include "vprint/report.h"
#include "vprint/text_decode.h"
#include "printer_commands.h"
#include "tool.h"

namespace tavlen::cli {

namespace {

struct Options {
    std::string file;
    std::string pngDir;
    bool json = false;
    bool strict = false;
};

int RunInspect(const Options& o) {
    std::ifstream in(std::filesystem::u8path(o.file), std::ios::binary);
    if (!in) return ReportProblem("cannot open " + o.file);
    if (!o.pngDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::u8path(o.pngDir), ec);
        if (!std::filesystem::is_directory(std::filesystem::u8path(o.pngDir))) {
            return ReportProblem("cannot make the directory " + o.pngDir);
        }
    }
    const unsigned codePage = vprint::OemCodePage();
    bool failed = false;
    std::uint64_t unknownPieces = 0, unknownBytes = 0;
    // With --json every line is one JSON object: entries, answers, notes
    // and labels, in stream order.
    auto say = [&](const std::string& text, const std::string& json) {
        std::fprintf(stdout, "%s\n", o.json ? json.c_str() : text.c_str());
    };
    vprint::PrinterModel::Events events;
    events.printed = [&](const vprint::Label& label) {
        std::string stem;
        if (!o.pngDir.empty()) {
            std::string error;
            if (!vprint::WriteLabelFiles(o.pngDir, label, codePage, 0, stem, error)) {
                failed = true;
                std::fprintf(stderr, "tavlen inspect: %s\n", error.c_str());
            }
        }
        const std::string where = stem.empty() ? "" : " -> " + stem + ".png";
        say("  label " + std::to_string(label.number) + ": " + std::to_string(label.elements.size()) + " elements, " +
                std::to_string(label.copies) + " copies, " + std::to_string(label.pictureWidth) + " x " +
                std::to_string(label.pictureHeight) + " dots" + where,
            "{\"label\": " + std::to_string(label.number) + ", \"elements\": " +
                std::to_string(label.elements.size()) + ", \"copies\": " + std::to_string(label.copies) +
                ", \"png\": " + (stem.empty() ? "null" : vprint::JsonString(stem + ".png")) + "}");
    };
    events.answer = [&](std::string_view answer, const vprint::Entry&) {
        say("  answer: " + Printable(answer), "{\"answer\": " + vprint::JsonString(Printable(answer)) + "}");
    };
    events.note = [&](const vprint::Entry&, const std::string& note) {
        const std::string text = vprint::ToUtf8(note, codePage);
        say("  note: " + text, "{\"note\": " + vprint::JsonString(text) + "}");
    };
    vprint::PrinterModel::Settings settings;
    settings.draw = !o.pngDir.empty();  // a listing alone draws no picture
    vprint::VirtualPrinter vp(std::make_shared<vprint::Store>(), settings, events,
                               [&](const vprint::Entry& e) {
                                   if (e.kind == vprint::Entry::Kind::kUnknown) {
                                       ++unknownPieces;
                                       unknownBytes += e.size;
                                   }
                                   say(vprint::EntryLine(e, codePage), vprint::EntryJson(e, codePage));
                               });
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize n = in.gcount();
        if (n > 0) vp.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    if (in.bad()) failed = true;
    vp.Finish();
    std::fflush(stdout);
    if (failed) return ReportProblem("not every label file could be written or the file could not be read whole");
    if (o.strict && unknownPieces != 0) {
        return ReportProblem(std::to_string(unknownBytes) + " bytes in " + std::to_string(unknownPieces) +
                             (unknownPieces == 1 ? " piece are" : " pieces are") + " not commands");
    }
    return 0;
}

}  // namespace

Run AddInspectCommand(CLI::App& app) {
    auto options = std::make_shared<Options>();
    CLI::App* sub = app.add_subcommand("inspect", "Lists the commands of a capture file and draws its labels");
    sub->add_option("file", options->file, "The capture file (for example PBuffi.txt)")->required();
    sub->add_option("--png-dir", options->pngDir, "Write label-NNNNNN.png and .json files for the labels here");
    sub->add_flag("--json", options->json, "One JSON object a line instead of text");
    sub->add_flag("--strict", options->strict, "Exit with 1 when any bytes of the file are not commands");
    return [options] { return RunInspect(*options); };
}

}  // namespace tavlen::cli
