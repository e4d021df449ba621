// The byte trace: when the environment variable TAVLEN_TRACE names a file,
// every write to the printer and every answer read back is appended to it,
// one line each:
//
//   2026-12-23T12:52:15.123456Z out file 4 H10\r\n
//   <timestamp, UTC>            <direction> <port> <byte count> <bytes>
//
// Direction "out" is a write (its count is the bytes the command holds; a
// write that took fewer ends with " (written K)", a failed one with
// " (failed)"), "in" an answer read back.
// Bytes: printable ASCII as it is, a backslash as \\, CR, LF and TAB as \r,
// \n and \t, every other byte as \xHH. Payloads above kTraceShownBytes show
// their first kTraceShownBytes bytes and then " ... (+N bytes)"; the count
// is always the whole size. "note" lines carry the library's own remarks.
//
// The variable is read once, at the first traced event of the process.
// Tracing never changes what is sent or returned: a trace file that cannot
// be opened or written is given up silently. Lines are written whole under
// a lock, so the serial reader thread and the caller's thread never mix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavlen::trace {

inline constexpr std::uint32_t kTraceShownBytes = 256;

// The port name that one connection's lines carry. Each connection keeps its
// own (the port of OpenPort, the socket of a connect, the serial line that
// answers beside a port), so that the lines of several connections name
// their own ports; a name survives the close of its connection, for the
// answers read after it. Written and read under the trace's lock.
inline constexpr std::size_t kLabelSize = 72;  // "tcp:[" an IPv6 address with a zone "]:" a port
struct Label {
    char text[kLabelSize];
};

// Whether lines are written: the variable names a file that opened. Read
// once, at the first call of the process (ResetForTests reads it again).
bool Enabled();

// Names what later lines of `label` carry: `text`, or `prefix` followed by
// `number` in decimal ("lpt1", "usb:3"). Nothing while tracing is off.
void Name(Label& label, std::string_view text);
void Name(Label& label, std::string_view prefix, std::uint64_t number);

// A write of `count` bytes to the connection of `label`, of which `written`
// went out (negative: the write failed, count unknown).
void Sent(const Label& label, const void* data, std::uint32_t count, std::int64_t written);
// An answer of `count` bytes read back from the connection of `label` (by
// the caller's thread or the serial reader thread).
void Received(const Label& label, const void* data, std::uint32_t count);
// A remark of the library's own (ASCII), one line.
void Note(std::string_view text);

// Forgets the trace file, so that the next event reads the variable again.
// For tests only.
void ResetForTests();

// Formats one trace line into `out` (at least kTraceLineCapacity bytes),
// without the timestamp's reading of the clock: for tests and the writer.
inline constexpr std::size_t kTraceLineCapacity = 128 + 4 * kTraceShownBytes + 64;
std::size_t FormatLine(char* out, std::int64_t microseconds, std::string_view direction, std::string_view port,
                       const void* data, std::uint32_t count, std::string_view suffix);

}  // namespace tavlen::trace
