/*
 * Runs one batch from template to summary: load the template, choose the mode, open the rows, find
 * the first row, open the port and journal, then compose and send label by label. Usage mistakes
 * are caught before the port is opened. The `send` lambda is the single way out for bytes, to the
 * port or, in a dry run, to a virtual printer, and it keeps the running byte total that the
 * journal's row ends are taken from. A row is journaled only after its send succeeded, so a run
 * killed in between repeats a label rather than losing one.
 */
#include "batch/run.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "batch/compose.h"
#include "batch/data.h"
#include "batch/journal.h"
#include "batch/template.h"
#include "ports.h"
#include "vprint/label_files.h"
#include "vprint/model.h"
#include "vprint/report.h"
#include "vprint/text_decode.h"
#include "progress.h"
#include "tavlen.h"
#include "tool.h"

#if !defined(_WIN32)
#  include <fcntl.h>
#  include <sys/ioctl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace tavlen::batch {

namespace fs = std::filesystem;
using cli::kExitFailed;
using cli::kExitUsage;
using vprint::JsonString;

namespace {

// Set by the signal handler and looked at between rows, so an interrupt lets the current label go
// out whole.
std::atomic<bool> g_interrupted{false};
extern "C" void OnInterrupt(int) { g_interrupted = true; }

// What the run tells: messages on standard error, and with --json one
// object a line on standard output.
class Output {
public:
    explicit Output(const Options& o) : json_(o.json) {}
    void Message(const std::string& text) {
        // Ends the progress line first, so that the message does not run into a half-drawn bar.
        bar.Break();
        std::fprintf(stderr, "tavlen batch: %s\n", text.c_str());
        std::fflush(stderr);
    }
    void Json(const std::string& object) {
        if (!json_) return;
        std::fprintf(stdout, "%s\n", object.c_str());
        std::fflush(stdout);
    }
    bool json() const { return json_; }
    cli::ProgressLine bar;

private:
    bool json_;
};

// `event` goes in unescaped and must be a plain literal; the path and message come from user data
// and pass through JsonString, which also supplies their quotes.
std::string MistakeJson(const char* event, const Mistake& m) {
    return std::string("{\"event\": \"") + event + "\", \"path\": " + JsonString(m.path) +
           ", \"message\": " + JsonString(m.message) + "}";
}

// Where "handed over" ends for a port, and the FIFO behind a parallel or
// serial port, if there is one.
Handed HandedOf(const cli::Port& port, std::string& fifo) {
    fifo.clear();
    switch (port.kind) {
        case cli::Port::Kind::kFile: return Handed::kFile;
        case cli::Port::Kind::kTcp: return Handed::kNetwork;
        case cli::Port::Kind::kUsb: return Handed::kDevice;
        case cli::Port::Kind::kLpt:
        case cli::Port::Kind::kCom: {
#if defined(_WIN32)
            return Handed::kDevice;
#else
            const bool lpt = port.kind == cli::Port::Kind::kLpt;
            // The environment variable wins when set and not empty; otherwise port numbers from 1
            // map to device numbers from 0, so LPT1 is /dev/lp0 and COM2 is /dev/ttyS1.
            const std::string variable = (lpt ? "TAVLEN_LPT" : "TAVLEN_COM") + std::to_string(port.number);
            const char* named = std::getenv(variable.c_str());
            const std::string path = named != nullptr && *named != '\0'
                                         ? std::string(named)
                                         : (lpt ? "/dev/lp" : "/dev/ttyS") + std::to_string(port.number - 1);
            struct stat st {};
            // A path that cannot be examined counts as a device, the cautious choice: a resume
            // then treats its last bytes as unsure, while kFile would treat them as arrived.
            if (::stat(path.c_str(), &st) != 0) return Handed::kDevice;
            if (S_ISREG(st.st_mode)) return Handed::kFile;
            if (S_ISFIFO(st.st_mode)) {
                fifo = path;
                return Handed::kPipe;
            }
            return Handed::kDevice;
#endif
        }
    }
    return Handed::kDevice;
}

// The bytes of a FIFO that its reader has not read yet, through a write end
// of the tool's own (which also keeps them in the pipe when the reader goes
// away, so that they can still be counted).
class PipeWatch {
public:
    ~PipeWatch() {
#if !defined(_WIN32)
        if (fd_ >= 0) ::close(fd_);
#endif
    }
    void Open(const std::string& path) {
#if !defined(_WIN32)
        // O_NONBLOCK makes the open fail at once when the FIFO has no reader, instead of waiting
        // for one. `fd_` then stays -1 and Unread answers false.
        fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
#else
        (void)path;
#endif
    }
    // False when it cannot tell.
    bool Unread(std::uint64_t& bytes) const {
#if !defined(_WIN32) && defined(FIONREAD)
        int n = 0;
        if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &n) != 0) return false;
        bytes = static_cast<std::uint64_t>(n);
        return true;
#else
        (void)bytes;
        return false;
#endif
    }

private:
    int fd_ = -1;
};

std::string Plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

int RunBatch(const Options& o) {
    Output out(o);
    // ---- The template
    std::string text;
    if (!cli::ReadWholeFile(fs::u8path(o.templatePath), text)) {
        out.Message("cannot read the template " + o.templatePath);
        return kExitUsage;
    }
    Template t;
    std::vector<Mistake> mistakes;
    const bool loaded = t.Load(text, mistakes);
    for (const Mistake& m : mistakes) {
        // With --check the mistakes are the result asked for and go to standard output; in a
        // normal run they are messages on standard error.
        if (o.check) {
            std::fprintf(stdout, "%s: %s: %s\n", o.templatePath.c_str(), m.path.c_str(), m.message.c_str());
        } else {
            out.Message(o.templatePath + ": " + m.path + ": " + m.message);
        }
        out.Json(MistakeJson("mistake", m));
    }
    if (!loaded) return kExitUsage;

    // ---- The way the labels go out
    const std::string whyNoForm = t.WhyNoForm();
    // Without --mode the form is preferred and whole labels are the fallback when the template
    // gives a reason against it. --mode whole overrides that choice, while --mode form turns the
    // reason into an error instead of falling back quietly.
    Mode mode = whyNoForm.empty() ? Mode::kForm : Mode::kWhole;
    if (o.mode == "whole") mode = Mode::kWhole;
    if (o.mode == "form") {
        if (!whyNoForm.empty()) {
            out.Message("--mode form: " + whyNoForm);
            return kExitUsage;
        }
        mode = Mode::kForm;
    }
    const char* modeName = mode == Mode::kForm ? "form" : "whole";

    // ---- The data
    std::unique_ptr<RowSource> rows;
    if (!o.dataPath.empty()) {
        Format format = Format::kCsv;
        if (!o.format.empty()) {
            ParseFormat(o.format, format);
        } else if (!FormatOfName(o.dataPath, format)) {
            out.Message("cannot tell the format of " + o.dataPath + " from its name: give --format csv, tsv or jsonl");
            return kExitUsage;
        }
        std::string why;
        rows = OpenRows(o.dataPath, format, o.encoding, why);
        if (rows == nullptr) {
            out.Message(o.dataPath + ": " + why);
            return kExitUsage;
        }
        // A column that the template names and the header lacks would fail
        // every row: it is a mistake of the template or of the data.
        if (!rows->header().empty()) {
            bool missing = false;
            for (const auto& [column, path] : t.columns()) {
                if (std::find(rows->header().begin(), rows->header().end(), column) != rows->header().end()) continue;
                const Mistake m{path, "the data has no column \"" + column + "\""};
                if (o.check)
                    std::fprintf(stdout, "%s: %s: %s\n", o.templatePath.c_str(), m.path.c_str(), m.message.c_str());
                else
                    out.Message(o.dataPath + ": " + m.path + ": " + m.message);
                out.Json(MistakeJson("mistake", m));
                missing = true;
            }
            if (missing) return kExitUsage;
        }
    }
    // Placed after the column check, so data given along with --check is tested too, and before
    // the test for missing data, because a template can be checked alone. No port is parsed or
    // opened.
    if (o.check) {
        std::fprintf(stdout, "%s: no mistakes; the labels would go out %s\n", o.templatePath.c_str(),
                     mode == Mode::kForm
                         ? "as a stored form with variables"
                         : ("whole (" + (whyNoForm.empty() ? std::string("--mode whole") : whyNoForm) + ")").c_str());
        return 0;
    }
    if (rows == nullptr) {
        out.Message("no data: give a data file, or - for standard input");
        return kExitUsage;
    }

    // ---- Where to continue
    const std::uint64_t hash = Fingerprint(text);
    std::uint64_t first = o.from;
    ResumePoint resume;
    if (!o.resume.empty()) {
        std::string why;
        if (!ReadJournal(o.resume, resume, why)) {
            out.Message(why);
            return kExitUsage;
        }
        if (resume.templateHash != hash) {
            out.Message(o.resume + " was written for another template (or the template has changed since)");
            return kExitUsage;
        }
        // --from can move the start forward but not back before the journal's point: with `next`
        // 31, --from 1 starts at 31 and --from 50 at 50.
        first = std::max(first, resume.next);
        if (resume.any) {
            std::string say = "resuming after row " + std::to_string(resume.lastRow) + " (" + o.resume + ")";
            if (!resume.unsure.empty()) {
                const std::string range =
                    std::to_string(resume.unsure.front()) + " to " + std::to_string(resume.unsure.back());
                say += resume.handed == Handed::kPipe
                           ? "; rows " + range + " did not reach the pipe's reader and are sent again"
                           : "; rows " + range + " may not have arrived (" + HandedName(resume.handed) +
                                 ") and are sent again: those that did arrive print twice";
            }
            out.Message(say);
        }
        // With no unsure rows the range is written empty, its start one past its end: after row 40
        // it runs from 41 to 40. A reader of the JSON can loop over it without a special case.
        out.Json(
            "{\"event\": \"resume\", \"after\": " + std::to_string(resume.lastRow) +
            ", \"next\": " + std::to_string(first) +
            ", \"unsure_from\": " + std::to_string(resume.unsure.empty() ? resume.lastRow + 1 : resume.unsure.front()) +
            ", \"unsure_to\": " + std::to_string(resume.unsure.empty() ? resume.lastRow : resume.unsure.back()) + "}");
        if (resume.ended && !o.quiet) out.Message("the journal's run went through to its end");
    }

    // ---- The port
    std::string why;
    const std::optional<cli::Port> port = cli::ParsePort(o.port, why);
    if (!port) {
        out.Message("--port " + o.port + ": " + why);
        return kExitUsage;
    }
    std::unique_ptr<cli::Connection> connection;
    std::string fifo;
    const Handed handed = HandedOf(*port, fifo);
    PipeWatch pipe;
    if (!o.dryRun) {
        connection = std::make_unique<cli::Connection>(*port);
        // The connection's own result code becomes the exit code. Returning here, before the
        // journal is opened, means that a port that fails to open leaves no start line behind.
        if (connection->result() != 0) return connection->result();
        if (handed == Handed::kPipe) pipe.Open(fifo);
    }
    Journal journal;
    if (!o.journal.empty() && !o.dryRun) {
        if (!journal.Open(o.journal, why)) {
            out.Message(why);
            return kExitFailed;
        }
        // Records `first`, not --from, so that a run that stops before its first label still shows
        // where it was to begin.
        journal.Start(hash, handed, o.unsureBytes, first, port->text);
    }

    // ---- The virtual printer for --dry-run, its label files made new
    // (never through a planted link) and without bounds: the rows bound them.
    std::unique_ptr<vprint::VirtualPrinter> preview;
    const auto previewFiles = std::make_unique<vprint::LabelFiles>(
        fs::u8path(o.pngDir), vprint::OutputLimits{~std::uint64_t{0}, ~std::uint64_t{0}});
    vprint::OutputShare previewShare;
    previewShare.limits = previewFiles->limits();
    std::uint64_t currentRow = 0;
    bool previewFailed = false;
    const unsigned codePage = vprint::OemCodePage();
    if (o.dryRun) {
        if (!o.pngDir.empty()) {
            std::error_code ec;
            fs::create_directories(fs::u8path(o.pngDir), ec);
            // Judged by whether the directory is there rather than by the error code, so one that
            // already exists is accepted.
            if (!fs::is_directory(fs::u8path(o.pngDir))) {
                out.Message("cannot make the directory " + o.pngDir);
                return kExitFailed;
            }
        }
        vprint::PrinterModel::Events events;
        // Called while the virtual printer is fed, and captures locals by reference. The picture
        // takes the data row's number instead of the printer's own count, so `currentRow` must be
        // set before the row's bytes are fed. A picture that cannot be written does not stop the
        // run; it only makes the exit code a failure at the end.
        events.printed = [&](const vprint::Label& l) {
            if (o.pngDir.empty()) return;
            vprint::Label label = l;
            label.number = currentRow;
            const vprint::LabelFiles::Result r = previewFiles->Write(label, codePage, 0, previewShare);
            if (r.outcome != vprint::LabelFiles::Outcome::kWritten) {
                previewFailed = true;
                out.Message(r.message);
            }
        };
        preview = std::make_unique<vprint::VirtualPrinter>(std::make_shared<vprint::Store>(),
                                                           vprint::PrinterModel::Settings{}, events);
    }

    // ---- Composing
    Composer composer;
    if (!composer.Start(t, mode, o.dryRun, why)) {
        out.Message(why);
        return kExitFailed;
    }
    std::uint64_t handedBytes = 0;
    // For a real port the composer's capture file is sent and `bytes` is not looked at, so each
    // call has to follow directly the Preamble or Label that filled both. Returns 0 or the exit
    // code to stop with.
    const auto send = [&](const std::string& bytes, const std::string& what) -> int {
        if (o.dryRun) {
            preview->Feed(bytes);
            return 0;
        }
        const cli::Text16 path = cli::PathText(composer.capture());
        const std::int32_t r = LBL_SendFile(path.c_str());
        if (r != 0) {
            out.bar.Break();
            cli::ReportFailure("LBL_SendFile(" + what + ")", r);
            std::uint64_t unread = 0;
            if (handed == Handed::kPipe && pipe.Unread(unread)) {
                // The failed label is not in `handedBytes`, yet part of it may sit in the pipe and
                // count as unread. The figure can therefore come out low, which at worst repeats
                // rows, and is held at 0 so the unsigned difference cannot wrap. With 5000 handed
                // over and 1200 unread, 3800 were taken.
                journal.Taken(handedBytes > unread ? handedBytes - unread : 0);
            }
            return kExitFailed;
        }
        handedBytes += composer.size();
        return 0;
    };
    Mistake mistake;
    std::string bytes;
    if (!composer.Preamble(bytes, mistake)) {
        out.Message(o.templatePath + ": " + mistake.path + ": " + mistake.message);
        out.Json(MistakeJson("mistake", mistake));
        return kExitFailed;
    }
    const std::uint64_t preambleBytes = bytes.size();
    if (!bytes.empty()) {
        // The form goes out before the labels that rely on it; if it cannot be sent, the run ends
        // here without a summary. Its bytes are in `handedBytes`, so the first row's end already
        // includes them.
        if (const int r = send(bytes, "the form"); r != 0) return r;
    }

    // ---- The rows
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    const bool showBar = !o.quiet && !o.json && cli::StderrIsTerminal();
    std::uint64_t labels = 0, copiesTotal = 0, labelBytes = 0, failedRows = 0, lastRow = 0, firstSent = 0;
    int result = 0;
    Row row;
    RowInfo info;
    std::string problem;
    // Counts and reports a row that cannot be used. Whether to stop is left to the caller, which
    // sets `result` and then breaks, or goes on with skipBadRows.
    const auto bad = [&](const RowInfo& where, const std::string& path, const std::string& message) {
        ++failedRows;
        out.Message(o.dataPath + ":" + std::to_string(where.line) + ": row " + std::to_string(where.number) + ": " +
                    (path.empty() ? "" : path + ": ") + message + (o.dryRun ? "" : "; nothing of the row was sent"));
        out.Json("{\"event\": \"failed\", \"row\": " + std::to_string(where.number) +
                 ", \"line\": " + std::to_string(where.line) + ", \"path\": " + JsonString(path) +
                 ", \"message\": " + JsonString(message) + "}");
    };
    const auto drawBar = [&](bool final) {
        if (!showBar) return;
        const double elapsed = out.bar.Elapsed();
        const double rate = elapsed > 0 ? static_cast<double>(labels) / elapsed : 0;
        double part = rows->Done();
        if (o.to != 0 && o.to >= first) {
            // With --to, the share of the wanted rows can stand in for the share of the input, and
            // the larger is shown. For rows 11 to 20 with row 15 done it is 5 / 10. The inner min
            // keeps the unsigned difference at 0 while `lastRow` is still 0 and `first` is higher.
            part = std::max(part, static_cast<double>(lastRow + 1 - std::min(lastRow + 1, first)) /
                                      static_cast<double>(o.to - first + 1));
        }
        std::string line = "row " + std::to_string(lastRow);
        char rateText[32];
        std::snprintf(rateText, sizeof rateText, "%.0f rows/s", rate);
        if (part >= 0) {
            char percent[8];
            std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(part * 100));
            // Assumes the rest goes at the pace so far: 30 seconds for a quarter leaves 30 * 0.75
            // / 0.25 = 90 seconds.
            const double left = part > 0 ? elapsed * (1 - part) / part : 0;
            // Appends: GCC 12 takes concatenated temporaries for overlapping copies at -O3.
            line += ' ';
            line += cli::BarText(part);
            line += ' ';
            line += percent;
            line += ", ";
            line += rateText;
            line += ", ";
            line += cli::DurationText(left);
            line += " left";
        } else {
            line += ", ";
            line += rateText;
        }
        out.bar.Draw(line, final);
    };
    bool stopped = false;
    bool complete = false;  // the rows ran out (or --to, --limit): nothing stopped the run early
    while (!stopped) {
        if (g_interrupted) {
            out.Message("interrupted after row " + std::to_string(lastRow) +
                        (o.journal.empty() ? "" : "; continue with --resume " + o.journal));
            result = kExitFailed;
            break;
        }
        const RowSource::Next next = rows->Read(row, info, problem);
        if (next == RowSource::Next::kEnd) {
            complete = true;
            break;
        }
        if (next == RowSource::Next::kFailed) {
            out.Message(o.dataPath + ": " + problem);
            result = kExitFailed;
            break;
        }
        // Tested before kBadRow, so an unusable row ahead of the starting point neither fails nor
        // stops the run.
        if (info.number < first) continue;
        if (o.to != 0 && info.number > o.to) {
            complete = true;
            break;
        }
        if (next == RowSource::Next::kBadRow) {
            bad(info, "", problem);
            result = kExitFailed;
            if (!o.skipBadRows) break;
            continue;
        }
        // Copies: a "copies" column, else the template's.
        std::int64_t copies = 1;
        Resolved label;
        // Resolved ahead of composing to learn the copies and to catch a mistake while nothing of
        // the row has gone out.
        if (!ResolveLabel(t, row, label, mistake)) {
            bad(info, mistake.path, mistake.message);
            result = kExitFailed;
            if (!o.skipBadRows) break;
            continue;
        }
        copies = label["copies"].number;
        // An empty cell keeps the template's number.
        if (const auto c = row.find("copies"); c != row.end() && !c->second.empty()) {
            char* end = nullptr;
            const long long n = std::strtoll(c->second.c_str(), &end, 10);
            // "2x" fails because parsing stops before the end of the text, and a number too large
            // for long long is clamped by strtoll and so still lands above 65535.
            if (*end != '\0' || n < 1 || n > 65535) {
                bad(info, "column \"copies\"", "\"" + c->second + "\" is not a number of copies from 1 to 65535");
                result = kExitFailed;
                if (!o.skipBadRows) break;
                continue;
            }
            copies = n;
        }
        currentRow = info.number;
        if (!composer.Label(row, copies, bytes, mistake)) {
            bad(info, mistake.path, mistake.message);
            result = kExitFailed;
            if (!o.skipBadRows) break;
            continue;
        }
        // A failed send ends the run even with skipBadRows, since it concerns the connection and
        // not this row's data.
        if (const int r = send(bytes, "the label of row " + std::to_string(info.number)); r != 0) {
            out.Message("stopped at row " + std::to_string(info.number) +
                        (lastRow == 0 ? "" : "; rows up to " + std::to_string(lastRow) + " were handed over") +
                        (o.journal.empty() ? "" : "; continue with --resume " + o.journal));
            result = r;
            break;
        }
        // 0 can mean "none yet" because rows are numbered from 1.
        if (firstSent == 0) firstSent = info.number;
        lastRow = info.number;
        ++labels;
        copiesTotal += static_cast<std::uint64_t>(copies);
        labelBytes += composer.size();
        // Records the total after this label, so the order matters: `send` has already added its
        // size. Without a journal the call does nothing.
        journal.Row(info.number, handedBytes);
        out.Json("{\"event\": \"label\", \"row\": " + std::to_string(info.number) +
                 ", \"line\": " + std::to_string(info.line) + ", \"copies\": " + std::to_string(copies) +
                 ", \"bytes\": " + std::to_string(composer.size()) + "}");
        drawBar(false);
        // --limit counts labels drawn, not rows read, and applies only to a dry run. Reaching it
        // counts as a complete run.
        if (o.dryRun && o.limit != 0 && labels >= o.limit) stopped = complete = true;
    }
    if (labels > 0) drawBar(true);
    out.bar.Break();
    // Gives signals their default effect back, so that Ctrl-C can end the wait for a slow pipe
    // reader below.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    // A pipe's reader may still be reading: what it took once it stops
    // (or stops making progress for five seconds) is what arrived.
    if (handed == Handed::kPipe && result == 0 && journal.open()) {
        // `before` starts at the largest value so that the first poll counts as progress and
        // starts the five seconds afresh. After that, only a falling unread count does.
        std::uint64_t unread = 0, before = ~std::uint64_t{0};
        auto progress = std::chrono::steady_clock::now();
        while (pipe.Unread(unread) && unread > 0) {
            const auto now = std::chrono::steady_clock::now();
            if (unread < before) {
                before = unread;
                progress = now;
            } else if (now - progress > std::chrono::seconds(5)) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        journal.Taken(handedBytes > unread ? handedBytes - unread : 0);
    }
    // A row skipped as bad leaves `result` a failure, so such a run gets no end line although it
    // read its data through.
    if (result == 0 && !g_interrupted) journal.End();
    if (previewFailed) result = kExitFailed;

    // ---- What went out
    const std::uint64_t perLabel = labels == 0 ? 0 : (labelBytes + labels / 2) / labels;
    const std::string where = o.dryRun ? (o.pngDir.empty() ? std::string("the virtual printer")
                                                           : "the virtual printer (pictures in " + o.pngDir + ")")
                                       : port->text;
    std::string summary = Plural(labels, "label", "labels");
    if (labels > 0)
        summary += " (rows " + std::to_string(firstSent) + " to " + std::to_string(lastRow) + ", " +
                   Plural(copiesTotal, "copy", "copies") + ")";
    summary += std::string(o.dryRun ? " drawn by " : " went to ") + where + " in " + modeName +
               " mode: " + std::to_string(perLabel) + " bytes a label";
    if (mode == Mode::kForm) summary += ", after the form's " + std::to_string(preambleBytes) + " bytes once";
    if (failedRows > 0) summary += "; " + Plural(failedRows, "row", "rows") + " failed";
    if (!o.quiet && !o.json) {
        std::fprintf(stdout, "%s\n", summary.c_str());
        std::fflush(stdout);
    }
    // `complete` and `exit` answer different questions: a run that skipped bad rows but reached
    // the end of the data reports true together with a failing exit code.
    out.Json(std::string("{\"event\": \"summary\", \"mode\": \"") + modeName +
             "\", \"labels\": " + std::to_string(labels) + ", \"copies\": " + std::to_string(copiesTotal) +
             ", \"failed\": " + std::to_string(failedRows) + ", \"first\": " + std::to_string(firstSent) +
             ", \"last\": " + std::to_string(lastRow) + ", \"bytes_per_label\": " + std::to_string(perLabel) +
             ", \"form_bytes\": " + std::to_string(preambleBytes) + ", \"label_bytes\": " + std::to_string(labelBytes) +
             ", \"complete\": " + (complete ? "true" : "false") + ", \"exit\": " + std::to_string(result) + "}");
    return result;
}

}  // namespace tavlen::batch
