// tavlen version: the tool's version and what the library reports about
// itself (the text LBL_GetInfo prints on a label), read from a capture file
// in a directory of the tool's own.
#include <cstdio>
#include <string>

#include "commands.h"
#include "tool.h"

namespace tavlen::cli {

namespace {

int RunVersion() {
    std::printf("tavlen %s\n", ToolVersion());
    ScratchDir scratch;
    if (!scratch.ok()) return ReportProblem("cannot make a temporary directory");
    std::string captured;
    {
        InDirectory in(scratch.path());
        if (!in.ok()) return ReportProblem("cannot enter " + scratch.path().string());
        if (const std::int32_t r = OpenPort(0); r != 0) return ReportFailure("OpenPort(0)", r);
        const std::int32_t r = LBL_GetInfo();
        ClosePort();
        if (r != 0) return ReportFailure("LBL_GetInfo()", r);
        if (!ReadWholeFile("PBuffi.txt", captured)) return ReportProblem("cannot read the capture file");
    }
    // The command is T...,"<info>"; the library's text sits in the quotes.
    const std::size_t open = captured.find('"');
    const std::size_t close = captured.rfind('"');
    const std::string info =
        open != std::string::npos && close > open ? captured.substr(open + 1, close - open - 1) : captured;
    std::printf("library: %s\n", info.c_str());
    return 0;
}

}  // namespace

Run AddVersionCommand(CLI::App& app) {
    app.add_subcommand("version", "Print the versions of the tool and of the library");
    return [] { return RunVersion(); };
}

}  // namespace tavlen::cli
