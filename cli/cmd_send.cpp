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
#include "tool.h"

namespace tavlen::cli {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Files larger than one piece of the library's transfer get a bar.
constexpr std::uint64_t kBarFrom = 1024000;

// Uses decimal units, with steps of 1000 and not 1024: 999 gives "999 B", 1500 gives "1.5 kB" and
// 1024000 gives "1.0 MB".
std::string Size(double bytes) {
    char text[32];
    if (bytes >= 1e9) {
        std::snprintf(text, sizeof text, "%.2f GB", bytes / 1e9);
    } else if (bytes >= 1e6) {
        std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    } else if (bytes >= 1e3) {
        std::snprintf(text, sizeof text, "%.1f kB", bytes / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%.0f B", bytes);
    }
    return text;
}

std::string Duration(double seconds) {
    // Converting a negative double to an unsigned type is undefined, so it is raised to zero
    // first. Adding 0.5 then rounds to the nearest second: 59.6 gives "1:00", and 3725 gives
    // "1:02:05".
    if (seconds < 0) seconds = 0;
    const auto s = static_cast<unsigned long long>(seconds + 0.5);
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu", s / 60, s % 60);
    }
    return text;
}

// The bar on standard error, drawn over itself with a carriage return.
struct Bar {
    std::string name;
    // Set when the Bar is constructed. RunSend makes a new one for each file, so the rate and the
    // time left describe that file alone.
    Clock::time_point start = Clock::now();
    Clock::time_point lastDrawn{};
    // Lets the first Draw past the time limit, and tells RunSend whether a failed transfer has
    // left a bar on the terminal.
    bool drawn = false;

    void Draw(std::uint64_t sent, std::uint64_t total) {
        const auto now = Clock::now();
        // Redraws at most every 100 ms, but the first call and the one with sent equal to total
        // get through, so the bar appears at once and finishes at 100%.
        if (sent != total && drawn && now - lastDrawn < std::chrono::milliseconds(100)) return;
        lastDrawn = now;
        drawn = true;
        constexpr int kWidth = 30;
        // An empty total counts as complete, which avoids dividing by zero.
        const double part = total == 0 ? 1.0 : static_cast<double>(sent) / static_cast<double>(total);
        const int filled = static_cast<int>(part * kWidth);
        const double elapsed = std::chrono::duration<double>(now - start).count();
        const double rate = elapsed > 0 ? static_cast<double>(sent) / elapsed : 0.0;
        // Assumes the average rate so far continues. With 3000000 of 12000000 bytes sent after 2
        // seconds, part is 0.25, 7 of the 30 places are filled, the rate is 1.5 MB/s and 6 seconds
        // remain. The unsigned subtraction needs sent to be no larger than total.
        const double left = rate > 0 ? static_cast<double>(total - sent) / rate : 0.0;
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.append(static_cast<std::size_t>(kWidth - filled), '.');
        std::fprintf(stderr, "\r%s [%s] %3d%% %s of %s, %s/s, %s left ", name.c_str(), bar.c_str(),
                     static_cast<int>(part * 100), Size(static_cast<double>(sent)).c_str(),
                     Size(static_cast<double>(total)).c_str(), Size(rate).c_str(), Duration(left).c_str());
        if (sent == total) std::fprintf(stderr, "\n");
        std::fflush(stderr);
    }
};

// The context is the Bar whose address RunSend passed along with this function. Smaller totals
// leave it undrawn: 1023999 bytes show nothing, 1024000 show the bar.
int32_t OnProgress(uint64_t sent, uint64_t total, void* context) {
    auto& bar = *static_cast<Bar*>(context);
    if (total >= kBarFrom) bar.Draw(sent, total);
    return 0;
}

// Sends all files over one connection in the given order and stops at the first failure; files
// before it have already been sent.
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
            // A bar that stopped short leaves the cursor on its own line, so this moves the error
            // message to a new one.
            if (bar.drawn) std::fprintf(stderr, "\n");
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
