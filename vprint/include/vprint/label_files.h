// The label files of one run: label-NNNNNN.png and label-NNNNNN.json in one
// directory, each made new and given its name only when complete (never
// written through a name that exists, so a link planted there is replaced,
// not followed; see new_file.h),
// within bounds on the files and bytes the run writes and on what each
// connection writes. Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "vprint/model.h"

namespace tavlen::vprint {

struct OutputLimits {
    std::uint64_t maxFiles = 100000;      // files written at most
    std::uint64_t maxBytes = 2ull << 30;  // bytes written at most
};

// What one connection (or one inspected file) wrote, against its own
// limits. Used by one thread at a time.
struct OutputShare {
    OutputLimits limits;
    std::uint64_t files = 0, bytes = 0;
};

class LabelFiles {
public:
    LabelFiles(std::filesystem::path dir, OutputLimits limits) : dir_(std::move(dir)), limits_(limits) {}

    enum class Outcome : std::uint8_t {
        kWritten,
        kRunBound,         // the run's bounds leave no room: not written
        kConnectionBound,  // the connection's bounds leave no room: not written
        kFailed,           // a file could not be written
    };
    struct Result {
        Outcome outcome = Outcome::kFailed;
        std::string stem;     // label-NNNNNN
        std::string message;  // the bound ("the bound of N files and S for the run"), or what failed
    };
    // Writes both files of `label` (the picture with a white margin of 8
    // dots, the JSON with its text decoded from `codePage`), or neither.
    Result Write(const Label& label, unsigned codePage, std::uint64_t connection, OutputShare& share);

    std::uint64_t files() const { return files_.load(); }
    std::uint64_t bytes() const { return bytes_.load(); }
    const std::filesystem::path& dir() const { return dir_; }
    const OutputLimits& limits() const { return limits_; }

private:
    // Counts `bytes` more (and `files`) against both bounds; false, counting
    // nothing, when that would pass one (which: `outcome`).
    bool Count(OutputShare& share, std::uint64_t files, std::uint64_t bytes, Outcome& outcome);

    const std::filesystem::path dir_;
    const OutputLimits limits_;
    std::atomic<std::uint64_t> files_{0}, bytes_{0};
};

}  // namespace tavlen::vprint
