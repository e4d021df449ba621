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

// The port names a connection context's lines carry (each context has its
// own, so that the lines of several connections name their own ports).
// Written and read under the trace's lock.
inline constexpr std::size_t kLabelSize = 72;  // "tcp:[" an IPv6 address with a zone "]:" a port
struct Labels {
    char port[kLabelSize] = "none";
    char network[kLabelSize] = "tcp";
    char answerLine[kLabelSize] = "com";
};

// The labels of the calling thread's context (see context.h).
Labels& CurrentLabels();

// Where an answer came from.
enum class Source {
    kPort,        // the port OpenPort opened (a USB printer's status byte or read pipe)
    kAnswerLine,  // the serial read-back line on a COMn of its own (on the open port: kPort)
    kNetwork,     // the TCP connection of LBL_Connect
};

// The labels that later lines of the calling thread's context carry:
// OpenPort(port) succeeded ("file", "lpt1".."lpt3", "com1".."com3", "usb:N",
// "usb"); LBL_Connect succeeded ("tcp:a.b.c.d:port"); a read-back channel
// opened on COM<comPort> beside a port that is not serial.
void PortOpened(std::int32_t port);
void NetworkOpened(std::uint32_t address, std::uint16_t port);
// LBL_ConnectEx succeeded: "tcp:" and `addressAndPort` ("[::1]:9100").
void NetworkOpenedAt(std::string_view addressAndPort);
void AnswerLineOpened(std::int32_t comPort);

// A write of `count` bytes on the network connection or on the port, of
// which `written` went out (negative: the write failed, count unknown).
void Sent(bool network, const void* data, std::uint32_t count, std::int64_t written);
// An answer of `count` bytes read back, by the calling thread for its
// context, or (the serial reader thread) for the context of `labels`.
void Received(Source source, const void* data, std::uint32_t count);
void Received(const Labels& labels, Source source, const void* data, std::uint32_t count);
// A remark of the library's own (ASCII), one line.
void Note(std::string_view text);

// Forgets the trace file and the calling thread's context's labels, so that
// the next event reads the variable again. For tests only.
void ResetForTests();

// Formats one trace line into `out` (at least kTraceLineCapacity bytes),
// without the timestamp's reading of the clock: for tests and the writer.
inline constexpr std::size_t kTraceLineCapacity = 128 + 4 * kTraceShownBytes + 64;
std::size_t FormatLine(char* out, std::int64_t microseconds, std::string_view direction, std::string_view port,
                       const void* data, std::uint32_t count, std::string_view suffix);

}  // namespace tavlen::trace
