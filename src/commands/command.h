// The frame that every command call shares: connection test, buffer cleared,
// arguments tested, command formatted into the command buffer, transmit.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "transport/connection.h"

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

// The codes of one command call.
struct CallCodes {
    std::int32_t notOpen;
    std::int32_t sendFailed;
    // Returned when the command does not fit the command buffer; 0 means the
    // send-failed code (the command could not go out).
    std::int32_t tooLong = 0;
    // Returned for a positive transmit result by the calls that tell it apart
    // from a failed write; 0 means such a result counts as sent.
    std::int32_t sendPositive = 0;
};

// Runs one command call. `build(CommandText&)` tests the arguments and
// formats the command; it returns 0, or the code with which the call refuses
// its arguments (nothing is sent then).
template <class Build>
std::int32_t RunCommand(const CallCodes& codes, Build&& build) {
    if (!ConnectionIsOpen()) return StoreError(codes.notOpen);
    ConnectionState& s = State();
    // A network close while a port stays open takes the buffer away.
    if (s.commandBuffer == nullptr) return StoreError(codes.notOpen);
    s.commandBuffer[0] = 0;
    s.commandLength = 0;

    CommandText text(s.commandBuffer, kCommandBufferSize);
    if (const std::int32_t refused = build(text); refused != 0) return StoreError(refused);
    if (text.overflowed()) return StoreError(codes.tooLong != 0 ? codes.tooLong : codes.sendFailed);

    s.commandLength = text.size();
    const std::int32_t r = SendCommandBuffer();
    if (r < 0) return StoreError(codes.sendFailed);
    if (r > 0 && codes.sendPositive != 0) return StoreError(codes.sendPositive);
    return 0;
}

// A command call whose command is one format with untested arguments.
template <class... Args>
std::int32_t SendFormatted(const CallCodes& codes, std::string_view format, const Args&... args) {
    return RunCommand(codes, [&](CommandText& t) {
        t.Format(format, args...);
        return 0;
    });
}

// Sends `size` bytes from `data` through the command buffer in consecutive
// pieces of at most kCommandBufferSize bytes, one transmit each; an empty
// piece when size is 0. Returns 0, or the negative transmit result of the
// first piece that failed (the pieces before it stay sent).
std::int32_t SendDataPieces(const void* data, std::uint64_t size);

}  // namespace tavlen
