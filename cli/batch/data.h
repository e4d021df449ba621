// The data of `tavlen batch`: rows from CSV (RFC 4180, read with libcsv),
// TSV or JSON Lines, from a file or standard input, in UTF-8 or converted
// from a legacy encoding. Rows are numbered from 1 (a header row is not
// counted); each carries the line of the file where it begins.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "batch/template.h"

namespace tavlen::batch {

enum class Format : std::uint8_t { kCsv, kTsv, kJsonLines };

// The format a file name's extension names (.csv, .tsv, .jsonl); false
// when it names none.
bool FormatOfName(const std::string& name, Format& format);
bool ParseFormat(const std::string& text, Format& format);
const char* FormatName(Format format);

// Whether this build reads CSV (libcsv is there).
bool HaveCsv();

// Converts text of a legacy encoding to UTF-8.
class Decoder {
public:
    // False with the reason when the encoding is unknown. "utf-8" (or an
    // empty name) keeps the bytes as they are.
    bool Open(const std::string& encoding, std::string& why);
    ~Decoder();
    bool converts() const { return converts_; }
    // The bytes as UTF-8; false when they are not text of the encoding.
    bool Convert(const std::string& in, std::string& out);

private:
    bool converts_ = false;
    std::string name_;
    unsigned codePage_ = 0;
    void* handle_ = nullptr;
};

struct RowInfo {
    std::uint64_t number = 0;  // the row, from 1
    std::uint64_t line = 0;    // the line where it begins, from 1
};

class RowSource {
public:
    enum class Next : std::uint8_t {
        kRow,     // a row
        kBadRow,  // a row that cannot be used: `problem` says why
        kEnd,     // no more rows
        kFailed,  // the data cannot be read on: `problem` says why
    };
    virtual ~RowSource() = default;
    virtual Next Read(Row& row, RowInfo& info, std::string& problem) = 0;
    // The columns of the header row (CSV and TSV), empty for JSON Lines.
    const std::vector<std::string>& header() const { return header_; }
    // How much of the input has been read, 0 to 1; negative when unknown.
    virtual double Done() const = 0;

protected:
    std::vector<std::string> header_;
};

// Opens `path` ("-": standard input). Reads the header row of CSV and TSV
// at once; null with the reason when the input cannot be opened or its
// header is not usable.
std::unique_ptr<RowSource> OpenRows(const std::string& path, Format format, const std::string& encoding,
                                    std::string& why);

}  // namespace tavlen::batch
