/*
 * Matches one command line against the table rows that share its first byte, and cuts it into
 * fields. MatchLine strips a row's name and gives the rest to a fresh Matcher, whose Run walks the
 * row's step letters from left to right. The steps share one cursor and push their fields in line
 * order. Nothing backtracks inside a row: a failed step drops the whole row and the next one
 * starts with cleared fields, so table order decides which shape wins.
 */
#include "shapes.h"

namespace tavlen::vprint::shapes {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Walks one shape's steps over the rest of a line. Every step fails once
// the line stops matching.
class Matcher {
public:
    Matcher(std::string_view s, Fields& fields) : s_(s), fields_(fields) {}

    bool Run(std::string_view steps) {
        for (std::size_t k = 0; k < steps.size(); ++k) {
            const char step = steps[k];
            bool ok = false;
            switch (step) {
                case ',': ok = Lit(','); break;
                case 'n':
                    // A run of numbers between commas, the commonest layout,
                    // is read in one go.
                    ok = Number(true, false);
                    // For "n,n,n,w" k goes 0, 2, 4 and stops on the last n, so the shared comma
                    // check below takes the comma before w.
                    while (ok && k + 2 < steps.size() && steps[k + 1] == ',' && steps[k + 2] == 'n') {
                        ok = Lit(',') && Number(true, false);
                        k += 2;
                    }
                    break;
                case 'u': ok = Number(false, false); break;
                case 's': ok = Number(true, true); break;
                case 'w': ok = Word(); break;
                case 'c': ok = Byte(); break;
                case 'r': ok = Rest(); break;
                case 't': ok = TextRest(); break;
                case 'q': ok = QuotedRest(1); break;
                case 'Q': ok = QuotedRest(2); break;
                case 'e': ok = RestClosedByQuote(); break;
                case 'p': ok = UpToCommaQuote(); break;
                case '\'':
                    // With 'Bus against B24+3 this takes B and leaves k on that letter. The next
                    // steps then push 24 with a letter count of 1 and +3 with a count of 0.
                    ok = k + 1 < steps.size() && Lit(steps[k + 1]);
                    ++k;
                    ++letters_;
                    break;
                case '=': {
                    std::size_t to = steps.find(',', k);
                    if (to == std::string_view::npos) to = steps.size();
                    ok = LiteralWord(steps.substr(k + 1, to - k - 1));
                    // k ends on the word's last letter, so the comma check below still runs. That
                    // comma is what keeps =P from accepting a longer word that starts with P.
                    k = to - 1;
                    break;
                }
                default: return false;
            }
            if (!ok) return false;
            // The comma after a field is taken in the same step.
            if (k + 1 < steps.size() && steps[k + 1] == ',') {
                if (!Lit(',')) return false;
                ++k;
            }
        }
        // Leftover bytes fail the shape. RR1,2,3,4 gets through the one-number RR row but stops
        // here with ,2,3,4 unread, so the four-number row is tried next.
        return i_ == s_.size();
    }

private:
    bool Lit(char c) {
        if (i_ >= s_.size() || s_[i_] != c) return false;
        ++i_;
        return true;
    }
    // A field from `from` to the cursor; the letters before `from` that
    // the shape named go with it.
    bool Push(std::size_t from, std::size_t to, bool quoted) {
        Field f;
        f.value = s_.substr(from, to - from);
        f.quoted = quoted;
        f.letters = letters_;
        // The count belongs to one field only.
        letters_ = 0;
        return fields_.push(f);
    }
    // The sign stays in the pushed value but is not counted as a digit. No range is checked beyond
    // the length, so 9999999999 passes.
    bool Number(bool minus, bool plus) {
        const std::size_t from = i_;
        std::size_t j = i_;
        if (j < s_.size() && ((minus && s_[j] == '-') || (plus && s_[j] == '+'))) ++j;
        const std::size_t digitsFrom = j;
        while (j < s_.size() && IsDigit(s_[j]) && j - digitsFrom <= 10) ++j;
        // The loop reads up to 11 digits, one more than allowed, so a longer number is refused
        // here and not cut to its first 10.
        const std::size_t digits = j - digitsFrom;
        if (digits == 0 || digits > 10) return false;
        i_ = j;
        return Push(from, j, false);
    }
    // The comma is required but left for Run to take, so a word that ends the line fails.
    bool Word() {
        const std::size_t j = s_.find(',', i_);
        if (j == std::string_view::npos || j == i_) return false;
        const std::size_t from = i_;
        i_ = j;
        return Push(from, j, false);
    }
    bool LiteralWord(std::string_view w) {
        if (s_.substr(i_, w.size()) != w) return false;
        const std::size_t from = i_;
        i_ += w.size();
        return Push(from, i_, false);
    }
    bool Byte() {
        if (i_ >= s_.size()) return false;
        ++i_;
        return Push(i_ - 1, i_, false);
    }
    bool Rest() {
        const std::size_t from = i_;
        i_ = s_.size();
        return Push(from, i_, false);
    }
    bool TextRest() {
        const std::string_view r = s_.substr(i_);
        // The size test keeps a lone quote from counting as both the opening and the closing one;
        // it goes out as bare text.
        if (r.size() >= 2 && r.front() == '"' && r.back() == '"') return QuotedRest(1);
        return Rest();
    }
    // A quote here, `closing` quotes at the line's end, text between.
    bool QuotedRest(std::size_t closing) {
        if (i_ >= s_.size() || s_[i_] != '"') return false;
        const std::size_t inner = i_ + 1;
        // Keeps the opening quote from being counted again as a closing one: with closing 2, """
        // is empty text and "" fails.
        if (s_.size() < inner + closing) return false;
        for (std::size_t k = 0; k < closing; ++k) {
            if (s_[s_.size() - 1 - k] != '"') return false;
        }
        i_ = s_.size();
        return Push(inner, s_.size() - closing, true);
    }
    // A lone quote gives an empty field.
    bool RestClosedByQuote() {
        if (i_ >= s_.size() || s_.back() != '"') return false;
        const std::size_t from = i_;
        i_ = s_.size();
        return Push(from, s_.size() - 1, false);
    }
    bool UpToCommaQuote() {
        // A comma without a quote after it stays in the text: ab,c,"x" gives ab,c here.
        const std::size_t j = s_.find(",\"", i_);
        if (j == std::string_view::npos) return false;
        const std::size_t from = i_;
        i_ = j;
        return Push(from, j, false);
    }

    std::string_view s_;
    Fields& fields_;
    std::size_t i_ = 0;
    std::uint8_t letters_ = 0;
};

}  // namespace

const Shape* MatchLine(std::string_view line, Fields& fields) {
    if (line.empty()) return nullptr;
    for (const Shape& shape : ShapesFor(static_cast<unsigned char>(line[0]))) {
        // A short name also fits lines of longer commands: W fits WA1,2, but its first number step
        // then fails on the A.
        if (shape.form != Form::kLine || line.substr(0, shape.name.size()) != shape.name) continue;
        // A row that failed midway may have pushed fields already.
        fields.clear();
        Matcher m(line.substr(shape.name.size()), fields);
        if (m.Run(shape.fields)) return &shape;
    }
    fields.clear();
    return nullptr;
}

}  // namespace tavlen::vprint::shapes
