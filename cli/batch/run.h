// A run of `tavlen batch`: the template loaded and checked, the rows read,
// each row's label composed and handed to the port (or, with --dry-run, to
// the virtual printer's model), the journal kept, the progress shown, the
// bad rows reported.
#pragma once

#include <cstdint>
#include <string>

namespace tavlen::batch {

struct Options {
    std::string templatePath;
    std::string dataPath;  // "-": standard input; empty with --check alone
    std::string format;    // csv, tsv, jsonl; empty: from the data file's name
    std::string encoding;  // of the data; empty: UTF-8
    std::string port = "file";
    std::string mode;                // form, whole; empty: form when the template allows it
    std::uint64_t from = 1, to = 0;  // rows from 1; `to` 0: to the last
    std::string journal, resume;
    bool skipBadRows = false;  // --on-error skip
    bool check = false;
    bool dryRun = false;
    std::string pngDir;
    std::uint64_t limit = 0;  // dry run: at most this many labels (0: all)
    bool quiet = false;
    bool json = false;  // one JSON object a line on standard output
    // Over the network and to devices: the rows whose bytes were in the
    // last this many bytes handed over are named unsure by the journal.
    std::uint64_t unsureBytes = 0;
};

// The default of Options::unsureBytes.
inline constexpr std::uint64_t kDefaultUnsureBytes = 4u << 20;

// Runs it; the result is the exit code: 0 every row went out, 1 a row
// failed or the port failed, 2 the command line, the template or the
// data's header is wrong (nothing sent).
int RunBatch(const Options& options);

}  // namespace tavlen::batch
