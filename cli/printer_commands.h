// The virtual printer's subcommands: `tavlen serve` listens like a network
// printer, `tavlen inspect` reads a capture file.
#pragma once

#include <CLI/CLI.hpp>

#include "commands.h"

namespace tavlen::cli {

Run AddServeCommand(CLI::App& app);
Run AddInspectCommand(CLI::App& app);

// The bounds both take: label files and their bytes for the run, and the
// memory of the whole process.
void AddOutputOptions(CLI::App& sub, std::uint64_t& maxFiles, std::uint64_t& maxBytes, std::uint64_t& memoryLimit);

}  // namespace tavlen::cli
