/*
 * Reads label data from a file or standard input and hands it out row by row as named UTF-8
 * fields. LineInput cuts the input into lines and has Decoder convert each one, or checks that it
 * is UTF-8 already. On top of it, one reader per format turns lines into rows, with OpenRows
 * choosing the reader. The CSV and TSV readers take column names from the first row, while JSON
 * objects bring their own. A bad row is reported alone and reading can go on after it, whereas
 * kFailed ends the data.
 */
#include "batch/data.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

#if defined(TAVLEN_HAVE_CSV)
#  include <csv.h>
#endif

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <fcntl.h>
#  include <io.h>
#  include <windows.h>
#else
#  include <iconv.h>
#endif

namespace tavlen::batch {

namespace {

std::string Lower(std::string s) {
    // The cast matters: std::tolower is undefined for negative values, which a plain char above
    // 0x7F can have.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A strict check: besides the bit patterns it refuses overlong forms, surrogates and values above
// 0x10FFFF. An empty string passes.
bool IsUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The number of continuation bytes the lead byte announces, or -1 for a byte that cannot
        // start a character.
        const int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        // Refuses a sequence cut off by the end of the text: with 3 bytes in all, a two-byte lead
        // at index 2 gives 2 + 1 >= 3. For a single byte the limit is raised by one, so the test
        // never fires.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size() + (extra == 0 ? 1 : 0)) return false;
        char32_t u = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80) return false;
            u = (u << 6) | (c & 0x3F);
        }
        // The smallest value each length may encode. The bytes C0 AF decode to 0x2F, which is
        // below 0x80, and are refused as overlong.
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (u < kMin[extra] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

}  // namespace

// Judges by the extension alone, in either case, so "LABELS.CSV" counts as CSV. On false `format`
// keeps its value; that is also the result for "-", which has no extension.
bool FormatOfName(const std::string& name, Format& format) {
    const std::string ext = Lower(std::filesystem::u8path(name).extension().string());
    if (ext == ".csv")
        format = Format::kCsv;
    else if (ext == ".tsv" || ext == ".tab")
        format = Format::kTsv;
    else if (ext == ".jsonl" || ext == ".ndjson")
        format = Format::kJsonLines;
    else
        return false;
    return true;
}

// Takes the names that FormatName returns, in either case. The extra spellings known as file
// extensions, such as "tab" and "ndjson", are not accepted here.
bool ParseFormat(const std::string& text, Format& format) {
    const std::string t = Lower(text);
    if (t == "csv")
        format = Format::kCsv;
    else if (t == "tsv")
        format = Format::kTsv;
    else if (t == "jsonl")
        format = Format::kJsonLines;
    else
        return false;
    return true;
}

const char* FormatName(Format format) {
    switch (format) {
        case Format::kCsv: return "csv";
        case Format::kTsv: return "tsv";
        case Format::kJsonLines: return "jsonl";
    }
    return "?";
}

bool HaveCsv() {
#if defined(TAVLEN_HAVE_CSV)
    return true;
#else
    return false;
#endif
}

// ---- Encodings

bool Decoder::Open(const std::string& encoding, std::string& why) {
    const std::string name = Lower(encoding);
    // UTF-8 needs no converter: converts_ stays unset, and LineInput then only checks the lines.
    if (name.empty() || name == "utf-8" || name == "utf8") return true;
    converts_ = true;
    name_ = encoding;
#if defined(_WIN32)
    // The names Windows code pages go by.
    std::string digits;
    for (const char* prefix : {"cp", "windows-", "ibm"}) {
        // Leaves just the number of the code page: "cp1252" and "windows-1252" both become "1252".
        if (name.rfind(prefix, 0) == 0) digits = name.substr(std::strlen(prefix));
    }
    if (name == "latin1" || name == "latin-1") digits = "28591";
    if (name.rfind("iso-8859-", 0) == 0 || name.rfind("iso8859-", 0) == 0) {
        const std::string n = name.substr(name.rfind('-') + 1);
        if (!n.empty() && n.size() <= 2 && std::all_of(n.begin(), n.end(), ::isdigit)) {
            // Windows numbers the ISO 8859 parts from 28591 upwards, so iso-8859-15 becomes 28590
            // + 15 = 28605.
            digits = std::to_string(28590 + std::stoi(n));
        }
    }
    if (name == "ascii" || name == "us-ascii") digits = "20127";
    if (name == "koi8-r") digits = "20866";
    if (name == "shift_jis" || name == "sjis") digits = "932";
    // The limit of five digits keeps std::stoul from throwing on an overlong number.
    if (!digits.empty() && digits.size() <= 5 && std::all_of(digits.begin(), digits.end(), ::isdigit)) {
        codePage_ = static_cast<unsigned>(std::stoul(digits));
    }
    // Page 0 is refused because Windows takes it to mean the system's current default, which would
    // make the result depend on the machine.
    if (codePage_ == 0 || !IsValidCodePage(codePage_)) {
        why = "unknown encoding \"" + encoding + "\" (for example cp1252, cp850, iso-8859-1)";
        return false;
    }
    return true;
#else
    iconv_t cd = iconv_open("UTF-8", encoding.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        why = "unknown encoding \"" + encoding + "\" (for example cp1252, cp850, iso-8859-1; iconv --list names all)";
        return false;
    }
    // Stored only after iconv_open succeeded, so the destructor never closes the -1 that marks a
    // failure.
    handle_ = cd;
    return true;
#endif
}

Decoder::~Decoder() {
#if !defined(_WIN32)
    if (handle_ != nullptr) iconv_close(static_cast<iconv_t>(handle_));
#endif
}

// Converts one line by itself; false means that it holds bytes the encoding does not allow. `out`
// may then hold the part converted so far, so it is not to be used as text.
bool Decoder::Convert(const std::string& in, std::string& out) {
    out.clear();
    if (in.empty()) return true;
#if defined(_WIN32)
    // The first call both counts the characters and, through MB_ERR_INVALID_CHARS, refuses invalid
    // input. The second call sees the same bytes, so it needs no flag.
    const int n =
        MultiByteToWideChar(codePage_, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()), nullptr, 0);
    if (n <= 0) return false;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(codePage_, 0, in.data(), static_cast<int>(in.size()), wide.data(), n);
    const int m = WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(m > 0 ? m : 0));
    if (m > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, out.data(), m, nullptr, nullptr);
    return true;
#else
    iconv_t cd = static_cast<iconv_t>(handle_);
    // Puts the converter back into its initial state, as an earlier line may have stopped in the
    // middle of a sequence.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char chunk[4096];
    while (inLeft > 0) {
        char* outPtr = chunk;
        std::size_t outLeft = sizeof chunk;
        const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(chunk, sizeof chunk - outLeft);
        // E2BIG only says that the chunk is full: its content has been appended, and the loop goes
        // on with the rest. Any other error means invalid or incomplete input.
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) return false;
    }
    char* outPtr = chunk;
    std::size_t outLeft = sizeof chunk;
    // A call without input makes iconv write out what it still holds back; without it the end of
    // the line could be lost in some encodings.
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(chunk, sizeof chunk - outLeft);
    return true;
#endif
}

namespace {

// ---- Lines of the input, converted to UTF-8

class LineInput {
public:
    // The encoding is tried first, so a wrong name is reported before any file is opened.
    bool Open(const std::string& path, const std::string& encoding, std::string& why) {
        if (!decoder_.Open(encoding, why)) return false;
        if (path == "-") {
#if defined(_WIN32)
            // In text mode Windows would change line ends and stop at a Ctrl-Z byte.
            _setmode(_fileno(stdin), _O_BINARY);
#endif
            file_ = stdin;
            return true;
        }
        std::error_code ec;
        const auto p = std::filesystem::u8path(path);
        // Only a regular file has a size to measure progress against. For pipes and standard input
        // size_ stays 0, which Done reports as unknown.
        if (std::filesystem::is_regular_file(p, ec)) size_ = std::filesystem::file_size(p, ec);
        if (ec) size_ = 0;
#if defined(_WIN32)
        file_ = _wfopen(p.wstring().c_str(), L"rb");
#else
        file_ = std::fopen(p.c_str(), "rb");
#endif
        if (file_ == nullptr) {
            why = "cannot open " + path + ": " + std::strerror(errno);
            return false;
        }
        own_ = true;
        return true;
    }
    ~LineInput() {
        // Standard input is not ours to close, so own_ is set only for a file opened here.
        if (own_ && file_ != nullptr) std::fclose(file_);
    }

    // The next line with its line end (the last may have none); false at
    // the end or on a read error (`failed`). `good` is false when the line
    // is not text of the input's encoding.
    bool Next(std::string& line, bool& good) {
        // Gathers the pieces of a line that runs across several buffer fills. Lines are cut at the
        // raw newline byte before conversion, so the encoding has to use that byte for line ends
        // only.
        std::string raw;
        for (;;) {
            if (pos_ < buffer_.size()) {
                const std::size_t nl = buffer_.find('\n', pos_);
                if (nl != std::string::npos) {
                    raw.append(buffer_, pos_, nl + 1 - pos_);
                    pos_ = nl + 1;
                    break;
                }
                raw.append(buffer_, pos_, std::string::npos);
                pos_ = buffer_.size();
            }
            buffer_.resize(1 << 16);
            const std::size_t n = std::fread(buffer_.data(), 1, buffer_.size(), file_);
            buffer_.resize(n);
            pos_ = 0;
            read_ += n;
            if (n == 0) {
                if (std::ferror(file_)) failed_ = true;
                // Data that ends without a newline still yields its last line; the end is reported
                // by the next call.
                if (raw.empty()) return false;
                break;
            }
        }
        ++number_;
        if (decoder_.converts()) {
            good = decoder_.Convert(raw, line);
        } else {
            // A byte order mark is dropped from the first line only. Left in, it would become part
            // of the first column's name, and lookups of that column would fail.
            if (number_ == 1 && raw.rfind("\xEF\xBB\xBF", 0) == 0) raw.erase(0, 3);
            good = IsUtf8(raw);
            line = std::move(raw);
        }
        return true;
    }

    // The next line that `blank` does not skip: kRow with the line, kEnd, or
    // kFailed with the problem.
    template <typename Blank>
    RowSource::Next NextUsed(std::string& line, bool& good, std::string& problem, Blank blank) {
        // Skipped lines count in number_ too, so reported line numbers match what an editor shows.
        do {
            if (!Next(line, good)) {
                if (!failed_) return RowSource::Next::kEnd;
                problem = "the data cannot be read on after line " + std::to_string(number_);
                return RowSource::Next::kFailed;
            }
        } while (blank(line));
        return RowSource::Next::kRow;
    }

    std::uint64_t number() const { return number_; }
    bool failed() const { return failed_; }
    double Done() const {
        // Unknown size: a negative result instead of a fraction.
        if (size_ == 0) return -1;
        // Counts the bytes handed out, not those merely buffered. With 65536 bytes read, 16384 of
        // them used and a size of 131072, the result is 16384 / 131072 = 0.125. The cap at 1
        // covers a file that grows while it is read.
        return std::min(1.0, static_cast<double>(read_ - (buffer_.size() - pos_)) / static_cast<double>(size_));
    }

private:
    Decoder decoder_;
    std::FILE* file_ = nullptr;
    bool own_ = false;
    std::string buffer_;
    std::size_t pos_ = 0;
    std::uint64_t read_ = 0, size_ = 0, number_ = 0;
    bool failed_ = false;
};

// Only line ends count as blank here. A TSV line of nothing but tabs is therefore a row of empty
// fields, not a skipped line.
bool Blank(const std::string& line) { return line.find_first_not_of("\r\n") == std::string::npos; }

std::string Chomp(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

const char* kNotText = "not UTF-8 text (an export in another encoding needs --encoding, for example --encoding cp1252)";

// Rows of named fields: the header row names the columns.
class FieldRows : public RowSource {
public:
    double Done() const override { return input_.Done(); }

protected:
    // Makes the header of the first row's fields.
    bool TakeHeader(std::vector<std::string> fields, std::string& why) {
        std::set<std::string> seen;
        for (const std::string& f : fields) {
            // Rows are keyed by column name, so of two columns with the same name one would be
            // lost without notice.
            if (!seen.insert(f).second) {
                why = "the header row names the column \"" + f + "\" twice";
                return false;
            }
        }
        header_ = std::move(fields);
        return true;
    }

    // Moves the fields into the row under their header names, leaving `fields` used up. A row with
    // fewer fields than the header is accepted: the columns at its end are simply absent from
    // `row`. One with more is a bad row, since the extra fields have no name.
    Next MakeRow(std::vector<std::string>& fields, bool good, Row& row, std::string& problem) {
        row.clear();
        if (!good) {
            problem = kNotText;
            return Next::kBadRow;
        }
        if (fields.size() > header_.size()) {
            problem = "the row has " + std::to_string(fields.size()) + " fields, the header names " +
                      std::to_string(header_.size()) + " columns";
            return Next::kBadRow;
        }
        for (std::size_t i = 0; i < fields.size(); ++i) row.emplace(header_[i], std::move(fields[i]));
        return Next::kRow;
    }

    LineInput input_;
    std::uint64_t rows_ = 0;
};

class TsvRows : public FieldRows {
public:
    bool Open(const std::string& path, const std::string& encoding, std::string& why) {
        if (!input_.Open(path, encoding, why)) return false;
        std::string line;
        bool good = true;
        while (input_.Next(line, good) && Blank(line)) {
        }
        // At the end of the data Next leaves `line` as it was, empty or the last blank line, so
        // this test tells a missing header from a found one.
        if (line.empty() || Blank(line)) {
            why = input_.failed() ? "the data cannot be read" : "the data has no header row";
            return false;
        }
        // A header in the wrong encoding stops the whole run, unlike a bad row, because no later
        // row could be named without it.
        if (!good) {
            why = std::string("the header row is ") + kNotText;
            return false;
        }
        return TakeHeader(Split(Chomp(line)), why);
    }

    Next Read(Row& row, RowInfo& info, std::string& problem) override {
        std::string line;
        bool good = true;
        if (const Next next = input_.NextUsed(line, good, problem, Blank); next != Next::kRow) return next;
        // Rows count from 1 without the header and include bad ones; info.line is the place in the
        // input.
        info.number = ++rows_;
        info.line = input_.number();
        std::vector<std::string> fields = Split(Chomp(line));
        return MakeRow(fields, good, row, problem);
    }

private:
    // TSV has no quoting here, so each tab separates: "a", tab, tab, "b" gives three fields, the
    // middle one empty. A line without tabs gives one field.
    static std::vector<std::string> Split(const std::string& line) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        return fields;
    }
};

#if defined(TAVLEN_HAVE_CSV)
class CsvRows : public FieldRows {
public:
    CsvRows() {
        // CSV_STRICT makes misplaced quotes an error instead of accepting them, and
        // CSV_STRICT_FINI does the same for a quoted field still open at the end. Fill depends on
        // both to report malformed data.
        csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI);
        // Spaces belong to the field (RFC 4180): none are trimmed.
        csv_set_space_func(&parser_, [](unsigned char) { return 0; });
    }
    ~CsvRows() override { csv_free(&parser_); }

    bool Open(const std::string& path, const std::string& encoding, std::string& why) {
        if (!input_.Open(path, encoding, why)) return false;
        std::string problem;
        // The header is the first complete row, which may span several lines when a column name
        // holds a quoted line break.
        if (!Fill(problem) || done_.empty()) {
            why = !problem.empty()  ? problem
                  : input_.failed() ? "the data cannot be read"
                                    : "the data has no header row";
            return false;
        }
        Complete header = std::move(done_.front());
        done_.pop_front();
        if (!header.good) {
            why = std::string("the header row is ") + kNotText;
            return false;
        }
        return TakeHeader(std::move(header.fields), why);
    }

    Next Read(Row& row, RowInfo& info, std::string& problem) override {
        // Rows completed before a failure are handed out first. The problem is kept in failure_,
        // so once the queue is empty each further call fails again without feeding the parser.
        if (done_.empty() && failure_.empty() && !Fill(failure_) && done_.empty()) {
            problem = failure_;
            return Next::kFailed;
        }
        if (done_.empty()) {
            if (failure_.empty()) return Next::kEnd;
            problem = failure_;
            return Next::kFailed;
        }
        Complete c = std::move(done_.front());
        done_.pop_front();
        info.number = ++rows_;
        info.line = c.line;
        return MakeRow(c.fields, c.good, row, problem);
    }

private:
    // A finished row waiting in done_. It carries its own line number and encoding result because
    // the parser may have moved on by the time it is read.
    struct Complete {
        std::vector<std::string> fields;
        std::uint64_t line = 0;
        bool good = true;
    };

    // Feeds lines until a row is complete or the input ends; false with
    // the problem when the CSV is malformed or cannot be read.
    bool Fill(std::string& problem) {
        std::string line;
        bool good = true;
        // One line need not be one row: a quoted field can run over several lines, so feeding goes
        // on until OnRow has queued something.
        while (done_.empty() && !ended_) {
            if (!input_.Next(line, good)) {
                ended_ = true;
                if (input_.failed()) {
                    problem = "the data cannot be read on after line " + std::to_string(input_.number());
                    return false;
                }
                // Ends the parse, which also completes a last row without a line end by calling
                // OnField and OnRow once more. It fails when a quoted field is still open, and the
                // message then names the line where that row began.
                if (csv_fini(&parser_, &OnField, &OnRow, this) != 0) {
                    problem = "line " + std::to_string(start_ != 0 ? start_ : input_.number()) +
                              ": a quoted field is not closed before the data ends";
                    return false;
                }
                break;
            }
            // Remembers where a row starts. Blank lines between rows are passed over, while those
            // inside an open row leave the number alone, as it is set already.
            if (start_ == 0 && !Blank(line)) start_ = input_.number();
            // One badly encoded line spoils the entire row it belongs to, so the mark stays until
            // OnRow resets it.
            if (!good) rowGood_ = false;
            // csv_parse returns how many bytes it took; fewer than given means that it stopped at
            // an error.
            if (csv_parse(&parser_, line.data(), line.size(), &OnField, &OnRow, this) != line.size()) {
                problem = "line " + std::to_string(input_.number()) +
                          ": not CSV as RFC 4180 has it (a quote inside a field that is not quoted, or text after a "
                          "closing quote; a quote in a quoted field is written twice)";
                // After an error the parser cannot be continued, so no more lines are fed to it.
                ended_ = true;
                return false;
            }
        }
        return true;
    }

    static void OnField(void* data, std::size_t size, void* self) {
        auto& me = *static_cast<CsvRows*>(self);
        // The text is copied by its size: the parser's buffer is valid only during the callback
        // and is not terminated.
        me.fields_.emplace_back(static_cast<const char*>(data), size);
    }
    static void OnRow(int, void* self) {
        auto& me = *static_cast<CsvRows*>(self);
        me.done_.push_back(Complete{std::move(me.fields_), me.start_, me.rowGood_});
        // A moved-from vector has no guaranteed content, so it is cleared before the next row's
        // fields arrive.
        me.fields_.clear();
        me.start_ = 0;
        me.rowGood_ = true;
    }

    csv_parser parser_{};
    std::vector<std::string> fields_;
    std::deque<Complete> done_;
    std::uint64_t start_ = 0;
    bool rowGood_ = true;
    bool ended_ = false;
    std::string failure_;
};
#endif

// One JSON object per line, without a header. Objects may differ in their keys, and each row holds
// just the keys its own line gives.
class JsonRows : public RowSource {
public:
    bool Open(const std::string& path, const std::string& encoding, std::string& why) {
        return input_.Open(path, encoding, why);
    }

    Next Read(Row& row, RowInfo& info, std::string& problem) override {
        std::string line;
        bool good = true;
        // Unlike in TSV, spaces and tabs mean nothing here, so a line of them is skipped too.
        const auto blank = [](const std::string& l) { return l.find_first_not_of(" \t\r\n") == std::string::npos; };
        if (const Next next = input_.NextUsed(line, good, problem, blank); next != Next::kRow) return next;
        info.number = ++rows_;
        info.line = input_.number();
        row.clear();
        if (!good) {
            problem = kNotText;
            return Next::kBadRow;
        }
        // With exceptions turned off, a syntax error gives a discarded value, which becomes a bad
        // row instead of ending the run.
        nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.is_object()) {
            problem = j.is_discarded() ? "not a JSON object" : "a JSON object is wanted";
            return Next::kBadRow;
        }
        for (const auto& [key, value] : j.items()) {
            if (value.is_null()) continue;  // as if it were not there
            if (value.is_string()) {
                row.emplace(key, value.get<std::string>());
            } else if (value.is_number() || value.is_boolean()) {
                // Numbers and booleans take their JSON spelling, not the one in the input: 12.50
                // becomes "12.5". Data that needs its digits kept exactly has to come as a string.
                row.emplace(key, value.dump());
            } else {
                problem = "the value of \"" + key + "\" is a list or an object, not a text, number or true/false";
                // Keys handled before this one are already in `row`, so its content is not to be
                // used after kBadRow.
                return Next::kBadRow;
            }
        }
        return Next::kRow;
    }

    double Done() const override { return input_.Done(); }

private:
    LineInput input_;
    std::uint64_t rows_ = 0;
};

}  // namespace

// Returns a reader that is already open, and for CSV and TSV has its header read, or nullptr with
// the reason in `why`. Errors in the header therefore show up here, before the first Read.
std::unique_ptr<RowSource> OpenRows(const std::string& path, Format format, const std::string& encoding,
                                    std::string& why) {
    switch (format) {
        case Format::kCsv: {
#if defined(TAVLEN_HAVE_CSV)
            auto rows = std::make_unique<CsvRows>();
            if (!rows->Open(path, encoding, why)) return nullptr;
            return rows;
#else
            why = "this build of the tool reads no CSV (it is built without libcsv): use TSV or JSON Lines";
            return nullptr;
#endif
        }
        case Format::kTsv: {
            auto rows = std::make_unique<TsvRows>();
            if (!rows->Open(path, encoding, why)) return nullptr;
            return rows;
        }
        case Format::kJsonLines: {
            auto rows = std::make_unique<JsonRows>();
            if (!rows->Open(path, encoding, why)) return nullptr;
            return rows;
        }
    }
    return nullptr;
}

}  // namespace tavlen::batch
