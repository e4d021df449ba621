// The virtual printer's subcommands: `tavlen serve` listens like a network
// printer, `tavlen inspect` reads a capture file.
#pragma once

#include <CLI/CLI.hpp>

#include "commands.h"

namespace tavlen::cli {

Run AddServeCommand(CLI::App& app);
Run AddInspectCommand(CLI::App& app);

}  // namespace tavlen::cli
