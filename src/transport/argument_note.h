// What LBL_GetLastErrorDetail says about the argument a call refused, or the
// file it could not read: the argument's name and the rule it broke, in
// UTF-8 ("font: 99 is not a font (1 to 5, A to Z, a)", "path: 'logo.png'"),
// kept with the stored code as its subject. The codes stay as they are; the
// note only says which argument and why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "tavlen.h"
#include "transport/failure.h"
#include "transport/oem_text.h"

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

// Stores `code` for a call that failed in a step of its own (another call it
// made), keeping what that step's stored code said about its argument, file
// or system reason.
std::int32_t StoreKeepingStepReason(std::int32_t code);

// The quoted form of a path for a note: "path: '<path>'".
ArgumentNote PathNote(const char16_t* path);

// What a call's test of its arguments gives back: 0 (taken), or the code it
// refuses them with and, where it says which argument and why, the note.
class Refusal {
public:
    Refusal(std::int32_t code = 0) : code_(code) {}  // NOLINT: a bare code refuses without a note
    Refusal(std::int32_t code, const ArgumentNote& note) : code_(code), note_(note) {}
    std::int32_t code() const { return code_; }
    explicit operator bool() const { return code_ != 0; }
    // Stores the code, with the note where there is one; returns the code.
    std::int32_t Store() const;

private:
    std::int32_t code_;
    std::optional<ArgumentNote> note_;
};

// Notes of the common rules, each "<argument>: <what broke it>".
ArgumentNote NullNote(const char* argument);  // "null"
ArgumentNote RangeNote(const char* argument, std::int64_t value, std::int64_t low, std::int64_t high);
ArgumentNote LengthNote(const char* argument, std::size_t bytes, std::size_t most);  // bytes in the code page
// The first CR, LF or, with `quote`, '"' of a text argument, by its unit.
ArgumentNote BreakNote(const char* argument, const tavlen_char16* text, bool quote);
// A 16-bit character argument that is none of `allowed` ("N or R").
ArgumentNote CharacterNote(const char* argument, tavlen_char16 value, const char* allowed);

// The codes a call gives a text argument: null, refused (too long, a line
// break, or under TAVLEN_STRICT_TEXT=1 a character the code page lacks), and
// no memory for its conversion.
struct TextCodes {
    std::int32_t null;
    std::int32_t refused;
    std::int32_t noMemory;
};

// Converts the text argument `argument` into `out`. With characters the code
// page lacks, which go out as '?': a remark of the call (NoteSuccess) that
// says which, or with TAVLEN_STRICT_TEXT=1 a refusal with `codes.refused`.
Refusal ConvertArgument(const char* argument, const tavlen_char16* text, OemText& out, const TextCodes& codes);

// The tests of a text in a quoted field or on a command line, after
// ConvertArgument: no CR or LF (no quote either for a stored name's field)
// and at most `most` bytes; 0 or the refusal with `refused`.
Refusal CheckLineText(const char* argument, const tavlen_char16* text, std::string_view converted, std::size_t most,
                      std::int32_t refused, bool name = false);

}  // namespace tavlen
