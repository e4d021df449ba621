// tavlen: the command-line tool on top of the library's exported calls.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "ports.h"
#include "printer_commands.h"
#include "tool.h"

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#  include <shellapi.h>
#endif

namespace tavlen::cli {

CLI::Option* AddPortOption(CLI::App& sub, std::string& port) {
    port = "file";
    return sub
        .add_option("--port,-p", port,
                    "file (PBuffi.txt here), file:PATH, lpt1..lpt3, com1..com3[:BAUD[:hs]], usb, usb:N or "
                    "tcp:ADDRESS[:PORT] (9100 when no port is given)")
        ->capture_default_str()
        ->check(
            [](const std::string& text) {
                std::string why;
                return ParsePort(text, why) ? std::string() : why;
            },
            "PORT");
}

const char* ToolVersion() {
#if defined(TAVLEN_TOOL_VERSION)
    return TAVLEN_TOOL_VERSION;
#else
    return "0.0.0";
#endif
}

namespace {

// Makes every later call of the library trace into `path`.
void SetTrace(const std::string& path) {
#if defined(_WIN32)
    const Text16 wide = ToText16(path);
    SetEnvironmentVariableW(L"TAVLEN_TRACE", reinterpret_cast<const wchar_t*>(wide.c_str()));
#else
    ::setenv("TAVLEN_TRACE", path.c_str(), 1);
#endif
}

int Main(int argc, char** argv) {
    CLI::App app{"tavlen: print labels, ask a printer for its status, list its ports, preview host graphics.",
                 "tavlen"};
    // At most one subcommand; none is a usage error of its own (below), so
    // that an unknown word is named as an unknown subcommand.
    app.require_subcommand(0, 1);
    app.set_help_all_flag("--help-all", "Every subcommand's help");
    app.set_version_flag(
        "--version",
        [] {
            std::string text = VersionText();
            if (!text.empty() && text.back() == '\n') text.pop_back();
            return text;
        },
        "Print the versions of the tool and of the library");
    app.add_option_function<std::string>("--trace", SetTrace,
                                         "Append every byte written to the printer and read back to FILE")
        ->type_name("FILE");

    std::vector<std::pair<CLI::App*, Run>> commands;
    const auto add = [&](Run (*adder)(CLI::App&)) {
        const std::size_t before = app.get_subcommands({}).size();
        Run run = adder(app);
        const auto subs = app.get_subcommands({});
        if (subs.size() > before) commands.emplace_back(subs.back(), std::move(run));
    };
    add(&AddDemoCommand);
    add(&AddSendCommand);
    add(&AddStatusCommand);
    add(&AddTagCommand);
    add(&AddDevicesCommand);
    add(&AddQrCommand);
    add(&AddTextCommand);
    add(&AddBmp2PcxCommand);
    add(&AddImageCommand);
    add(&AddPrintCommand);
    add(&AddBatchCommand);
    add(&AddServeCommand);
    add(&AddInspectCommand);
    add(&AddVersionCommand);
    // Last: its scripts list every subcommand above.
    add(&AddCompletionCommand);
    app.allow_extras();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::RuntimeError& e) {
        return e.get_exit_code();
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitUsage;
    }
    for (auto& [sub, run] : commands) {
        if (sub->parsed() && run) return run();
    }
    // No subcommand: the first word left over names what was not one.
    const std::vector<std::string> rest = app.remaining();
    if (rest.empty()) {
        std::fprintf(stderr, "tavlen: a subcommand is required\nRun with --help for the list.\n");
    } else if (!rest.front().empty() && rest.front()[0] == '-') {
        std::fprintf(stderr, "tavlen: unknown option '%s'\nRun with --help for the options.\n", rest.front().c_str());
    } else {
        std::fprintf(stderr, "tavlen: unknown subcommand '%s'\nRun with --help for the list.\n", rest.front().c_str());
    }
    return kExitUsage;
}

}  // namespace
}  // namespace tavlen::cli

#if defined(_WIN32)
// The command line as the user typed it (UTF-16), handed on as UTF-8.
int main() {
    SetConsoleOutputCP(CP_UTF8);
    int argc = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (wide == nullptr) return tavlen::cli::kExitFailed;
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        // Each argument is copied and converted before LocalFree releases the block that wide
        // points into.
        const std::wstring w = wide[i];
        args.push_back(tavlen::cli::ToUtf8(reinterpret_cast<const tavlen_char16*>(w.c_str())));
    }
    LocalFree(wide);
    std::vector<char*> argv;
    // Taken only once args is complete, since growing the vector could move the strings and leave
    // these pointers dangling. The closing null is not counted in argc.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return tavlen::cli::Main(argc, argv.data());
}
#else
int main(int argc, char** argv) { return tavlen::cli::Main(argc, argv); }
#endif
