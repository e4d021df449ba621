// The frame that every exported command call shares: the call's name for
// the stored code, connection test, buffer cleared, arguments tested,
// command formatted into the command buffer, transmit. A call is then its
// codes, its argument rules and its format or payload.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/codes.h"
#include "base/command_text.h"
#include "transport/argument_note.h"
#include "transport/connection.h"

namespace tavlen {

// The codes of one command call, read from the table of codes.
struct CallCodes {
    const char* call;
    std::int32_t notOpen;
    std::int32_t sendFailed;
    // Returned when the command does not fit the command buffer.
    std::int32_t tooLong;
    // Returned for a positive transmit result by the calls that tell it apart
    // from a failed write; 0 means such a result counts as sent.
    std::int32_t sendPositive;

    // The call's code of `role`; a role the call lacks does not compile.
    consteval std::int32_t Code(codes::Role role) const { return codes::Of(call, role); }
};

// The frame codes of `call`: its not-open and send-failed codes, the code of
// `tooLong` for a command that does not fit (the send-failed code unless the
// call names another), and its positive-result code where it has one.
consteval CallCodes CodesOf(std::string_view call, codes::Role tooLong = codes::Role::kSendFailed) {
    return {codes::NameOf(call), codes::Of(call, codes::Role::kNotOpen), codes::Of(call, codes::Role::kSendFailed),
            codes::Of(call, tooLong),
            codes::Has(call, codes::Role::kSendPositive) ? codes::Of(call, codes::Role::kSendPositive) : 0};
}

// The codes of a call's opening step alone, for the calls that send through
// steps of their own; Code() reads the others.
consteval CallCodes OpeningCodesOf(std::string_view call) {
    return {codes::NameOf(call), codes::Of(call, codes::Role::kNotOpen), 0, 0, 0};
}

// The opening step of every call that sends: the connection test and a
// cleared command buffer. 0, or the call's not-open code (stored).
std::int32_t OpenCommand(const CallCodes& codes);

// A writer over the cleared command buffer.
CommandText CommandBufferText();

// Transmits what `text` holds in the command buffer: the call's too-long
// code when it overflowed, its send-failed (or positive-result) code when
// the transmit fails. 0 once it went out.
std::int32_t SendCommandText(const CallCodes& codes, const CommandText& text);

// Transmits what `text` holds in the command buffer and returns the transmit
// result (SendCommandBuffer's).
std::int32_t TransmitText(const CommandText& text);

// The request of a read-back call, which has just opened a connection of its
// own: formatted into the cleared command buffer and transmitted, with no
// connection test and no codes of a command call. True once it went out;
// false when it did not, or there is no command buffer.
template <class... Args>
bool SendRequest(std::string_view format, const Args&... args) {
    if (State().commandBuffer == nullptr) return false;
    State().commandBuffer[0] = 0;
    CommandText text = CommandBufferText();
    text.Format(format, args...);
    return TransmitText(text) == 0;
}

// Runs one command call. `build(CommandText&)` tests the arguments and
// formats the command; it returns 0, or the code with which the call refuses
// its arguments, with the note that names the argument and its rule where it
// has one (a Refusal; nothing is sent then).
template <class Build>
std::int32_t RunCommand(const CallCodes& codes, Build&& build) {
    const CallName name(codes.call);
    if (const std::int32_t r = OpenCommand(codes); r != 0) return r;
    CommandText text = CommandBufferText();
    if (const Refusal refused = build(text)) return refused.Store();
    return SendCommandText(codes, text);
}

// A command call whose command is one format with untested arguments.
template <class... Args>
std::int32_t SendFormatted(const CallCodes& codes, std::string_view format, const Args&... args) {
    return RunCommand(codes, [&](CommandText& t) {
        t.Format(format, args...);
        return 0;
    });
}

// Where the pieces of a payload come from: fills `count` bytes at `out` with
// the payload's bytes from `offset`; false when they cannot be had whole.
using PieceSource = bool (*)(const void* source, std::uint64_t offset, std::uint8_t* out, std::uint32_t count);

enum class PiecesResult { kSent, kSourceFailed, kSendFailed };

// The one piece sender: sends `size` bytes of `source` through the command
// buffer in consecutive pieces of at most kCommandBufferSize bytes, one
// transmit each, in order, each byte once. With `emptyPiece` an empty
// payload still makes one empty transmit. Ends at the first piece that
// cannot be filled or sent; the pieces before it stay sent.
PiecesResult SendPieces(PieceSource fill, const void* source, std::uint64_t size, bool emptyPiece);

// SendPieces for the first `size` bytes of the open `file`, in the same
// pieces, each byte once: where the link has a path from a file to itself
// the system sends each piece straight from the file, otherwise the piece
// is read into the command buffer and transmitted. `between`, when given,
// runs before every piece after the first with the piece's offset and may
// end the transfer there (false: kSourceFailed). A file that ends early or
// fails to read gives kSourceFailed; by the system's path part of that
// piece may have gone out, which the caller's Transfer then ends the
// connection for, as it does for a piece cut by the link.
using BetweenPieces = bool (*)(const void* context, std::uint64_t offset);
PiecesResult SendFilePieces(platform::FileHandle file, std::uint64_t size, BetweenPieces between, const void* context);

// Sources of SendPieces: a caller's buffer (`source` points at the bytes),
// and an open file read in whole pieces (`source` points at its Handle).
bool MemorySource(const void* source, std::uint64_t offset, std::uint8_t* out, std::uint32_t count);
bool FileSource(const void* source, std::uint64_t offset, std::uint8_t* out, std::uint32_t count);

}  // namespace tavlen
