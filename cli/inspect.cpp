// tavlen inspect: a capture file read the way the virtual printer reads a
// connection: one line per command (payloads as their size), what the
// printer would answer or say, and the labels as PNG and JSON files.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "printer_commands.h"
#include "tool.h"
#include "vprint/label_files.h"
#include "vprint/memory.h"
#include "vprint/model.h"
#include "vprint/report.h"
#include "vprint/text_decode.h"

namespace tavlen::cli {

namespace {

std::atomic<bool> g_stop{false};
extern "C" void OnInspectSignal(int) { g_stop = true; }

struct Options {
    std::string file;
    std::string pngDir;
    bool json = false;
    bool strict = false;
    std::uint64_t maxFiles = 100000;
    std::uint64_t maxBytes = 2ull << 30;
    std::uint64_t memoryLimit = 1ull << 30;
};

// Standard output in pieces: one write for many short lines.
class Out {
public:
    ~Out() { Flush(); }
    std::string& line() { return text_; }
    void End() {
        text_ += '\n';
        if (text_.size() >= (64u << 10)) Flush();
    }
    void Flush() {
        if (!text_.empty()) std::fwrite(text_.data(), 1, text_.size(), stdout);
        text_.clear();
    }

private:
    std::string text_;
};

int RunInspect(const Options& o) {
    InputFile in;
    if (!in.Open(std::filesystem::u8path(o.file))) return ReportProblem("cannot open " + o.file);
    if (!o.pngDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::u8path(o.pngDir), ec);
        if (!std::filesystem::is_directory(std::filesystem::u8path(o.pngDir))) {
            return ReportProblem("cannot make the directory " + o.pngDir);
        }
    }
    std::signal(SIGINT, OnInspectSignal);
    std::signal(SIGTERM, OnInspectSignal);
    const unsigned codePage = vprint::OemCodePage();
    bool failed = false;
    std::uint64_t unknownPieces = 0, unknownBytes = 0, notWritten = 0;
    std::string bound;
    Out out;
    // With --json every line is one JSON object: entries, answers, notes
    // and labels, in stream order.
    auto say = [&](const std::string& text, const std::string& json) {
        out.line() += o.json ? json : text;
        out.End();
    };
    vprint::LabelFiles files(std::filesystem::u8path(o.pngDir), {o.maxFiles, o.maxBytes});
    vprint::OutputShare share;  // one file: the run's bounds are the only ones
    share.limits = {~std::uint64_t{0}, ~std::uint64_t{0}};
    vprint::PrinterModel::Events events;
    events.printed = [&](const vprint::Label& label) {
        std::string stem;
        if (!o.pngDir.empty()) {
            const vprint::LabelFiles::Result r = files.Write(label, codePage, 0, share);
            if (r.outcome == vprint::LabelFiles::Outcome::kWritten) {
                stem = r.stem;
            } else if (r.outcome == vprint::LabelFiles::Outcome::kFailed) {
                failed = true;
                std::fprintf(stderr, "tavlen inspect: %s\n", r.message.c_str());
            } else {
                ++notWritten;
                bound = r.message;
            }
        }
        if (!stem.empty()) stem += ".png";
        if (o.json) {
            vprint::AppendLabelSummaryJson(out.line(), label, stem);
        } else {
            vprint::AppendLabelLine(out.line(), label, stem);
        }
        out.End();
    };
    events.answer = [&](std::string_view answer, const vprint::Entry&) {
        say("  answer: " + Printable(answer), "{\"answer\": " + vprint::JsonString(Printable(answer)) + "}");
    };
    events.note = [&](const vprint::Entry&, const std::string& note) {
        const std::string text = vprint::ToUtf8(note, codePage);
        say("  note: " + text, "{\"note\": " + vprint::JsonString(text) + "}");
    };
    vprint::MemoryAccount memory(o.memoryLimit);
    vprint::PrinterModel::Settings settings;
    settings.draw = !o.pngDir.empty();  // a listing alone draws no picture
    settings.memory = &memory;
    settings.stop = &g_stop;
    vprint::VirtualPrinter vp(std::make_shared<vprint::Store>(), settings, events, [&](const vprint::Entry& e) {
        if (e.kind == vprint::Entry::Kind::kUnknown) {
            ++unknownPieces;
            unknownBytes += e.size;
        }
        if (o.json) {
            vprint::AppendEntryJson(out.line(), e, codePage);
        } else {
            vprint::AppendEntryLine(out.line(), e, codePage);
        }
        out.End();
    });
    while (!g_stop && !vp.cut()) {
        const std::string_view piece = in.Next();
        if (piece.empty()) break;
        vp.Feed(piece);
    }
    if (in.failed()) failed = true;
    if (!g_stop) vp.Finish();
    out.Flush();
    std::fflush(stdout);
    if (g_stop) return ReportProblem("stopped; the labels read until then are written");
    if (failed) return ReportProblem("not every label file could be written or the file could not be read whole");
    if (vp.cut()) return ReportProblem("the file is read only in part: " + vp.cutReason());
    if (notWritten != 0) {
        return ReportProblem(std::to_string(notWritten) + (notWritten == 1 ? " label is" : " labels are") +
                             " not written: " + bound + " is reached");
    }
    if (o.strict && unknownPieces != 0) {
        return ReportProblem(std::to_string(unknownBytes) + " bytes in " + std::to_string(unknownPieces) +
                             (unknownPieces == 1 ? " piece are" : " pieces are") + " not commands");
    }
    return 0;
}

}  // namespace

void AddOutputOptions(CLI::App& sub, std::uint64_t& maxFiles, std::uint64_t& maxBytes, std::uint64_t& memoryLimit) {
    sub.add_option("--max-files", maxFiles, "Label files the run may write at most")->capture_default_str();
    sub.add_option("--max-bytes", maxBytes, "Bytes of label files the run may write at most (K, M, G: KiB, MiB, GiB)")
        ->transform(CLI::AsSizeValue(false))
        ->default_str("2GiB");
    sub.add_option("--memory-limit", memoryLimit,
                   "Memory the whole process may hold for streams and printer memory (a stream that would pass it is "
                   "cut)")
        ->transform(CLI::AsSizeValue(false))
        ->default_str("1GiB");
}

Run AddInspectCommand(CLI::App& app) {
    auto options = std::make_shared<Options>();
    CLI::App* sub = app.add_subcommand("inspect", "Lists the commands of a capture file and draws its labels");
    sub->add_option("file", options->file, "The capture file (for example PBuffi.txt)")->required();
    sub->add_option("--png-dir", options->pngDir, "Write label-NNNNNN.png and .json files for the labels here");
    sub->add_flag("--json", options->json, "One JSON object a line instead of text");
    sub->add_flag("--strict", options->strict, "Exit with 1 when any bytes of the file are not commands");
    AddOutputOptions(*sub, options->maxFiles, options->maxBytes, options->memoryLimit);
    return [options] { return RunInspect(*options); };
}

}  // namespace tavlen::cli
