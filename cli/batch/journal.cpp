/*
 * Writes and reads back the record of which rows a batch run handed over, so that a later run can
 * tell where to go on. The writing half funnels each entry through one helper that ends the line
 * and flushes it, after Open has made the file and, in a new one, put the first line. The reading
 * half parses the text into runs, picks the newest run that holds a row, and works out from byte
 * counts which rows to send again. Both halves share the first line and the port kind names, so a
 * change to either changes the file format.
 */
#include "batch/journal.h"

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavlen::batch {

namespace {
constexpr const char* kFirstLine = "tavlen batch journal 1";

// Inverse of HandedName, found by trying each kind, so the spellings stand in one place. A new
// kind has to join this list, or journals that name it are refused. An unknown name leaves `h` as
// it was.
bool HandedOf(const std::string& name, Handed& h) {
    for (Handed each : {Handed::kFile, Handed::kPipe, Handed::kDevice, Handed::kNetwork}) {
        if (name == HandedName(each)) {
            h = each;
            return true;
        }
    }
    return false;
}
}  // namespace

const char* HandedName(Handed h) {
    switch (h) {
        case Handed::kFile: return "file";
        case Handed::kPipe: return "pipe";
        case Handed::kDevice: return "device";
        case Handed::kNetwork: return "network";
    }
    return "?";
}

std::uint64_t Fingerprint(const std::string& bytes) {
    std::uint64_t h = 1469598103934665603ull;
    for (const char c : bytes) {
        // The cast keeps bytes from 0x80 up from being sign-extended where char is signed, which
        // would make the hash differ between platforms. The multiplication wraps modulo 2^64.
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

Journal::~Journal() {
    if (file_ != nullptr) std::fclose(file_);
}

bool Journal::Open(const std::string& path, std::string& why) {
    const auto p = std::filesystem::u8path(path);
    std::error_code ec;
    // Looked up before the file is opened, because opening for append creates it. Only a missing
    // or empty file gets the first line; later runs add to what is there.
    const bool fresh = !std::filesystem::exists(p, ec) || std::filesystem::file_size(p, ec) == 0;
#if defined(_WIN32)
    // Binary mode keeps Windows from writing "\r\n": ReadJournal also reads binary and compares
    // the first line exactly, so a stray "\r" would fail it.
    file_ = _wfopen(p.wstring().c_str(), L"ab");
#else
    file_ = std::fopen(p.c_str(), "ab");
#endif
    if (file_ == nullptr) {
        why = "cannot open the journal " + path + ": " + std::strerror(errno);
        return false;
    }
    if (fresh) Line(kFirstLine);
    return true;
}

// Without an open file this does nothing, so callers need not ask whether a journal is wanted. The
// line end goes last, which is how ReadJournal knows a line is whole.
void Journal::Line(const std::string& text) {
    if (file_ == nullptr) return;
    std::fputs(text.c_str(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
}

void Journal::Start(std::uint64_t templateHash, Handed handed, std::uint64_t unsureBytes, std::uint64_t from,
                    const std::string& port) {
    char hash[24];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(templateHash));
    Line(std::string("start template=") + hash + " handed=" + HandedName(handed) +
         " unsure-bytes=" + std::to_string(unsureBytes) + " from=" + std::to_string(from) + " port=" + port);
}

void Journal::Row(std::uint64_t row, std::uint64_t end) {
    Line("row " + std::to_string(row) + " end " + std::to_string(end));
}

void Journal::Taken(std::uint64_t bytes) { Line("taken " + std::to_string(bytes)); }

void Journal::End() { Line("end"); }

bool ReadJournal(const std::string& path, ResumePoint& point, std::string& why) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in) {
        why = "cannot open the journal " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string line;
    if (!std::getline(in, line) || line != kFirstLine) {
        why = path + " is not a journal of tavlen batch";
        return false;
    }
    // The run of the last row handed over decides.
    struct Run {
        std::uint64_t hash = 0, unsureBytes = 0, from = 1;
        Handed handed = Handed::kFile;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> rows;  // row, end
        bool hasTaken = false, ended = false;
        std::uint64_t taken = 0;
    };
    std::vector<Run> runs;
    std::uint64_t number = 1;
    while (std::getline(in, line)) {
        ++number;
        // The words alone would not show the cut: "row 12 end 2544" cut to "row 12 end 25" still
        // parses.
        if (in.eof()) break;  // a last line without its line end was cut while being written
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "start") {
            Run run;
            std::string item;
            while (words >> item) {
                const std::size_t eq = item.find('=');
                const std::string key = item.substr(0, eq), value = eq == std::string::npos ? "" : item.substr(eq + 1);
                if (key == "template") run.hash = std::strtoull(value.c_str(), nullptr, 16);
                // Text that is not a number reads as 0 and is raised to 1, the lowest row number.
                if (key == "from") run.from = std::max<std::uint64_t>(1, std::strtoull(value.c_str(), nullptr, 10));
                if (key == "unsure-bytes") run.unsureBytes = std::strtoull(value.c_str(), nullptr, 10);
                if (key == "handed" && !HandedOf(value, run.handed)) {
                    why = path + ":" + std::to_string(number) + ": unknown kind of port \"" + value + "\"";
                    return false;
                }
            }
            runs.push_back(run);
            continue;
        }
        if (runs.empty()) {
            why = path + ":" + std::to_string(number) + ": a line before the first start";
            return false;
        }
        Run& run = runs.back();
        std::uint64_t a = 0, b = 0;
        std::string endWord;
        if (word == "row" && (words >> a >> endWord >> b) && endWord == "end") {
            run.rows.emplace_back(a, b);
        } else if (word == "taken" && (words >> a)) {
            run.hasTaken = true;
            run.taken = a;
        } else if (word == "end") {
            run.ended = true;
        } else {
            why = path + ":" + std::to_string(number) + ": not a line of a journal";
            return false;
        }
    }
    if (runs.empty()) {
        why = path + " holds no run";
        return false;
    }
    // Set only once the whole file has parsed, so a refused journal leaves the caller's `point`
    // untouched.
    point = ResumePoint{};
    point.templateHash = runs.back().hash;
    const Run* last = nullptr;
    // Runs that stopped before their first label are passed over: if run 1 sent rows 1 to 40 and
    // run 2 sent none, run 1 still decides.
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        if (!it->rows.empty()) {
            last = &*it;
            break;
        }
    }
    if (last == nullptr) {
        // Nothing was handed over yet: from where the first run started.
        point.next = runs.front().from;
        return true;
    }
    point.any = true;
    point.handed = last->handed;
    point.ended = last->ended && &*last == &runs.back();
    point.lastRow = last->rows.back().first;
    point.next = point.lastRow + 1;
    if (last->handed == Handed::kFile) return true;
    // Rows that may not have arrived, even when the run went through (the
    // printer may have reset after it): over a pipe those the reader did
    // not take; elsewhere those whose bytes were in the last unsure-bytes.
    const std::uint64_t lastEnd = last->rows.back().second;
    for (const auto& [row, end] : last->rows) {
        // With "taken 212", a row ending at 212 arrived and one ending at 398 is unsure. Without
        // it, for unsure-bytes 1000 and a last end of 5000, a row ending at 4000 counts as arrived
        // and one ending at 4001 does not. Adding rather than subtracting avoids wrapping below
        // zero in short runs.
        const bool unsure = last->hasTaken ? end > last->taken : end + last->unsureBytes > lastEnd;
        if (unsure) point.unsure.push_back(row);
    }
    if (!point.unsure.empty()) {
        std::uint64_t first = point.unsure.front();
        for (const std::uint64_t r : point.unsure) first = std::min(first, r);
        point.next = first;
    }
    return true;
}

}  // namespace tavlen::batch
