// Labels composed by the library's own calls, before anything goes to the
// printer: the calls run on a context of their own whose port is a scratch
// capture file, and what they wrote is read back as the label's bytes. A
// row whose calls fail (or whose values the commands cannot hold) yields
// no bytes at all, so a printer never receives half a label; the bytes of
// a good row go out in one piece afterwards (LBL_SendFile).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "batch/template.h"

struct LBL_Context;

namespace tavlen::batch {

enum class Mode : std::uint8_t { kWhole, kForm };

class Composer {
public:
    // Makes the scratch directory and the composing context. Call once the
    // printer's own connection is open (the capture file of the composing
    // context is set through TAVLEN_CAPTURE_FILE, which a `file` port
    // reads when it opens). False with the reason when it cannot.
    // `keepBytes`: Label hands out the bytes themselves (for a preview);
    // otherwise only their number (size()), and the bytes stay in capture().
    bool Start(const Template& t, Mode mode, bool keepBytes, std::string& why);
    ~Composer();

    // Form mode: the bytes that go before the first row: the set-up, the
    // fixed host-drawn graphics stored under their names, and the form with
    // its variables. Whole mode: nothing. False with the mistake.
    bool Preamble(std::string& bytes, Mistake& mistake);
    // The bytes of one row's label (whole mode: everything; form mode: the
    // recall of the form and the row's values). False with the mistake.
    bool Label(const Row& row, std::int64_t copies, std::string& bytes, Mistake& mistake);
    // How many bytes the last Preamble or Label composed.
    std::uint64_t size() const { return size_; }

    // The capture file a label's bytes are in after Label or Preamble
    // returned true (until the next call), for LBL_SendFile.
    const std::filesystem::path& capture() const { return capture_; }

private:
    // Opens the composing context's capture file (empty); Finish closes it
    // and reads what the calls wrote.
    bool Begin(Mistake& mistake);
    bool Finish(std::string& bytes, Mistake& mistake);
    bool Setup(const Resolved& label, Mistake& mistake);
    bool Draw(const Element& e, const Resolved& r, std::size_t variable, Mistake& mistake);
    // The row's value of a form variable, checked as its field takes it.
    bool Checked(const Element& e, const Resolved& r, Mistake& mistake) const;
    bool Failed(const std::string& path, const std::string& call, std::int32_t code, Mistake& mistake) const;

    const Template* template_ = nullptr;
    Mode mode_ = Mode::kWhole;
    unsigned codePage_ = 437;
    std::filesystem::path dir_, capture_;
    LBL_Context* context_ = nullptr;
    bool open_ = false;
    // Form mode: where the fixed TrueType graphics were placed (their
    // placement goes into the form).
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> placed_;
    bool inForm_ = false;
    bool keepBytes_ = false;
    std::uint64_t size_ = 0;
    // The variables Start set, and what they were before (restored at the end).
    std::vector<std::pair<const char*, std::optional<std::filesystem::path>>> saved_;
};

// A directory of the process's own for short-lived files, on a memory file
// system where the system has one (creating and emptying a small file
// there costs microseconds, on a disk a hundred times more); removed with
// everything in it at the end.
std::filesystem::path FastScratchDirectory(std::string& why);

}  // namespace tavlen::batch
