// Text arguments: UTF-16 from the caller, OEM code page bytes in commands
// and in the network address.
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

}  // namespace tavlen
