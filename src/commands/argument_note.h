// What LBL_GetLastErrorDetail says about the argument a call refused, or the
// file it could not read: the argument's name and the rule it broke, in
// UTF-8 ("font: 99 is not a font (1 to 5, A to Z, a)", "path: 'logo.png'"),
// kept with the stored code as its subject. The codes stay as they are; the
// note only says which argument and why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "transport/failure.h"

namespace tavlen {

class ArgumentNote {
public:
    // Starts the note with "<argument>: ".
    explicit ArgumentNote(std::string_view argument);

    // Appends text, a decimal number, or a text argument in single quotes
    // (UTF-8; at most kQuotedUnits of its UTF-16 units, then "...").
    ArgumentNote& Text(std::string_view text);
    ArgumentNote& Number(std::int64_t n);
    ArgumentNote& Quoted(const char16_t* text);
    // The text argument in single quotes as above, or "null" for a null one.
    ArgumentNote& QuotedOrNull(const char16_t* text);

    std::string_view view() const { return {text_, size_}; }

    static constexpr std::size_t kQuotedUnits = 64;

private:
    char text_[kFailureSubjectBytes] = {};
    std::size_t size_ = 0;
};

// Stores `code` as the call's failure with the note as its subject and, where
// a system call failed, the system's error. Returns code.
std::int32_t StoreNoted(std::int32_t code, const ArgumentNote& note, std::int32_t systemError = 0);

// The quoted form of a path for a note: "path: '<path>'".
ArgumentNote PathNote(const char16_t* path);

}  // namespace tavlen
