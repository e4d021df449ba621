// Text arguments: UTF-16 from the caller, OEM code page bytes in commands.
#pragma once

#include <cstddef>
#include <string_view>

#include "tavlen.h"

namespace tavlen {

// One text argument converted in full to the OEM code page, held in a heap
// buffer of the converted size plus one byte that the destructor releases.
class OemText {
public:
    OemText() = default;
    OemText(const OemText&) = delete;
    OemText& operator=(const OemText&) = delete;
    ~OemText();

    // Converts the NUL-terminated `text`. Returns false when `text` is null
    // or the memory for the result cannot be had (the caller reports its own
    // argument or allocation code).
    bool Convert(const tavlen_char16* text);

    std::string_view view() const { return {data_, size_}; }
    std::size_t size() const { return size_; }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

// One finished command line: a text argument in the OEM code page between
// quote characters ("text" CR LF) or bare (text CR LF), at most 99 bytes.
class LineBuffer {
public:
    static constexpr std::size_t kCapacity = 100;  // the line and its NUL

    std::string_view view() const { return {bytes_, size_}; }

private:
    friend bool MakeLine(const tavlen_char16*, bool, LineBuffer&);
    char bytes_[kCapacity] = {};
    std::size_t size_ = 0;
};

// Converts `text` and makes it the line "text" CR LF (MakeQuotedLine) or
// text CR LF (MakePlainLine). A quote inside the text is written as it is.
// Returns false, leaving the line empty, when `text` is null, when no memory
// for the conversion can be had, or when the converted text is longer than
// the line holds (95 bytes quoted, 97 plain): text is never cut short. The
// callers refuse all three with their argument code.
bool MakeQuotedLine(const tavlen_char16* text, LineBuffer& line);
bool MakePlainLine(const tavlen_char16* text, LineBuffer& line);

}  // namespace tavlen
