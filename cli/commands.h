// The subcommands of the tool. Each Add function registers one subcommand
// (its options and --help) and returns what runs it once the command line
// has been parsed; the result is the process's exit code.
#pragma once

#include <functional>
#include <string>

#include <CLI/CLI.hpp>

namespace tavlen::cli {

using Run = std::function<int()>;

Run AddDemoCommand(CLI::App& app);
Run AddSendCommand(CLI::App& app);
Run AddStatusCommand(CLI::App& app);
Run AddTagCommand(CLI::App& app);
Run AddDevicesCommand(CLI::App& app);
Run AddQrCommand(CLI::App& app);
Run AddTextCommand(CLI::App& app);
Run AddBmp2PcxCommand(CLI::App& app);
Run AddImageCommand(CLI::App& app);
Run AddPrintCommand(CLI::App& app);
Run AddVersionCommand(CLI::App& app);
Run AddBatchCommand(CLI::App& app);

// The --port option with its syntax check (a bad port is a usage error);
// the default is "file".
CLI::Option* AddPortOption(CLI::App& sub, std::string& port);

// The tool's version, from the build.
const char* ToolVersion();
// What tavlen --version and tavlen version print: "tavlen X.Y.Z" and
// "library X.Y.Z", a line each.
std::string VersionText();

// tavlen completion bash|zsh|fish: a completion script made from the tool's
// own subcommands and options (what `app` holds once every other
// subcommand is added).
Run AddCompletionCommand(CLI::App& app);

}  // namespace tavlen::cli
