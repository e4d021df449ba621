// tavlen send: files sent to the printer unchanged, with a progress bar on
// a terminal.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "ports.h"
#include "progress.h"
#include "tool.h"

namespace tavlen::cli {

namespace {

namespace fs = std::filesystem;
// Files larger than one piece of the library's transfer get a bar.
constexpr std::uint64_t kBarFrom = 1024000;

// The bar of one file.
struct Bar {
    std::string name;
    ProgressLine line;

    void Draw(std::uint64_t sent, std::uint64_t total) {
        const double part = total == 0 ? 1.0 : static_cast<double>(sent) / static_cast<double>(total);
        const double elapsed = line.Elapsed();
        const double rate = elapsed > 0 ? static_cast<double>(sent) / elapsed : 0.0;
        const double left = rate > 0 ? static_cast<double>(total - sent) / rate : 0.0;
        char percent[8];
        std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(part * 100));
        line.Draw(name + " " + BarText(part) + " " + percent + " " + SizeText(static_cast<double>(sent)) + " of " +
                      SizeText(static_cast<double>(total)) + ", " + SizeText(rate) + "/s, " + DurationText(left) +
                      " left",
                  sent == total);
    }
};

// The context is the Bar whose address RunSend passed along with this function. Smaller totals
// leave it undrawn: 1023999 bytes show nothing, 1024000 show the bar.
int32_t OnProgress(uint64_t sent, uint64_t total, void* context) {
    auto& bar = *static_cast<Bar*>(context);
    if (total >= kBarFrom) bar.Draw(sent, total);
    return 0;
}

int RunSend(const std::string& portText, const std::vector<std::string>& files, bool quiet) {
    std::string why;
    const Port port = *ParsePort(portText, why);
    Connection connection(port);
    if (connection.result() != 0) return connection.result();
    const bool showBar = !quiet && StderrIsTerminal();
    for (const std::string& file : files) {
        const Text16 path = PathText(fs::u8path(file));
        Bar bar;
        bar.name = fs::u8path(file).filename().string();
        const std::int32_t r =
            showBar ? LBL_SendFileProgress(path.c_str(), &OnProgress, &bar) : LBL_SendFile(path.c_str());
        if (r != 0) {
            bar.line.Break();
            return ReportFailure("LBL_SendFile(\"" + file + "\")", r);
        }
    }
    return 0;
}

}  // namespace

Run AddSendCommand(CLI::App& app) {
    auto* sub = app.add_subcommand("send", "Send files to the printer unchanged (a progress bar on a terminal)");
    struct Options {
        std::string port;
        std::vector<std::string> files;
        bool quiet = false;
    };
    // Held by the returned callable too, since parsing fills it only after this function has
    // ended.
    auto o = std::make_shared<Options>();
    sub->add_option("files", o->files, "The files to send, in this order")->required()->type_name("FILE");
    AddPortOption(*sub, o->port);
    sub->add_flag("--quiet,-q", o->quiet, "No progress bar");
    return [o] { return RunSend(o->port, o->files, o->quiet); };
}

}  // namespace tavlen::cli
