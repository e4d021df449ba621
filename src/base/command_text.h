// The command text writer: commands formatted into a bounded buffer. Pure and
// platform-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace tavlen {

// Bounded writer over the command buffer. Formatting fails, and nothing
// further is appended, once the text and a terminating NUL would no longer
// fit; a command is never cut short.
class CommandText {
public:
    struct Arg {
        enum class Kind : std::uint8_t { kNumber, kText };
        Kind kind;
        std::int64_t number;
        std::string_view text;

        template <class T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, int> = 0>
        Arg(T v) : kind(Kind::kNumber), number(static_cast<std::int64_t>(v)), text() {}
        Arg(const char* s) : kind(Kind::kText), number(0), text(s) {}
        Arg(std::string_view s) : kind(Kind::kText), number(0), text(s) {}
    };

    CommandText(std::uint8_t* buffer, std::uint32_t capacity) : buf_(buffer), cap_(capacity) {}

    // Appends text made from a format in the printf style of the command
    // language: %d a signed decimal number, %03d at least three digits with
    // leading zeros, %c one byte (the low 8 bits of the number), %s a byte
    // string, %% a percent sign. Returns false when the result does not fit
    // or the format does not match its arguments.
    template <class... Args>
    bool Format(std::string_view format, const Args&... args) {
        const Arg list[] = {Arg(args)..., Arg(0)};
        return FormatArgs(format, list, sizeof...(Args));
    }

    // Appends raw bytes.
    bool Append(const void* bytes, std::size_t count);
    bool Append(std::string_view bytes) { return Append(bytes.data(), bytes.size()); }

    std::uint32_t size() const { return size_; }
    bool overflowed() const { return overflowed_; }

private:
    bool FormatArgs(std::string_view format, const Arg* args, std::size_t count);
    bool Put(char c);

    std::uint8_t* buf_;
    std::uint32_t cap_;
    std::uint32_t size_ = 0;
    bool overflowed_ = false;
};

}  // namespace tavlen
