#include "transport/argument_note.h"
#include "base/utf.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "transport/connection.h"

namespace tavlen {

ArgumentNote::ArgumentNote(std::string_view argument) { Text(argument).Text(": "); }

ArgumentNote& ArgumentNote::Text(std::string_view text) {
    // Room is kept for the terminator; a cut never splits a character.
    std::size_t n = std::min(text.size(), sizeof text_ - 1 - size_);
    if (n < text.size()) {
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(text_ + size_, text.data(), n);
    size_ += n;
    text_[size_] = '\0';
    return *this;
}

ArgumentNote& ArgumentNote::Number(std::int64_t n) {
    char digits[24];
    std::size_t d = 0;
    // Negated as unsigned, so that the smallest number has its digits too.
    std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    do {
        digits[d++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (n < 0) digits[d++] = '-';
    std::reverse(digits, digits + d);
    return Text(std::string_view(digits, d));
}

ArgumentNote& ArgumentNote::Quoted(const char16_t* text) {
    char16_t head[kQuotedUnits + 2] = {};
    std::size_t n = 0;
    while (text != nullptr && text[n] != 0 && n < kQuotedUnits) {
        head[n] = text[n];
        ++n;
    }
    const bool cut = text != nullptr && text[n] != 0;
    // A pair cut in two would show as U+FFFD: its first half goes too.
    if (cut && n > 0 && head[n - 1] >= 0xD800 && head[n - 1] <= 0xDBFF) head[--n] = 0;
    char utf8[kQuotedUnits * 3 + 1];
    utf::ToUtf8(head, utf8, sizeof utf8);
    Text("'").Text(utf8).Text("'");
    if (cut) Text("...");
    return *this;
}

ArgumentNote& ArgumentNote::QuotedOrNull(const char16_t* text) { return text == nullptr ? Text("null") : Quoted(text); }

std::int32_t StoreNoted(std::int32_t code, const ArgumentNote& note, std::int32_t systemError) {
    FailureFacts facts;
    facts.subject = note.view();
    facts.systemError = systemError;
    return StoreFailure(code, facts);
}

std::int32_t Refusal::Store() const { return note_ ? StoreNoted(code_, *note_) : StoreError(code_); }

ArgumentNote NullNote(const char* argument) { return ArgumentNote(argument).Text("null"); }

ArgumentNote RangeNote(const char* argument, std::int64_t value, std::int64_t low, std::int64_t high) {
    return ArgumentNote(argument).Number(value).Text(" is not ").Number(low).Text(" to ").Number(high);
}

ArgumentNote LengthNote(const char* argument, std::size_t bytes, std::size_t most) {
    return ArgumentNote(argument)
        .Number(static_cast<std::int64_t>(bytes))
        .Text(" bytes in the code page, above ")
        .Number(static_cast<std::int64_t>(most));
}

ArgumentNote BreakNote(const char* argument, const tavlen_char16* text, bool quote) {
    ArgumentNote note(argument);
    for (std::size_t i = 0; text != nullptr && text[i] != 0; ++i) {
        const auto c = static_cast<char16_t>(text[i]);
        if (c != u'\r' && c != u'\n' && !(quote && c == u'"')) continue;
        note.Text(c == u'\r' ? "holds a carriage return" : c == u'\n' ? "holds a line feed" : "holds a quote");
        return note.Text(" at unit ").Number(static_cast<std::int64_t>(i));
    }
    // The converted text holds one that the UTF-16 does not show as itself.
    return note.Text(quote ? "holds a quote, CR or LF" : "holds a CR or LF");
}

ArgumentNote CharacterNote(const char* argument, tavlen_char16 value, const char* allowed) {
    const char16_t unit[2] = {static_cast<char16_t>(value), 0};
    ArgumentNote note(argument);
    if (unit[0] >= 0x20 && (unit[0] < 0xD800 || unit[0] > 0xDFFF)) {
        note.Quoted(unit);
    } else {
        note.Text("U+");
        static constexpr char kHex[] = "0123456789ABCDEF";
        const char digits[4] = {kHex[unit[0] >> 12], kHex[(unit[0] >> 8) & 15], kHex[(unit[0] >> 4) & 15],
                                kHex[unit[0] & 15]};
        note.Text(std::string_view(digits, 4));
    }
    return note.Text(" is not ").Text(allowed);
}

namespace {

// "'é' (U+00E9) at unit 3": the lost character and where it is.
void NameLoss(ArgumentNote& note, const TextLoss& loss) {
    if (loss.first == 0) return;
    char16_t units[3] = {};
    if (loss.first >= 0x10000) {
        units[0] = static_cast<char16_t>(0xD800 + ((loss.first - 0x10000) >> 10));
        units[1] = static_cast<char16_t>(0xDC00 + ((loss.first - 0x10000) & 0x3FF));
    } else {
        units[0] = static_cast<char16_t>(loss.first);
    }
    if (loss.first >= 0xD800 && loss.first <= 0xDFFF) {
        note.Text("an unpaired surrogate");
    } else {
        note.Quoted(units);
    }
    note.Text(" at unit ").Number(static_cast<std::int64_t>(loss.firstUnit));
}

void NameCodePage(ArgumentNote& note, const TextLoss& loss) {
    if (loss.codePage != 0) {
        note.Text("code page ").Number(loss.codePage);
    } else {
        note.Text("the OEM code page");
    }
}

bool StrictText() {
    char value[8];
    return platform::EnvironmentValue("TAVLEN_STRICT_TEXT", value, sizeof value) && std::string_view(value) == "1";
}

}  // namespace

Refusal ConvertArgument(const char* argument, const tavlen_char16* text, OemText& out, const TextCodes& codes) {
    if (text == nullptr) return {codes.null, NullNote(argument)};
    TextLoss loss;
    if (!out.Convert(text, &loss)) return codes.noMemory;
    if (loss.count == 0) return 0;
    ArgumentNote note(argument);
    if (StrictText()) {
        if (loss.first != 0) {
            NameLoss(note, loss);
            note.Text(" is not in ");
        } else {
            note.Number(static_cast<std::int64_t>(loss.count)).Text(" characters are not in ");
        }
        NameCodePage(note, loss);
        return {codes.refused, note.Text(" (TAVLEN_STRICT_TEXT=1)")};
    }
    note.Number(static_cast<std::int64_t>(loss.count))
        .Text(loss.count == 1 ? " character not in " : " characters not in ");
    NameCodePage(note, loss);
    note.Text(" sent as '?'");
    if (loss.first != 0) {
        note.Text(loss.count == 1 ? ": " : ", the first ");
        NameLoss(note, loss);
    }
    NoteSuccess(note.view());
    return 0;
}

Refusal CheckLineText(const char* argument, const tavlen_char16* text, std::string_view bytes, std::size_t most,
                      std::int32_t refused, bool name) {
    if (bytes.find_first_of(name ? "\"\r\n" : "\r\n") != std::string_view::npos) {
        return {refused, BreakNote(argument, text, name)};
    }
    if (bytes.size() > most) return {refused, LengthNote(argument, bytes.size(), most)};
    return 0;
}

std::int32_t StoreKeepingStepReason(std::int32_t code) {
    const FailureReason& step = StoredFailureReason();
    if (!step.present || step.code != State().lastError) return StoreError(code);
    char subject[kFailureSubjectBytes];
    FailureFacts facts;
    facts.subject = std::string_view(subject, utf::CopyUtf8(step.subject, subject, sizeof subject));
    facts.systemError = step.systemError;
    facts.ownReason = step.ownReason;
    return StoreFailure(code, facts);
}

ArgumentNote PathNote(const char16_t* path) {
    ArgumentNote note("path");
    // A path is named whole (as far as the note holds), not cut at 64 units.
    char utf8[kFailureSubjectBytes];
    utf::ToUtf8(path, utf8, sizeof utf8);
    note.Text("'").Text(utf8).Text("'");
    return note;
}

}  // namespace tavlen
