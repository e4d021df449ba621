/*
 * Appends one formatted line per write, answer or remark to a file named by the environment. The
 * first event opens the file through Enabled, and the outcome is kept in an atomic state, so that
 * later calls with tracing off return without taking the lock. Events then take the one mutex,
 * check the state again and pass through WriteLocked, which formats into a stack buffer and writes
 * the line in one call. A failed write closes the file and turns tracing off.
 */
#include "transport/trace.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/platform.h"

namespace tavlen::trace {

namespace {

// Unknown becomes off or on at the first event. On can still fall to off after a failed write, and
// only ResetForTests goes back to unknown.
enum TraceState : int { kUnknown = 0, kOff = 1, kOn = 2 };

constexpr std::size_t kPathUnits = 4096;

std::atomic<int> g_state{kUnknown};
std::mutex g_mutex;  // the file, every context's labels and every write
platform::FileHandle g_file = platform::kInvalidHandle;

// The trace holds every byte sent and read back (label data, RFID passwords):
// it is written only into a file of the process's own user that nobody else
// may read or write. A file of another user is refused (its owner could read
// it whatever its mode); a regular file or FIFO of ours that others may read
// or write is tightened to owner-only, and refused when that fails; a device
// of ours (the user's terminal) is taken as it is. The open itself follows
// no link at the name.
bool KeptPrivate(platform::FileHandle file) {
    using Kind = platform::FileAccess::Kind;
    const platform::FileAccess a = platform::AccessOf(file);
    // Access that cannot be determined is refused just like a file of another user.
    if (!a.known || !a.ownedBySelf) return false;
    if (!a.othersMayAccess || a.kind == Kind::kDevice) return true;
    return (a.kind == Kind::kRegular || a.kind == Kind::kFifo) && platform::RestrictToOwner(file);
}

// Reads the variable and opens the file; called with the lock held.
void OpenLocked() {
    // Two threads may both have seen kUnknown before either held the lock; the second one finds
    // the work done here and must not open the file again.
    if (g_state.load(std::memory_order_relaxed) != kUnknown) return;
    char16_t path[kPathUnits];
    const std::size_t units = platform::EnvironmentText("TAVLEN_TRACE", path, kPathUnits);
    // A length of 0, or one that reaches the buffer size, opens nothing, so the state below
    // becomes kOff instead of a cut path being used.
    if (units != 0 && units < kPathUnits) g_file = platform::OpenAppendFile(path);
    if (platform::IsValid(g_file) && !KeptPrivate(g_file)) {
        platform::CloseFile(g_file);
        g_file = platform::kInvalidHandle;
    }
    // Stored last, once g_file has its final value, so that whoever reads kOn finds the file open
    // and already checked.
    g_state.store(platform::IsValid(g_file) ? kOn : kOff, std::memory_order_release);
}

}  // namespace

bool Enabled() {
    const int state = g_state.load(std::memory_order_acquire);
    if (state != kUnknown) return state == kOn;
    const std::lock_guard<std::mutex> lock(g_mutex);
    OpenLocked();
    return g_state.load(std::memory_order_relaxed) == kOn;
}

namespace {

// Appends text to a bounded buffer, always leaving it NUL-terminated.
class Line {
public:
    // The capacity must be at least 1, since the terminator is written at once.
    Line(char* out, std::size_t capacity) : out_(out), capacity_(capacity) { out_[0] = 0; }
    void Put(char c) {
        // One place is kept for the terminator: a capacity of 4 holds 3 characters, and further
        // ones are dropped silently.
        if (size_ + 1 < capacity_) out_[size_++] = c;
        out_[size_] = 0;
    }
    void Put(std::string_view s) {
        for (char c : s) Put(c);
    }
    // Digits are collected lowest first and put out in reverse. `width` pads with zeros but never
    // cuts: 7 with width 2 gives "07", 123 gives "123". The largest 64-bit value has 20 digits, so
    // the buffer is enough.
    void Number(std::uint64_t v, int width = 0) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        for (int i = n; i < width; ++i) Put('0');
        while (n > 0) Put(digits[--n]);
    }
    std::size_t size() const { return size_; }

private:
    char* out_;
    std::size_t capacity_;
    std::size_t size_ = 0;
};

// Proleptic Gregorian date of a day count since 1970-01-01.
void CivilDate(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
    // Years are counted from 1 March here, which puts the leap day at the end. Day 0 becomes
    // 719468: era 4, day 135080 of the era, year 369 of it, day 306 of that year, month index 10.
    // That gives day 1, month 1 and, with the January and February correction, year 1970.
    days += 719468;
    // Division truncates toward zero, so negative days are shifted first to round down; otherwise
    // `doe` would be negative before its cast to unsigned.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

void Timestamp(Line& line, std::int64_t microseconds) {
    std::int64_t seconds = microseconds / 1000000;
    std::int64_t micro = microseconds % 1000000;
    // Times before 1970 leave negative remainders, so one unit is borrowed here and again for the
    // day. -1 microsecond becomes 23:59:59.999999 on 1969-12-31.
    if (micro < 0) {
        micro += 1000000;
        --seconds;
    }
    std::int64_t days = seconds / 86400;
    std::int64_t inDay = seconds % 86400;
    if (inDay < 0) {
        inDay += 86400;
        --days;
    }
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    CivilDate(days, year, month, day);
    line.Number(static_cast<std::uint64_t>(year < 0 ? 0 : year), 4);
    line.Put('-');
    line.Number(month, 2);
    line.Put('-');
    line.Number(day, 2);
    line.Put('T');
    line.Number(static_cast<std::uint64_t>(inDay / 3600), 2);
    line.Put(':');
    line.Number(static_cast<std::uint64_t>(inDay / 60 % 60), 2);
    line.Put(':');
    line.Number(static_cast<std::uint64_t>(inDay % 60), 2);
    line.Put('.');
    line.Number(static_cast<std::uint64_t>(micro), 6);
    line.Put('Z');
}

// A byte takes at most four characters, as 0x1B gives \x1B; kTraceLineCapacity counts on that
// factor. Escaping CR and LF also keeps a payload on one line.
void Escaped(Line& line, const std::uint8_t* bytes, std::uint32_t count) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t b = bytes[i];
        switch (b) {
            case '\\': line.Put("\\\\"); break;
            case '\r': line.Put("\\r"); break;
            case '\n': line.Put("\\n"); break;
            case '\t': line.Put("\\t"); break;
            default:
                if (b >= 0x20 && b < 0x7F) {
                    line.Put(static_cast<char>(b));
                } else {
                    line.Put("\\x");
                    line.Put(kHex[b >> 4]);
                    line.Put(kHex[b & 0xF]);
                }
        }
    }
}

void SetLabel(Label& label, std::string_view text) {
    // Longer names are cut to 71 characters, leaving room for the terminator.
    const std::size_t n = text.size() < kLabelSize - 1 ? text.size() : kLabelSize - 1;
    std::memcpy(label.text, text.data(), n);
    label.text[n] = 0;
}

// Writes one line with the lock held (the labels are read under it too).
void WriteLocked(std::string_view direction, const char* port, const void* data, std::uint32_t count,
                 std::string_view suffix) {
    char line[kTraceLineCapacity];
    const std::size_t n = FormatLine(line, platform::WallClockMicroseconds(), direction, port, data, count, suffix);
    // FormatLine returns at most the capacity less one, so the newline fits in place of the
    // terminator. The line is then no longer a C string and is written by length.
    line[n] = '\n';
    if (!platform::WriteToFile(g_file, line, n + 1)) {
        // A file that fails once is given up: the calls go on untraced.
        platform::CloseFile(g_file);
        g_file = platform::kInvalidHandle;
        g_state.store(kOff, std::memory_order_release);
    }
}

}  // namespace

std::size_t FormatLine(char* out, std::int64_t microseconds, std::string_view direction, std::string_view port,
                       const void* data, std::uint32_t count, std::string_view suffix) {
    Line line(out, kTraceLineCapacity);
    Timestamp(line, microseconds);
    line.Put(' ');
    line.Put(direction);
    line.Put(' ');
    line.Put(port);
    line.Put(' ');
    line.Number(count);
    if (data != nullptr && count != 0) {
        line.Put(' ');
        // With 300 bytes, 256 are shown and " ... (+44 bytes)" follows.
        const std::uint32_t shown = count > kTraceShownBytes ? kTraceShownBytes : count;
        Escaped(line, static_cast<const std::uint8_t*>(data), shown);
        if (shown < count) {
            line.Put(" ... (+");
            line.Number(count - shown);
            line.Put(" bytes)");
        }
    }
    line.Put(suffix);
    return line.size();
}

void Name(Label& label, std::string_view text) {
    // Asked before locking, because Enabled may take the same mutex, which is not recursive. The
    // other event functions keep this order too.
    if (!Enabled()) return;
    const std::lock_guard<std::mutex> lock(g_mutex);
    SetLabel(label, text);
}

void Name(Label& label, std::string_view prefix, std::uint64_t number) {
    if (!Enabled()) return;
    char text[kLabelSize];
    Line line(text, sizeof text);
    line.Put(prefix);
    line.Number(number);
    const std::lock_guard<std::mutex> lock(g_mutex);
    SetLabel(label, std::string_view(text, line.size()));
}

void Sent(const Label& label, const void* data, std::uint32_t count, std::int64_t written) {
    if (!Enabled()) return;
    char suffix[48] = {};
    std::size_t suffixSize = 0;
    // For a count of 10, a negative `written` gives " (failed)", 4 gives " (written 4)" and 10
    // adds nothing.
    if (written < 0) {
        Line s(suffix, sizeof suffix);
        s.Put(" (failed)");
        suffixSize = s.size();
    } else if (static_cast<std::uint64_t>(written) != count) {
        Line s(suffix, sizeof suffix);
        s.Put(" (written ");
        s.Number(static_cast<std::uint64_t>(written));
        s.Put(')');
        suffixSize = s.size();
    }
    const std::lock_guard<std::mutex> lock(g_mutex);
    // Another thread's failed write may have closed the file between Enabled and the lock, so the
    // state is checked again before g_file is used.
    if (g_state.load(std::memory_order_relaxed) != kOn) return;
    WriteLocked("out", label.text, data, count, std::string_view(suffix, suffixSize));
}

void Received(const Label& label, const void* data, std::uint32_t count) {
    if (!Enabled()) return;
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (g_state.load(std::memory_order_relaxed) != kOn) return;
    WriteLocked("in", label.text, data, count, {});
}

void Note(std::string_view text) {
    if (!Enabled()) return;
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (g_state.load(std::memory_order_relaxed) != kOn) return;
    // Remarks belong to no connection, so "-" stands in the port's place. The text is escaped and
    // shortened like any payload.
    WriteLocked("note", "-", text.data(), static_cast<std::uint32_t>(text.size()), {});
}

void ResetForTests() {
    const std::lock_guard<std::mutex> lock(g_mutex);
    // Closed under the lock, so no line is being written at that moment. Labels keep their text.
    if (platform::IsValid(g_file)) platform::CloseFile(g_file);
    g_file = platform::kInvalidHandle;
    g_state.store(kUnknown, std::memory_order_release);
}

}  // namespace tavlen::trace
