#include "vprint/reader.h"

#include <algorithm>
#include <cstring>

namespace tavlen::vprint {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A cursor over one command line (its line end removed). Every step
// returns false once the line stops matching, and then nothing further
// matches, so a parser can chain steps and test once at the end.
class Cursor {
public:
    Cursor(std::string_view line, std::vector<Field>& fields) : s_(line), fields_(fields) {}

    bool ok() const { return ok_; }
    bool AtEnd() const { return ok_ && i_ == s_.size(); }
    std::string_view Rest() const { return ok_ ? s_.substr(i_) : std::string_view(); }

    bool Lit(std::string_view lit) {
        if (ok_ && s_.substr(i_, lit.size()) == lit) {
            i_ += lit.size();
            return true;
        }
        return ok_ = false;
    }
    // A decimal number as the library formats one: an optional minus sign
    // and 1 to 10 digits.
    bool Int(bool allowSign = true) {
        if (!ok_) return false;
        std::size_t j = i_;
        if (allowSign && j < s_.size() && s_[j] == '-') ++j;
        const std::size_t digitsFrom = j;
        while (j < s_.size() && IsDigit(s_[j]) && j - digitsFrom < 11) ++j;
        const std::size_t digits = j - digitsFrom;
        if (digits == 0 || digits > 10) return ok_ = false;
        Push(s_.substr(i_, j - i_), false);
        i_ = j;
        return true;
    }
    // Numbers separated by commas.
    bool Ints(int count) {
        for (int k = 0; k < count; ++k) {
            if (k > 0) Lit(",");
            Int();
        }
        return ok_;
    }
    // Exactly one byte, whatever it is.
    bool Byte() {
        if (!ok_ || i_ >= s_.size()) return ok_ = false;
        Push(s_.substr(i_, 1), false);
        ++i_;
        return true;
    }
    // Bare bytes up to the next comma (not taken).
    bool Token() {
        if (!ok_) return false;
        const std::size_t j = s_.find(',', i_);
        if (j == std::string_view::npos || j == i_) return ok_ = false;
        Push(s_.substr(i_, j - i_), false);
        i_ = j;
        return true;
    }
    // The rest of the line as bare text (may be empty).
    bool BareRest() {
        if (!ok_) return false;
        Push(s_.substr(i_), false);
        i_ = s_.size();
        return true;
    }
    // The rest of the line between an opening quote here and a closing
    // `close` at the line's end; text in between is taken as it is, quotes
    // included (the library sends quoted text without escaping).
    bool QuotedRest(std::string_view close = "\"") {
        if (!ok_ || i_ >= s_.size() || s_[i_] != '"') return ok_ = false;
        const std::size_t inner = i_ + 1;
        if (s_.size() < inner + close.size() || s_.substr(s_.size() - close.size()) != close) return ok_ = false;
        Push(s_.substr(inner, s_.size() - close.size() - inner), true);
        i_ = s_.size();
        return true;
    }
    // Bare text closed by one quote at the line's end (the quote is not
    // part of the field).
    bool BareRestClosedByQuote() {
        if (!ok_ || i_ >= s_.size() || s_.back() != '"') return ok_ = false;
        Push(s_.substr(i_, s_.size() - 1 - i_), false);
        i_ = s_.size();
        return true;
    }
    // Text quoted when it is enclosed in quotes, else bare.
    bool TextRest() {
        if (!ok_) return false;
        const std::string_view r = s_.substr(i_);
        if (r.size() >= 2 && r.front() == '"' && r.back() == '"') return QuotedRest();
        return BareRest();
    }

private:
    void Push(std::string_view v, bool quoted) { fields_.push_back(Field{std::string(v), quoted}); }

    std::string_view s_;
    std::vector<Field>& fields_;
    std::size_t i_ = 0;
    bool ok_ = true;
};

// The commands without fields.
constexpr std::string_view kPlainCommands[] = {"N",  "FI", "FE", "EI", "BI", "GI", "JB", "U",
                                               "ZS", "ZN", "FM", "MD", "^@", "^ee", "?"};

// Recognises one command line; false when it is no form the library
// writes. On success `name` and `fields` are set.
bool ParseLine(std::string_view line, std::string& name, std::vector<Field>& fields) {
    for (const std::string_view p : kPlainCommands) {
        if (line == p) {
            name = std::string(p);
            return true;
        }
    }
    if (line.empty()) return false;
    auto is = [&](std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; };
    auto parse = [&](std::string_view n, auto&& body) {
        fields.clear();
        Cursor c(line, fields);
        c.Lit(n);
        body(c);
        if (!c.AtEnd()) {
            fields.clear();
            return false;
        }
        name = std::string(n);
        return true;
    };
    auto ints = [&](std::string_view n, int count) { return parse(n, [&](Cursor& c) { c.Ints(count); }); };
    auto quoted = [&](std::string_view n) { return parse(n, [&](Cursor& c) { c.QuotedRest(); }); };

    switch (line[0]) {
        case 'T':
            return parse("T", [](Cursor& c) {
                c.Ints(3);
                c.Lit(",");
                c.Token();  // font: a number or a letter
                c.Lit(",");
                c.Ints(2);
                c.Lit(",");
                c.Byte();
                c.Lit(",");
                c.TextRest();
            });
        case 'H': return ints("H", 1);
        case 'S': return ints("S", 1);
        case 'q': return ints("q", 1);
        case 'g': return ints("g", 1);
        case 'Q':
            if (parse("Q", [](Cursor& c) { c.Ints(2); })) return true;
            // The mark form: Q<h>,B<gap>+<offset> or Q<h>,B<gap>-<n>.
            return parse("Q", [](Cursor& c) {
                c.Int();
                c.Lit(",");
                c.Lit("B");
                c.Int(false);
                if (c.Rest().substr(0, 1) == "+") c.Lit("+");
                c.Int();
            });
        case 'R':
            if (is("RR")) return ints("RR", 1) || ints("RR", 4);
            if (is("RS")) return ints("RS", 5);
            if (is("RF")) return parse("RF", [](Cursor& c) {
                c.Ints(5);
                c.Lit(",");
                c.QuotedRest();
            });
            if (is("RZ")) return parse("RZ", [](Cursor& c) {
                c.Ints(2);
                c.Lit(",");
                c.QuotedRest();
            });
            return ints("R", 2);
        case 'W':
            if (is("WA")) return ints("WA", 2);
            return ints("W", 2);
        case 'X': return ints("X", 5);
        case 'L':
            if (is("LS")) return ints("LS", 5);
            if (is("LE")) return ints("LE", 4);
            if (is("LO")) return ints("LO", 4);
            if (is("LW")) return ints("LW", 4);
            return false;
        case 'B':
            if (is("BK")) return quoted("BK");
            return parse("B", [](Cursor& c) {
                c.Ints(3);
                c.Lit(",");
                c.Token();  // the barcode type
                c.Lit(",");
                c.Ints(3);
                c.Lit(",");
                c.Byte();
                c.Lit(",");
                c.TextRest();
            });
        case 'b': {
            // Two-dimensional symbols: position, symbol, then its own fields.
            auto letters = [](Cursor& c, std::initializer_list<const char*> ls) {
                for (const char* l : ls) {
                    c.Lit(",");
                    c.Lit(l);
                    c.Int();
                }
            };
            return parse("b", [&](Cursor& c) {
                c.Ints(2);
                c.Lit(",");
                const std::string_view rest = c.Rest();
                if (rest.substr(0, 3) == "DX,") {
                    c.Token();
                    c.Lit(",");
                    c.Ints(2);
                    letters(c, {"o", "m"});
                    c.Lit(",");
                    c.QuotedRest("\"\"");
                } else if (rest.substr(0, 3) == "QR,") {
                    c.Token();
                    c.Lit(",");
                    c.Ints(2);
                    letters(c, {"o", "r", "m", "g", "s"});
                    c.Lit(",");
                    c.QuotedRest("\"\"");
                } else if (rest.substr(0, 3) == "HX,") {
                    c.Token();
                    c.Lit(",");
                    c.Ints(2);
                    letters(c, {"m", "o", "r", "g", "s"});
                    c.Lit(",");
                    c.QuotedRest("\"\"");
                } else if (rest.substr(0, 2) == "P,") {
                    c.Token();
                    c.Lit(",");
                    c.Ints(2);
                    letters(c, {"s", "c", "x", "y", "r", "l", "t", "o"});
                    c.Lit(",");
                    c.QuotedRest();
                } else if (rest.substr(0, 2) == "M,") {
                    c.Token();
                    c.Lit(",");
                    c.Ints(2);
                    c.Lit(",");
                    c.BareRestClosedByQuote();
                } else {
                    c.Lit("\x01unknown symbol");
                }
            });
        }
        case 'E':
            if (is("EK")) return quoted("EK");
            return false;
        case 'I':
            return parse("I", [](Cursor& c) {
                c.Int();
                c.Lit(",");
                c.Byte();
                c.Lit(",");
                c.BareRest();
            });
        case 'C':
            if (is("CF")) return parse("CF", [](Cursor& c) {
                c.Int();
                c.Lit(",");
                c.Byte();
                c.Lit(",");
                c.BareRest();
            });
            if (is("CT")) return ints("CT", 1);
            {
                // C<n>,<w>,<j>,<plain>,"<prompt>": the plain text runs to the
                // first comma and quote.
                const std::size_t split = line.find(",\"");
                if (split == std::string_view::npos) return false;
                fields.clear();
                std::vector<Field> head, tail;
                Cursor h(line.substr(0, split), head);
                h.Lit("C");
                h.Ints(2);
                h.Lit(",");
                h.Byte();
                h.Lit(",");
                h.BareRest();
                Cursor t(line.substr(split + 1), tail);
                t.QuotedRest();
                if (!h.AtEnd() || !t.AtEnd()) return false;
                fields = std::move(head);
                fields.insert(fields.end(), tail.begin(), tail.end());
                name = "C";
                return true;
            }
        case 'V':
            return parse("V", [](Cursor& c) {
                c.Ints(2);
                c.Lit(",");
                c.Byte();
                c.Lit(",");
                c.QuotedRest();
            });
        case 'F':
            if (is("FK")) return quoted("FK");
            if (is("FS")) return quoted("FS");
            if (is("FR")) return quoted("FR");
            return false;
        case 'J':
            if (is("JF")) return ints("JF", 1);
            return false;
        case 'O': return parse("O", [](Cursor& c) { c.Byte(); });
        case '#': return parse("#UM>CP", [](Cursor& c) { c.Int(false); });
        case 'G':
            if (is("GC")) return parse("GC", [](Cursor& c) {
                c.Ints(2);
                c.Lit(",");
                c.QuotedRest();
            });
            if (is("GG")) return parse("GG", [](Cursor& c) {
                c.Ints(2);
                c.Lit(",");
                c.QuotedRest();
            });
            if (is("GK")) return quoted("GK");
            return false;
        default: return false;
    }
}

}  // namespace

std::int64_t Entry::Number(std::size_t index) const {
    if (index >= fields.size()) return 0;
    const std::string& v = fields[index].value;
    std::size_t i = 0;
    const bool negative = !v.empty() && v[0] == '-';
    if (negative) i = 1;
    std::int64_t n = 0;
    for (; i < v.size() && IsDigit(v[i]) && n < (std::int64_t{1} << 40); ++i) n = n * 10 + (v[i] - '0');
    return negative ? -n : n;
}

bool CanStartCommand(unsigned char c) {
    static constexpr std::string_view kFirst = "TNHSQqZRWXLBbEgICFV?JUOM#^G";
    return c != 0 && kFirst.find(static_cast<char>(c)) != std::string_view::npos;
}

namespace {

// Reads 1 to 10 digits at v[j]. 1: matched (value, next set); 0: no
// number there; -1: the bytes ran out inside the number.
int MatchDigits(std::string_view v, std::size_t j, bool allowSign, std::int64_t& value, std::size_t& next) {
    bool negative = false;
    if (allowSign && j < v.size() && v[j] == '-') {
        negative = true;
        ++j;
    }
    const std::size_t from = j;
    std::int64_t n = 0;
    while (j < v.size() && IsDigit(v[j])) {
        if (j - from == 10) return 0;
        n = n * 10 + (v[j] - '0');
        ++j;
    }
    if (j == v.size()) return -1;
    if (j == from) return 0;
    value = negative ? -n : n;
    next = j;
    return 1;
}

// Reads the literal `c` at v[j]: 1, 0 or -1 as above.
int MatchChar(std::string_view v, std::size_t j, char c) {
    if (j >= v.size()) return -1;
    return v[j] == c ? 1 : 0;
}

}  // namespace

StreamReader::StreamReader(Sink sink, ReaderLimits limits) : sink_(std::move(sink)), limits_(limits) {}

void StreamReader::Feed(std::string_view bytes) {
    // In pieces, so that what the reader holds does not depend on how much
    // the caller hands over at once.
    constexpr std::size_t kPiece = 1u << 20;
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), kPiece);
        buf_.append(bytes.data(), n);
        bytes.remove_prefix(n);
        peak_ = std::max(peak_, buf_.size() - pos_);
        Process(false);
        // Drop what has been read.
        if (pos_ == buf_.size()) {
            base_ += pos_;
            buf_.clear();
            pos_ = 0;
        } else if (pos_ >= kPiece) {
            base_ += pos_;
            buf_.erase(0, pos_);
            pos_ = 0;
        }
    }
}

void StreamReader::Finish() {
    Process(true);
    base_ += pos_;
    buf_.clear();
    pos_ = 0;
}

void StreamReader::Emit(Entry& e) { sink_(e); }

void StreamReader::Process(bool end) {
    for (;;) {
        if (skipping_) {
            const std::uint64_t n = std::min<std::uint64_t>(buf_.size() - pos_, skipLeft_);
            pos_ += static_cast<std::size_t>(n);
            skipLeft_ -= n;
            pending_.payloadReceived += n;
            pending_.size += n;
            if (skipLeft_ != 0 && !end) return;
            skipping_ = false;
            if (skipLeft_ != 0) {
                pending_.problem = "the stream ends after " + std::to_string(pending_.payloadReceived) + " of " +
                                   std::to_string(pending_.payloadDeclared) + " payload bytes";
            }
            pending_.bytes = pendingHeader_;
            Emit(pending_);
            pending_ = Entry();
            continue;
        }
        if (pos_ >= buf_.size()) return;
        Entry e;
        e.offset = base_ + pos_;
        std::size_t consumed = 0;
        const std::string_view v(buf_.data() + pos_, buf_.size() - pos_);
        if (ParseOne(v, end, e, consumed) == Step::kNeedMore) return;
        pos_ += consumed;
        if (skipping_) continue;  // the entry goes out once its payload has passed
        e.size = consumed;
        Emit(e);
    }
}

StreamReader::Step StreamReader::ParseOne(std::string_view v, bool end, Entry& e, std::size_t& consumed) {
    if (v.size() >= 3 && v.substr(0, 3) == "GD\"") return ParseGd(v, end, e, consumed);
    if (v.size() >= 3 && v.substr(0, 3) == "GM\"") return ParseGm(v, end, e, consumed);
    if (v.size() >= 2 && v.substr(0, 2) == "GW") return ParseGw(v, end, e, consumed);
    if (v[0] == 'Z') {
        // Z and one byte, whatever it is (even a line end), then CR LF.
        if (v.size() < 4 && !end) return Step::kNeedMore;
        if (v.size() >= 4 && v[2] == '\r' && v[3] == '\n') {
            e.bytes = v.substr(0, 2);
            if (v[1] == 'S' || v[1] == 'N') {
                e.name = v.substr(0, 2);  // the same bytes as the flash commands
            } else {
                e.name = "Z";
                e.fields.push_back(Field{std::string(v.substr(1, 1)), false});
            }
            consumed = 4;
            return Step::kDone;
        }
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
    if (ParseLine(line, e.name, e.fields)) {
        e.bytes = line;
        return Step::kDone;
    }
    e.kind = Entry::Kind::kUnknown;
    e.name.clear();
    e.fields.clear();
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
        int m = MatchDigits(v, q + 1, false, rowBytes, j);
        if (m == 1) m = MatchChar(v, j, ',');
        if (m == 1) m = MatchDigits(v, j + 1, false, rows, k);
        if (m == 1) m = MatchChar(v, k, ',');
        if (m == -1 && !end) return Step::kNeedMore;
        if (m != 1) continue;
        e.name = "GD";
        e.fields.push_back(Field{std::string(v.substr(3, q - 3)), true});
        e.fields.push_back(Field{std::to_string(rowBytes), false});
        e.fields.push_back(Field{std::to_string(rows), false});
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
    std::int64_t x = 0, y = 0, rowBytes = 0, unused = 0;
    std::size_t j = 0, k = 0, l = 0;
    int m = MatchDigits(v, 2, true, x, j);
    if (m == 1) m = MatchChar(v, j, ',');
    if (m == 1) m = MatchDigits(v, j + 1, true, y, k);
    if (m == 1) m = MatchChar(v, k, ',');
    if (m == 1) m = MatchDigits(v, k + 1, false, rowBytes, l);
    if (m == 1) m = MatchChar(v, l, ',');
    if (m == -1 && !end) return Step::kNeedMore;
    (void)unused;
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
                return Step::kNeedMore;
            } else if (endAt == v.size()) {
                found = digits;
            }
        }
        if (found != 0) chosen = found;
    }
    e.name = "GW";
    e.fields.push_back(Field{std::to_string(x), false});
    e.fields.push_back(Field{std::to_string(y), false});
    e.fields.push_back(Field{std::to_string(rowBytes), false});
    const std::uint64_t rows = rowsOf(chosen);
    e.fields.push_back(Field{std::to_string(rows), false});
    return TakePayload(v, end, from + chosen, rb * rows, e, consumed);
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
    std::int64_t size = 0;
    std::size_t after = 0;
    const std::string withEnd = std::string(line.substr(q == std::string_view::npos ? 0 : q + 1)) + "\n";
    if (q == std::string_view::npos || q < 3 || MatchDigits(withEnd, 0, false, size, after) != 1 ||
        after != withEnd.size() - 1) {
        return ParseLineCommand(v, end, e, consumed);
    }
    e.name = "GM";
    e.fields.push_back(Field{std::string(line.substr(3, q - 3)), true});
    e.fields.push_back(Field{std::to_string(size), false});
    return TakePayload(v, end, n + 1, static_cast<std::uint64_t>(size), e, consumed);
}

StreamReader::Step StreamReader::TakePayload(std::string_view v, bool end, std::size_t header, std::uint64_t size,
                                             Entry& e, std::size_t& consumed) {
    e.hasPayload = true;
    e.payloadDeclared = size;
    if (size > limits_.maxKeptPayload) {
        // Counted through, not kept: the entry goes out when it has passed.
        pendingHeader_.assign(v.data(), header);
        pending_ = std::move(e);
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
    if (!end) return Step::kNeedMore;
    // The stream ended inside the payload: the bytes that came may as well
    // be commands that a short payload ran into, so they are read again.
    e.payloadReceived = available;
    e.problem = "the stream ends after " + std::to_string(available) + " of " + std::to_string(size) +
                " payload bytes; those bytes are read again as commands";
    consumed = header;
    return Step::kDone;
}

}  // namespace tavlen::vprint
