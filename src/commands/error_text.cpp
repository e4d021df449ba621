// Codes in words: LBL_GetErrorText and LBL_GetLastErrorDetail, both made
// from the one table of codes.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/codes.h"
#include "tavlen.h"
#include "transport/connection.h"
#include "transport/failure.h"

namespace tavlen {

namespace {

constexpr const char* kSuccess = "success";
constexpr const char* kNoMemoryForText = "no memory for the error text";
constexpr const char* kUnknownUnnumbered = "not a code of this library";
// Texts of numbers outside the table, kept for the process's life so that
// the pointers handed out stay valid; beyond this many the text has no
// number.
constexpr std::size_t kMaxUnknownTexts = 4096;

void AppendNumber(std::string& out, std::int64_t n) {
    if (n < 0) {
        out += '-';
        n = -n;
    }
    char digits[24];
    std::size_t d = 0;
    do {
        digits[d++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (d > 0) out += digits[--d];
}

// Every meaning of `code`: "LBL_PrintLabel: the command was not sent;
// LBL_SendFile: null path or no memory". Calls that give the code the same
// meaning share one entry ("A, B: text"). Empty when the table has none.
std::string MeaningsOf(std::int32_t code) {
    std::vector<std::pair<std::string_view, std::string>> groups;  // text, calls
    for (const codes::Meaning& m : codes::AllMeanings()) {
        if (m.code != code) continue;
        const std::string_view text(m.text);
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == text; });
        if (group == groups.end()) {
            groups.emplace_back(text, m.call);
        } else {
            group->second += ", ";
            group->second += m.call;
        }
    }
    std::string out;
    for (const auto& [text, calls] : groups) {
        if (!out.empty()) out += "; ";
        out += calls;
        out += ": ";
        out += text;
    }
    return out;
}

// The text of a number the table does not list.
std::string UnknownText(std::int32_t code) {
    std::string out;
    AppendNumber(out, code);
    if (code > 0) {
        out += ": not an error code: a printer status number as LBL_ErrorReport returns it";
    } else {
        out += ": ";
        out += kUnknownUnnumbered;
    }
    return out;
}

// The texts of every code in the table, made once, on first use, and kept
// for the process's life (a function-local static: made under the
// language's once-only guard, so concurrent first calls are safe).
class Texts {
public:
    Texts() {
        for (const codes::Meaning& m : codes::AllMeanings()) {
            if (known_.count(m.code) != 0) continue;
            std::string text;
            AppendNumber(text, m.code);
            text += ": ";
            text += MeaningsOf(m.code);
            known_.emplace(m.code, std::move(text));
        }
    }

    const char* Of(std::int32_t code) {
        if (code == 0) return kSuccess;
        if (const auto it = known_.find(code); it != known_.end()) return it->second.c_str();
        const std::lock_guard<std::mutex> lock(unknownLock_);
        if (const auto it = unknown_.find(code); it != unknown_.end()) return it->second.c_str();
        if (unknown_.size() >= kMaxUnknownTexts) return kUnknownUnnumbered;
        return unknown_.emplace(code, UnknownText(code)).first->second.c_str();
    }

private:
    std::map<std::int32_t, std::string> known_;  // not changed after construction
    std::mutex unknownLock_;
    std::map<std::int32_t, std::string> unknown_;
};

Texts& AllTexts() {
    static Texts texts;
    return texts;
}

// What `code` means when `call` stored it: the call's own row, else every
// meaning the table gives it, else the text for numbers it lacks.
std::string MeaningFor(const char* call, std::int32_t code) {
    if (code == 0) return kSuccess;
    if (call != nullptr && *call != '\0') {
        if (const codes::Meaning* m = codes::Find(call, code); m != nullptr) return m->text;
    }
    std::string all = MeaningsOf(code);
    if (!all.empty()) return all;
    std::string unknown = UnknownText(code);
    return unknown.substr(unknown.find(": ") + 2);
}

// The one line of LBL_GetLastErrorDetail: the remark of the last call when
// it succeeded with one, else the stored code's line.
std::string DetailLine() {
    if (const SuccessNote& note = LastSuccessNote(); note.call != nullptr) {
        return std::string(note.call) + ": 0 success: " + note.text;
    }
    const std::int32_t code = State().lastError;
    const char* call = LastErrorCall();
    const FailureReason& reason = StoredFailureReason();
    const bool withReason = reason.present && reason.code == code;

    std::string line;
    if (call != nullptr && *call != '\0') {
        line += call;
        if (withReason && reason.hasArgument) {
            line += '(';
            AppendNumber(line, reason.argument);
            line += ')';
        }
        line += ": ";
    }
    AppendNumber(line, code);
    line += ' ';
    line += MeaningFor(call, code);
    if (withReason) {
        if (reason.subject[0] != '\0') {
            line += ": ";
            line += reason.subject;
        }
        if (reason.stalledMs != 0) {
            line += ": the port took no byte for ";
            AppendNumber(line, reason.stalledMs);
            line += " ms";
        }
        if (reason.ownReason != nullptr) {
            line += ": ";
            line += reason.ownReason;
        }
        if (reason.systemError != 0) {
            char text[512];
            line += ": ";
            if (platform::SystemErrorText(reason.systemError, text, sizeof text) > 0) {
                line += text;
            } else {
                line += "system error ";
                AppendNumber(line, reason.systemError);
            }
        }
    }
    return line;
}

}  // namespace

}  // namespace tavlen

extern "C" TAVLEN_API const char* LBL_GetErrorText(int32_t code) {
    // No context: the texts are the same for every one, and safe from any thread.
    try {
        return tavlen::AllTexts().Of(code);
    } catch (...) {
        return code == 0 ? tavlen::kSuccess : tavlen::kNoMemoryForText;
    }
}

extern "C" TAVLEN_API int32_t LBL_GetLastErrorDetail(char* buffer, int32_t size) {
    const tavlen::ContextLock contextLock;
    if (buffer == nullptr && size > 0) return -1;
    std::string line;
    try {
        line = tavlen::DetailLine();
    } catch (...) {
        line = tavlen::kNoMemoryForText;
    }
    if (buffer != nullptr && size > 0) {
        std::size_t n = std::min<std::size_t>(line.size(), static_cast<std::size_t>(size) - 1);
        // Cut before a character, never inside one.
        if (n < line.size()) {
            while (n > 0 && (static_cast<unsigned char>(line[n]) & 0xC0) == 0x80) --n;
        }
        std::memcpy(buffer, line.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<int32_t>(std::min<std::size_t>(line.size(), 0x7FFFFFFF));
}
