// Runs a program as a child process of the test, the way a user runs it:
// arguments, extra environment variables and a working directory of the
// test's choosing, standard output and standard error collected apart (or
// standard error on a pseudo-terminal, natively), and its exit code.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavlen::test {

struct ProcessResult {
    int exitCode = -1;  // -1: it could not be started or did not end in time
    std::string out;
    std::string err;
};

struct ProcessOptions {
    std::filesystem::path workingDirectory;  // empty: the test's own
    // Variables set for the child (an empty value removes the variable).
    std::map<std::string, std::string> environment;
    int timeoutMs = 60000;
    // What the child reads on standard input (through a pipe); without it
    // standard input is the null device.
    std::optional<std::string> input;
#if !defined(_WIN32)
    // Called with the child's process id once it runs (to signal it).
    std::function<void(int pid)> started;
    // Standard error on the slave side of a new pseudo-terminal, so that the
    // child sees a terminal there; what it writes lands in `err`.
    bool stderrOnTerminal = false;
#endif
};

ProcessResult RunProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

}  // namespace tavlen::test
