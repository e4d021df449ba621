#include "vprint/reader.h"

#include <algorithm>
#include <cstring>

#include "shapes.h"
#include "vprint/memory.h"

namespace tavlen::vprint {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads 1 to 10 digits at v[j]. 1: matched (value, next set); 0: no
// number there; -1: the bytes ran out inside the number.
int MatchDigits(std::string_view v, std::size_t j, std::int64_t& value, std::size_t& next) {
    const std::size_t from = j;
    std::int64_t n = 0;
    while (j < v.size() && IsDigit(v[j])) {
        if (j - from == 10) return 0;
        n = n * 10 + (v[j] - '0');
        ++j;
    }
    if (j == v.size()) return -1;
    if (j == from) return 0;
    value = n;
    next = j;
    return 1;
}

// As MatchDigits, with an optional minus sign.
int MatchSigned(std::string_view v, std::size_t j, std::size_t& next) {
    if (j < v.size() && v[j] == '-') ++j;
    std::int64_t unused = 0;
    return MatchDigits(v, j, unused, next);
}

// Reads the literal `c` at v[j]: 1, 0 or -1 as above.
int MatchChar(std::string_view v, std::size_t j, char c) {
    if (j >= v.size()) return -1;
    return v[j] == c ? 1 : 0;
}

Field Bare(std::string_view v) { return Field{v, false, 0}; }

constexpr std::array<bool, 256> MakeFirstBytes() {
    std::array<bool, 256> first{};
    for (const shapes::Shape& s : shapes::kShapes) first[static_cast<unsigned char>(s.name[0])] = true;
    return first;
}
constexpr std::array<bool, 256> kFirstBytes = MakeFirstBytes();

}  // namespace

std::string_view CommandName(Command c) {
    for (const shapes::Shape& s : shapes::kShapes) {
        if (s.command == c) return s.name;
    }
    return {};
}

std::int64_t FieldNumber(std::string_view v) {
    std::size_t i = 0;
    const bool negative = !v.empty() && v[0] == '-';
    if (!v.empty() && (v[0] == '-' || v[0] == '+')) i = 1;
    std::int64_t n = 0;
    for (; i < v.size() && IsDigit(v[i]) && n < (std::int64_t{1} << 40); ++i) n = n * 10 + (v[i] - '0');
    return negative ? -n : n;
}

std::int64_t Entry::Number(std::size_t index) const {
    return index < fields.size() ? FieldNumber(fields[index].value) : 0;
}

bool CanStartCommand(unsigned char c) { return kFirstBytes[c]; }

StreamReader::StreamReader(Sink sink, ReaderLimits limits, MemoryAccount* account)
    : sink_(std::move(sink)), limits_(limits), account_(account) {}

StreamReader::~StreamReader() { Refund(account_, charged_); }

bool StreamReader::Keep(std::string_view bytes, std::uint64_t whole) {
    if (buf_.size() + bytes.size() > buf_.capacity()) {
        // Grown at once to the whole entry when its size is known (a
        // payload), else by doubling; taken from the account first.
        std::size_t want = std::max(buf_.size() + bytes.size(), 2 * buf_.capacity());
        if (whole != 0) want = static_cast<std::size_t>(std::max<std::uint64_t>(buf_.size() + bytes.size(), whole));
        const std::size_t before = buf_.capacity();
        if (!Charge(account_, want - before)) {
            stopped_ = true;
            return false;
        }
        buf_.reserve(want);
        charged_ += want - before;
        if (buf_.capacity() != want) {
            // The string took another size than asked: the account follows.
            if (buf_.capacity() > want && !Charge(account_, buf_.capacity() - want)) {
                stopped_ = true;
                return false;
            }
            if (buf_.capacity() < want) Refund(account_, want - buf_.capacity());
            charged_ = charged_ - (want - before) + (buf_.capacity() - before);
        }
    }
    buf_.append(bytes.data(), bytes.size());
    peak_ = std::max(peak_, buf_.size() - pos_);
    return true;
}

void StreamReader::Release() {
    // A buffer that grew large for one entry is not kept once it is empty.
    constexpr std::size_t kKept = 1u << 20;
    if (buf_.empty() && buf_.capacity() > kKept) {
        std::string().swap(buf_);
        const std::uint64_t now = buf_.capacity() + pendingHeader_.capacity();
        Refund(account_, charged_ - std::min(charged_, now));
        charged_ = std::min(charged_, now);
    }
}

void StreamReader::Stop() {
    // The entry being handed out may still point into what is kept: that
    // goes when the reader returns to its caller.
    stopped_ = true;
    skipping_ = false;
}

void StreamReader::ReleaseAll() {
    buf_.clear();
    pos_ = 0;
    std::string().swap(buf_);
    std::string().swap(pendingHeader_);
    Refund(account_, charged_);
    charged_ = 0;
}

void StreamReader::Feed(std::string_view bytes) {
    if (stopped_) return;
    FeedSome(bytes);
    if (stopped_) ReleaseAll();
}

void StreamReader::FeedSome(std::string_view bytes) {
    // Entries are read straight from the caller's bytes; only the start of
    // an entry that is not complete is kept, and completed from the next
    // bytes. What is kept grows in pieces of at most 1 MB, so that what the
    // reader holds does not depend on how much the caller hands over.
    constexpr std::size_t kPiece = 1u << 20;
    while (!bytes.empty() && !stopped_) {
        if (pos_ == buf_.size()) {
            buf_.clear();
            pos_ = 0;
            Release();
            const std::string_view direct = bytes.substr(0, kPiece);
            const std::size_t n = Run(direct, false);
            if (stopped_) return;
            bytes.remove_prefix(n);
            if (n < direct.size()) {
                if (!Keep(direct.substr(n), need_ == 0 ? 0 : direct.size() - n + need_)) return;
                bytes.remove_prefix(direct.size() - n);
            }
            continue;
        }
        // Complete what is kept: with the bytes a payload still needs (and
        // no more: what follows is read straight again), else up to the
        // next line end.
        std::size_t take = bytes.size();
        const void* lf = need_ != 0 ? nullptr : std::memchr(bytes.data(), '\n', bytes.size());
        if (lf != nullptr) take = static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data()) + 1;
        const bool lineEnd = lf != nullptr;
        if (need_ != 0) take = static_cast<std::size_t>(std::min<std::uint64_t>(need_, bytes.size()));
        take = std::min(take, kPiece);
        if (!Keep(bytes.substr(0, take), need_ == 0 ? 0 : buf_.size() + need_)) return;
        bytes.remove_prefix(take);
        // A line command kept without its line end stays incomplete until
        // one comes (or it reaches the longest line): it is not read again
        // for every byte that drips in. Payload headers (G) and Z end
        // otherwise.
        const char first = buf_[pos_];
        if (!lineEnd && need_ == 0 && first != 'G' && first != 'Z' && held() < limits_.maxLine) continue;
        pos_ += Run(std::string_view(buf_).substr(pos_), false);
        if (stopped_) return;
        if (pos_ == buf_.size()) {
            buf_.clear();
            pos_ = 0;
            Release();
        } else if (pos_ >= kPiece) {
            buf_.erase(0, pos_);
            pos_ = 0;
        }
    }
}

void StreamReader::Finish() {
    if (!stopped_) pos_ += Run(std::string_view(buf_).substr(pos_), true);
    if (stopped_) {
        ReleaseAll();
        return;
    }
    buf_.clear();
    pos_ = 0;
    Release();
}

void StreamReader::Emit(Entry& e) { sink_(e); }

std::size_t StreamReader::Run(std::string_view v, bool end) {
    std::size_t at = 0;
    for (;;) {
        if (stopped_) return at;
        if (skipping_) {
            const std::uint64_t n = std::min<std::uint64_t>(v.size() - at, skipLeft_);
            at += static_cast<std::size_t>(n);
            consumed_ += n;
            skipLeft_ -= n;
            pending_.payloadReceived += n;
            pending_.size += n;
            if (skipLeft_ != 0 && !end) return at;
            skipping_ = false;
            if (skipLeft_ != 0) {
                pending_.problem = "the stream ends after " + std::to_string(pending_.payloadReceived) + " of " +
                                   std::to_string(pending_.payloadDeclared) + " payload bytes";
            }
            pending_.bytes = pendingHeader_;
            Emit(pending_);
            continue;
        }
        if (at >= v.size()) return at;
        Entry& e = entry_;
        e.kind = Entry::Kind::kCommand;
        e.command = Command::kNone;
        e.name = {};
        e.fields.clear();
        e.offset = consumed_;
        e.size = 0;
        e.bytes = {};
        e.hasPayload = e.payloadKept = false;
        e.payloadDeclared = e.payloadReceived = 0;
        e.payload = {};
        e.problem.clear();
        std::size_t taken = 0;
        need_ = 0;
        if (ParseOne(v.substr(at), end, e, taken) == Step::kNeedMore) return at;
        at += taken;
        consumed_ += taken;
        if (skipping_) continue;  // the entry goes out once its payload has passed
        e.size = taken;
        Emit(e);
    }
}

StreamReader::Step StreamReader::ParseOne(std::string_view v, bool end, Entry& e, std::size_t& consumed) {
    for (const shapes::Shape& s : shapes::ShapesFor(static_cast<unsigned char>(v[0]))) {
        switch (s.form) {
            case shapes::Form::kLine: continue;
            case shapes::Form::kGd:
                if (v.size() >= 3 && v.substr(0, 3) == "GD\"") return ParseGd(v, end, e, consumed);
                continue;
            case shapes::Form::kGm:
                if (v.size() >= 3 && v.substr(0, 3) == "GM\"") return ParseGm(v, end, e, consumed);
                continue;
            case shapes::Form::kGw:
                if (v.size() >= 2 && v.substr(0, 2) == "GW") return ParseGw(v, end, e, consumed);
                continue;
            case shapes::Form::kZ: return ParseZ(v, end, e, consumed);
        }
    }
    return ParseLineCommand(v, end, e, consumed);
}

StreamReader::Step StreamReader::ParseZ(std::string_view v, bool end, Entry& e, std::size_t& consumed) {
    // Z and one byte, whatever it is (even a line end), then CR LF.
    if (v.size() < 4 && !end) return Step::kNeedMore;
    if (v.size() >= 4 && v[2] == '\r' && v[3] == '\n') {
        e.bytes = v.substr(0, 2);
        const Command c = v[1] == 'S' ? Command::kZS : v[1] == 'N' ? Command::kZN : Command::kZ;
        e.command = c;
        e.name = CommandName(c);
        if (c == Command::kZ) e.fields.push(Bare(v.substr(1, 1)));
        consumed = 4;
        return Step::kDone;
    }
    return ParseLineCommand(v, end, e, consumed);
}

StreamReader::Step StreamReader::ParseLineCommand(std::string_view v, bool end, Entry& e, std::size_t& consumed) {
    const std::size_t limit = std::min(v.size(), limits_.maxLine);
    const void* lf = std::memchr(v.data(), '\n', limit);
    std::string_view line;
    if (lf == nullptr) {
        if (v.size() >= limits_.maxLine) {
            e.kind = Entry::Kind::kUnknown;
            consumed = limits_.maxLine;
            e.bytes = v.substr(0, consumed);
            e.problem = "no line end within " + std::to_string(limits_.maxLine) + " bytes";
            return Step::kDone;
        }
        if (!end) return Step::kNeedMore;
        consumed = v.size();
        line = v;
        e.problem = "the stream ends without a line end";
    } else {
        const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(lf) - v.data());
        consumed = n + 1;
        line = v.substr(0, n);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    if (const shapes::Shape* s = shapes::MatchLine(line, e.fields); s != nullptr) {
        e.command = s->command;
        e.name = s->name;
        e.bytes = line;
        return Step::kDone;
    }
    e.kind = Entry::Kind::kUnknown;
    e.bytes = v.substr(0, consumed);
    e.problem = e.problem.empty() ? "not a command" : "not a command; " + e.problem;
    return Step::kDone;
}

StreamReader::Step StreamReader::ParseGd(std::string_view v, bool end, Entry& e, std::size_t& consumed) {
    // GD"<name>"<rowBytes>,<rows>, then the bitmap. The name ends at the
    // first quote that two numbers and two commas follow.
    const std::size_t limit = std::min(v.size(), limits_.maxLine);
    for (std::size_t q = 3; q < limit; ++q) {
        if (v[q] == '\n') break;
        if (v[q] != '"') continue;
        std::int64_t rowBytes = 0, rows = 0;
        std::size_t j = 0, k = 0;
        int m = MatchDigits(v, q + 1, rowBytes, j);
        if (m == 1) m = MatchChar(v, j, ',');
        if (m == 1) m = MatchDigits(v, j + 1, rows, k);
        if (m == 1) m = MatchChar(v, k, ',');
        if (m == -1 && !end) return Step::kNeedMore;
        if (m != 1) continue;
        e.command = Command::kGD;
        e.name = "GD";
        e.fields.push(Field{v.substr(3, q - 3), true, 0});
        e.fields.push(Bare(v.substr(q + 1, j - q - 1)));
        e.fields.push(Bare(v.substr(j + 1, k - j - 1)));
        return TakePayload(v, end, k + 1, static_cast<std::uint64_t>(rowBytes) * static_cast<std::uint64_t>(rows), e,
                           consumed);
    }
    if (limit == v.size() && v.size() < limits_.maxLine && !end && v.find('\n') == std::string_view::npos) {
        return Step::kNeedMore;
    }
    return ParseLineCommand(v, end, e, consumed);
}

StreamReader::Step StreamReader::ParseGw(std::string_view v, bool end, Entry& e, std::size_t& consumed) {
    // GW<x>,<y>,<rowBytes>,<rows>, then the bitmap at once: the digits of
    // rows and a bitmap that starts with digit bytes run together.
    std::int64_t rowBytes = 0;
    std::size_t j = 0, k = 0, l = 0;
    int m = MatchSigned(v, 2, j);
    if (m == 1) m = MatchChar(v, j, ',');
    if (m == 1) m = MatchSigned(v, j + 1, k);
    if (m == 1) m = MatchChar(v, k, ',');
    if (m == 1) m = MatchDigits(v, k + 1, rowBytes, l);
    if (m == 1) m = MatchChar(v, l, ',');
    if (m == -1 && !end) return Step::kNeedMore;
    const std::size_t from = l + 1;
    std::size_t run = 0;
    if (m == 1) {
        while (from + run < v.size() && run < 10 && IsDigit(v[from + run])) ++run;
        if (from + run == v.size() && run < 10 && !end) return Step::kNeedMore;
        if (run == 0) m = 0;
    }
    if (m != 1) return ParseLineCommand(v, end, e, consumed);

    auto rowsOf = [&](std::size_t digits) {
        std::uint64_t n = 0;
        for (std::size_t i = 0; i < digits; ++i) n = n * 10 + static_cast<std::uint64_t>(v[from + i] - '0');
        return n;
    };
    const auto rb = static_cast<std::uint64_t>(rowBytes);
    // The number has no leading zero, so a run that starts with 0 is the
    // number 0. Otherwise the longest reading whose bitmap ends where a
    // command (or the stream) begins wins; with none, the longest.
    std::size_t chosen = v[from] == '0' ? 1 : run;
    if (chosen > 1) {
        std::size_t found = 0;
        for (std::size_t digits = run; digits >= 1 && found == 0; --digits) {
            const std::uint64_t size = rb * rowsOf(digits);
            if (size > limits_.maxKeptPayload) continue;
            const std::uint64_t endAt = from + digits + size;
            if (endAt < v.size()) {
                if (CanStartCommand(static_cast<unsigned char>(v[endAt]))) found = digits;
            } else if (!end) {
                need_ = endAt + 1 - v.size();
                return Step::kNeedMore;
            } else if (endAt == v.size()) {
                found = digits;
            }
        }
        if (found != 0) chosen = found;
    }
    e.command = Command::kGW;
    e.name = "GW";
    e.fields.push(Bare(v.substr(2, j - 2)));
    e.fields.push(Bare(v.substr(j + 1, k - j - 1)));
    e.fields.push(Bare(v.substr(k + 1, l - k - 1)));
    e.fields.push(Bare(v.substr(from, chosen)));
    return TakePayload(v, end, from + chosen, rb * rowsOf(chosen), e, consumed);
}

StreamReader::Step StreamReader::ParseGm(std::string_view v, bool end, Entry& e, std::size_t& consumed) {
    // GM"<name>"<size> CR LF, then the file.
    const std::size_t limit = std::min(v.size(), limits_.maxLine);
    const void* lf = std::memchr(v.data(), '\n', limit);
    if (lf == nullptr) {
        if (v.size() < limits_.maxLine && !end) return Step::kNeedMore;
        return ParseLineCommand(v, end, e, consumed);
    }
    const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(lf) - v.data());
    std::string_view line = v.substr(0, n);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t q = line.rfind('"');
    if (q == std::string_view::npos || q < 3) return ParseLineCommand(v, end, e, consumed);
    const std::string_view digits = line.substr(q + 1);
    if (digits.empty() || digits.size() > 10 || !std::all_of(digits.begin(), digits.end(), IsDigit)) {
        return ParseLineCommand(v, end, e, consumed);
    }
    e.command = Command::kGM;
    e.name = "GM";
    e.fields.push(Field{line.substr(3, q - 3), true, 0});
    e.fields.push(Bare(digits));
    return TakePayload(v, end, n + 1, static_cast<std::uint64_t>(FieldNumber(digits)), e, consumed);
}

StreamReader::Step StreamReader::TakePayload(std::string_view v, bool end, std::size_t header, std::uint64_t size,
                                             Entry& e, std::size_t& consumed) {
    e.hasPayload = true;
    e.payloadDeclared = size;
    if (size > limits_.maxKeptPayload) {
        // Counted through, not kept: the entry goes out when it has passed,
        // its fields moved onto a copy of its header.
        if (header > pendingHeader_.capacity()) {
            if (!Charge(account_, header - pendingHeader_.capacity())) {
                stopped_ = true;
                consumed = header;
                return Step::kDone;
            }
            charged_ += header - pendingHeader_.capacity();
            pendingHeader_.reserve(header);
        }
        pendingHeader_.assign(v.data(), header);
        pending_ = e;
        pending_.fields.clear();
        for (const Field& f : e.fields) {
            Field g = f;
            g.value = std::string_view(pendingHeader_)
                          .substr(static_cast<std::size_t>(f.value.data() - v.data()), f.value.size());
            pending_.fields.push(g);
        }
        pending_.size = header;
        pending_.payloadReceived = 0;
        skipping_ = true;
        skipLeft_ = size;
        consumed = header;
        return Step::kDone;
    }
    const std::size_t available = v.size() - header;
    e.bytes = v.substr(0, header);
    if (available >= size) {
        e.payloadKept = true;
        e.payloadReceived = size;
        e.payload = v.substr(header, static_cast<std::size_t>(size));
        consumed = header + static_cast<std::size_t>(size);
        return Step::kDone;
    }
    if (!end) {
        need_ = size - available;
        return Step::kNeedMore;
    }
    // The stream ended inside the payload: the bytes that came may as well
    // be commands that a short payload ran into, so they are read again.
    e.payloadReceived = available;
    e.problem = "the stream ends after " + std::to_string(available) + " of " + std::to_string(size) +
                " payload bytes; those bytes are read again as commands";
    consumed = header;
    return Step::kDone;
}

}  // namespace tavlen::vprint
