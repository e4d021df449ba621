// Text arguments: UTF-16 from the caller, OEM code page bytes in commands
// and in the network address.
#pragma once

#include <cstddef>
#include <string_view>

#include "tavlen.h"

namespace tavlen {

// Characters of a text that the code page lacks, which the conversion sent
// as '?' (the code page's default character).
struct TextLoss {
    std::size_t count = 0;      // characters sent as '?'
    std::size_t firstUnit = 0;  // where the first of them starts, in UTF-16 units
    char32_t first = 0;         // that character (an unpaired surrogate as itself); 0: not located
    unsigned codePage = 0;      // the code page TAVLEN_OEMCP names; 0: the process's own
};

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
    // argument or allocation code). With `loss`, says which characters went
    // out as '?': counted from the '?' of the result that the text did not
    // hold, the first of them located among the first kLocatedUnits units.
    bool Convert(const tavlen_char16* text, TextLoss* loss = nullptr);

    static constexpr std::size_t kLocatedUnits = 4096;

    std::string_view view() const { return {data_, size_}; }
    std::size_t size() const { return size_; }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace tavlen
