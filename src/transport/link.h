// One connection to a printer (the port OpenPort opened, or the socket of a
// connect) and the operations of its kind. Each kind (the capture file, the
// parallel, serial and USB ports, the network connection) is one table of
// operations over the link; the transmit and the answer reads call the
// table and never ask which kind a link is. The byte trace is a table of its
// own that wraps a link's kind when the link opens (Attach), so the kinds
// know nothing of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "transport/failure.h"
#include "transport/socket_send.h"
#include "transport/trace.h"

namespace tavlen {

struct ConnectionState;
struct LinkKind;

struct Link {
    // The operations of the link's kind; null while the link is closed.
    const LinkKind* kind = nullptr;
    // The operations that the transmit and the answer reads call: the
    // kind's own, or the trace's wrapped around them.
    const LinkKind* ops = nullptr;
    // The port kinds' handle, valid while open.
    platform::PortHandle port = platform::kInvalidHandle;
    // The network kind's socket: made before the link opens (the connect
    // runs on it) and closed with it.
    platform::Socket socket = platform::kInvalidSocket;
    // The network kind started the socket library: one StopSockets is owed.
    bool socketsStarted = false;
    // What the socket may take before the next wait for room.
    SocketPace pace{};
    // The name the trace gives the link's lines; kept after the close.
    trace::Label label{};
};

// Where an open goes: OpenPort's port number for the port kinds; for the
// network kind the peer's address, its TCP port and how long the connect
// may wait.
struct Endpoint {
    std::int32_t port = 0;
    // The capture file's path (LBL_OpenFile); null: port 0's.
    const char16_t* path = nullptr;
    const platform::NetAddress* address = nullptr;
    std::uint16_t tcpPort = 0;
    std::uint32_t waitMs = 0;
};

// What a failed open knows: the facts of its reason, with room for the name
// of what it tried to open (facts.subject points into it).
struct OpenFacts {
    FailureFacts facts;
    char room[kFailureSubjectBytes] = {};

    OpenFacts() = default;
    OpenFacts(const OpenFacts&) = delete;
    OpenFacts& operator=(const OpenFacts&) = delete;
    // The subject, copied (UTF-8, or NUL-terminated UTF-16 converted), cut
    // to the room at a character boundary.
    void Name(std::string_view utf8);
    void Name(const char16_t* utf16);
};

struct OpenResult {
    enum class Status {
        kOpened,
        kFailed,    // `code` (a port kind: OpenPort's; the network: 0), the reason in the facts
        kTimedOut,  // the network: the peer did not answer within the wait
        kNoSocket,  // the network: no socket of the address's family can be had
    };
    Status status = Status::kOpened;
    std::int32_t code = 0;
};

// What one send did with the bytes it was handed.
struct SendReport {
    // What the transmit returns: 0 when every byte went out, otherwise a
    // negative code of the table of codes.
    std::int32_t result = 0;
    // The code stored as the step's own (0: none) and the step that stores
    // it ("transmit", "network transmit").
    std::int32_t stepCode = 0;
    const char* step = nullptr;
    // Bytes known to have reached the port or socket.
    std::uint64_t reached = 0;
    // The port write limit that the write ran out of, in ms; 0: none did.
    std::uint32_t stalledMs = 0;
    // The send closed the link: the printer holds part of a command, so the
    // connection cannot carry another one.
    bool ended = false;
    // For the trace: whether the bytes were handed to the system at all,
    // and the count it reported (which may exceed the bytes handed over).
    enum class Handed { kNot, kTaken, kFailed };
    Handed handed = Handed::kNot;
    std::uint64_t reported = 0;
    // sendFile only: the kind has no path from this file (nothing was sent:
    // the caller reads the bytes and sends them), or the file ended early
    // or failed to read after `reached` bytes of the piece went out.
    bool noPath = false;
    bool sourceFailed = false;
};

// The operations of one kind of link.
struct LinkKind {
    // Opens the kind's device, or connects its socket, into the record's
    // link of the kind (the port of OpenPort, or the network link). The link
    // is not attached yet; a failure leaves nothing of the attempt open.
    OpenResult (*open)(ConnectionState& s, const Endpoint& where, OpenFacts& failure);
    // Hands `length` bytes (0 allowed) to the open link and waits until
    // they are gone, within the kind's limits.
    SendReport (*send)(Link& link, const std::uint8_t* data, std::uint32_t length);
    // Releases what the open made; the link is detached after it.
    void (*close)(Link& link);
    // Asks the printer for its one-byte status; false when it gives none or
    // the kind has no way to ask.
    bool (*status)(Link& link, std::uint8_t& status);
    // Waits up to the answer limit for a piece of the printer's answer and
    // takes at most `capacity` (at least 1) bytes of it; 0 when nothing
    // came, the peer ended the connection or the kind carries no answers.
    std::uint32_t (*receive)(Link& link, std::uint8_t* out, std::uint32_t capacity);
    // Sends `length` bytes of the open `file` from byte `offset` as send
    // would send them, handed by the system from the file to the link
    // without passing through the command buffer; null when the kind has no
    // such path. A failure of the file after the first byte leaves the
    // piece cut, as a failed send does.
    SendReport (*sendFile)(Link& link, platform::FileHandle file, std::uint64_t offset, std::uint32_t length);
    // The serial read-back channel reads the answers on this kind's own
    // port rather than on a second line.
    bool answersOnItsPort;
};

// Makes `link` an open link of `kind` (its handle or socket in place), with
// the trace's table wrapped around the kind's while the trace is on.
void Attach(Link& link, const LinkKind& kind);
// Marks `link` closed; its handle or socket is the caller's to release.
void Detach(Link& link);
// Closes an open link through its operations and detaches it; nothing for
// a closed one.
void CloseLink(Link& link);

inline bool IsOpen(const Link& link) { return link.kind != nullptr; }

// The query a kind without it answers with.
bool NoStatus(Link& link, std::uint8_t& status);
std::uint32_t NoAnswer(Link& link, std::uint8_t* out, std::uint32_t capacity);

}  // namespace tavlen
