/*
 * Writes a printed label as a PNG and a JSON file with one stem, within two bounds: the
 * connection's share and the run's totals. Write counts both files and the PNG's bytes before
 * creating anything, then counts each JSON piece just before writing it. Committing starts only
 * after both files are written, so a bound or a write failure on the way returns with neither
 * committed.
 */
#include "vprint/label_files.h"

#include <cstdio>

#include "new_file.h"
#include "vprint/memory.h"
#include "vprint/png_writer.h"
#include "vprint/report.h"

namespace tavlen::vprint {

namespace {

// Adds `n` to `counter` unless that passes `limit`.
bool AddWithin(std::atomic<std::uint64_t>& counter, std::uint64_t n, std::uint64_t limit) {
    std::uint64_t now = counter.load();
    do {
        // Compared by subtraction, so now + n cannot overflow. A failed exchange reloads now, and
        // the bound is tested again with what other threads added.
        if (n > limit || now > limit - n) return false;
    } while (!counter.compare_exchange_weak(now, now + n));
    return true;
}

constexpr std::uint32_t kMargin = 8;  // white dots around the label: where its edge is

}  // namespace

bool LabelFiles::Count(OutputShare& share, std::uint64_t files, std::uint64_t bytes, Outcome& outcome) {
    if (share.files + files > share.limits.maxFiles || share.bytes + bytes > share.limits.maxBytes ||
        share.bytes + bytes < share.bytes) {
        outcome = Outcome::kConnectionBound;
        return false;
    }
    if (!AddWithin(files_, files, limits_.maxFiles)) {
        outcome = Outcome::kRunBound;
        return false;
    }
    if (!AddWithin(bytes_, bytes, limits_.maxBytes)) {
        // The files were already added to the run's counter, so they are taken back; the share
        // changes only once both run counters have accepted.
        files_ -= files;
        outcome = Outcome::kRunBound;
        return false;
    }
    share.files += files;
    share.bytes += bytes;
    return true;
}

LabelFiles::Result LabelFiles::Write(const Label& label, unsigned codePage, std::uint64_t connection,
                                     OutputShare& share) {
    Result r;
    // Room for the longest number: 6 characters, 20 digits and the terminator make 27. Label 7
    // becomes label-000007.
    char name[32];
    std::snprintf(name, sizeof name, "label-%06llu", static_cast<unsigned long long>(label.number));
    r.stem = name;
    auto bound = [&](Outcome o) {
        r.outcome = o;
        const OutputLimits& l = o == Outcome::kRunBound ? limits_ : share.limits;
        r.message = "the bound of " + std::to_string(l.maxFiles) + " files and " + SizeText(l.maxBytes) +
                    (o == Outcome::kRunBound ? " for the run" : " for one connection");
        return r;
    };
    // The picture's size is known before it is written: both files and it
    // are counted first; the JSON counts as it is written.
    Outcome o = Outcome::kFailed;
    const std::uint64_t pngBytes = PngFileSize(label.picture.width(), label.picture.height(), kMargin);
    if (!Count(share, 2, pngBytes, o)) return bound(o);

    NewFile png, json;
    if (!png.Create(dir_, r.stem + ".png", r.message) || !json.Create(dir_, r.stem + ".json", r.message)) return r;
    if (!EncodePng(label.picture.View(), kMargin, [&](std::string_view piece) { return png.Write(piece); })) {
        r.message = "cannot write " + (dir_ / (r.stem + ".png")).string();
        return r;
    }
    bool bounded = false;
    const bool ok = WriteLabelJson(label, r.stem + ".png", codePage, connection, [&](std::string_view piece) {
        if (!Count(share, 0, piece.size(), o)) {
            bounded = true;
            return false;
        }
        return json.Write(piece);
    });
    // The sink returns false for a bound and for a failed write alike; bounded tells them apart.
    if (bounded) return bound(o);
    if (!ok) {
        r.message = "cannot write " + (dir_ / (r.stem + ".json")).string();
        return r;
    }
    if (!png.Commit(r.message) || !json.Commit(r.message)) return r;
    r.outcome = Outcome::kWritten;
    return r;
}

}  // namespace tavlen::vprint
