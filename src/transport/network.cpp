// The TCP connection to a network printer: the network kind of link,
// LBL_Connect and LBL_CloseConnect.
#include "transport/network.h"

#include <cstddef>
#include <optional>
#include <string_view>

#include "base/codes.h"
#include "base/utf.h"
#include "tavlen.h"
#include "transport/connection.h"
#include "transport/failure.h"
#include "transport/ipv4.h"
#include "transport/limits.h"
#include "transport/oem_text.h"
#include "transport/socket_send.h"

namespace tavlen {

namespace {

using codes::Of;
using codes::Role;
constexpr const char* kConnect = "LBL_Connect";
constexpr std::int32_t kNoSockets = Of(kConnect, Role::kNoSockets);
// Covers a failed conversion of the address text; kNoBufferMemory is for the command buffer,
// acquired only after the connect has succeeded.
constexpr std::int32_t kNoAddressMemory = Of(kConnect, Role::kNoMemory);
constexpr std::int32_t kBadAddress = Of(kConnect, Role::kBadAddress);
constexpr std::int32_t kBadPort = Of(kConnect, Role::kBadPort);
constexpr std::int32_t kConnectFailed = Of(kConnect, Role::kConnectFailed);
constexpr std::int32_t kNoBufferMemory = Of(kConnect, Role::kNoBufferMemory);

// Checks each resource separately, so it also works on a link that got only as far as starting the
// library, and a second call does nothing more. The socket goes before the library it belongs to.
// It leaves kind and ops alone; detaching is up to the caller.
void CloseSocketLink(Link& link) {
    if (link.socket != platform::kInvalidSocket) {
        platform::CloseSocket(link.socket);
        link.socket = platform::kInvalidSocket;
    }
    link.pace = SocketPace{};
    if (link.socketsStarted) {
        platform::StopSockets();
        link.socketsStarted = false;
    }
}

OpenResult ConnectLink(ConnectionState& s, const Endpoint& where, OpenFacts& failure) {
    using Status = OpenResult::Status;
    Link& link = s.network;
    // LBL_Connect arrives with the socket StartNetwork made; without one, a socket of the
    // address's family is made here.
    if (link.socket == platform::kInvalidSocket) {
        const platform::Result<platform::Socket> made = platform::OpenTcpSocket(where.address->family);
        if (made.value == platform::kInvalidSocket) {
            failure.facts.systemError = made.error;
            return {Status::kNoSocket, 0};
        }
        link.socket = made.value;
    }
    const platform::Result<platform::ConnectStatus> connected =
        platform::ConnectTcp(link.socket, *where.address, where.tcpPort, where.waitMs);
    if (connected.value == platform::ConnectStatus::kConnected) return {};
    if (connected.value == platform::ConnectStatus::kFailed) failure.facts.systemError = connected.error;
    // Only the socket is closed. socketsStarted stays set, so the caller still has to go through
    // CloseNetwork to stop the library.
    platform::CloseSocket(link.socket);
    link.socket = platform::kInvalidSocket;
    return {connected.value == platform::ConnectStatus::kTimedOut ? Status::kTimedOut : Status::kFailed, 0};
}

// What a send of `length` bytes over the socket did, from the outcome of
// SendOnConnection or SendFileOnConnection.
SendReport Report(Link& link, const SocketSendResult& r, std::uint32_t length) {
    using Outcome = SocketSendResult::Outcome;
    SendReport report;
    report.step = kNetworkStep;
    // The socket stayed full: nothing of the command went out.
    if (r.outcome == Outcome::kNotWritable) {
        report.result = kNetworkSendFailed;
        report.stepCode = kNetworkNotWritable;
        return report;
    }
    if (r.outcome == Outcome::kNoPath) {
        report.noPath = true;
        return report;
    }
    // An empty send reports result 0 and leaves handed at kNot, so TracedSend writes no line for
    // it.
    if (length == 0) return report;
    const bool taken = r.outcome != Outcome::kFailed;
    report.handed = taken ? SendReport::Handed::kTaken : SendReport::Handed::kFailed;
    // The raw count is kept for the trace, while reached is capped. For 500 bytes, a count of 700
    // gives reported 700 and reached 500, a count of 200 gives reached 200, and a failed send
    // gives reached 500.
    report.reported = r.count;
    // A failed send may have handed over any part of the command.
    report.reached = taken && r.count < length ? r.count : length;
    if (r.outcome == Outcome::kSent) return report;
    report.result = kNetworkSendFailed;
    if (r.outcome == Outcome::kSourceFailed) {
        // The socket is sound; whether the cut piece ends the connection
        // is the transfer's to decide.
        report.sourceFailed = true;
        report.reached = r.count;
        return report;
    }
    // For a 500-byte command, a stall at 0 keeps the link open for another try, while a stall at
    // 200 falls through and closes it.
    if (r.outcome == Outcome::kStalled && r.count == 0) {
        // Not one byte went out: the stream is still whole.
        report.stepCode = kNetworkNotWritable;
        return report;
    }
    // Failed, or stalled part-way through the command: the printer holds a
    // broken command, so the connection cannot carry another one.
    CloseSocketLink(link);
    // CloseSocketLink does not clear kind and ops, so without this IsOpen would still say open.
    // The label survives both steps, and TracedSend reads it after this return.
    Detach(link);
    report.ended = true;
    report.stepCode = kNetworkSendBroken;
    return report;
}

SendReport SendOnSocket(Link& link, const std::uint8_t* data, std::uint32_t length) {
    const SocketSendResult r =
        SendOnConnection(link.socket, data, length, link.pace, LimitOf(&NetworkLimits::writableWaitMs),
                         LimitOf(&NetworkLimits::sendStallMs));
    return Report(link, r, length);
}

// Shares Report with SendOnSocket, so a stall or failure part-way ends the connection here too.
// Only this path can give noPath or sourceFailed, which leave the link open.
SendReport SendFileOnSocket(Link& link, platform::FileHandle file, std::uint64_t offset, std::uint32_t length) {
    const SocketSendResult r =
        SendFileOnConnection(link.socket, file, offset, length, link.pace, LimitOf(&NetworkLimits::writableWaitMs),
                             LimitOf(&NetworkLimits::sendStallMs));
    return Report(link, r, length);
}

// Makes one wait and at most one receive. A timeout, a failed wait, a receive error and the peer's
// end all come back as 0, so the caller cannot tell them apart.
std::uint32_t ReceivePiece(Link& link, std::uint8_t* out, std::uint32_t capacity) {
    if (platform::WaitReadable(link.socket, LimitOf(&NetworkLimits::networkAnswerWaitUs)) !=
        platform::WaitStatus::kReady) {
        return 0;
    }
    const platform::ReceiveResult r = platform::ReceiveOnSocket(link.socket, out, capacity);
    if (r.status != platform::ReceiveResult::Status::kReceived) return 0;
    return r.count < capacity ? r.count : capacity;
}

constexpr LinkKind kNetwork{&ConnectLink,      &SendOnSocket, &CloseSocketLink, &NoStatus, &ReceivePiece,
                            &SendFileOnSocket, false};

// Starts the socket library and creates an IPv4 socket. False, with the
// system's reason, when either fails; what was started stays recorded for
// ReleaseNetwork.
platform::Result<bool> StartNetwork() {
    Link& link = State().network;
    const platform::Result<bool> started = platform::StartSockets();
    // Recorded before the socket is tried: if OpenTcpSocket then fails, CloseSocketLink still
    // knows that one StopSockets is owed.
    link.socketsStarted = started.value;
    if (!started.value) return started;
    const platform::Result<platform::Socket> made = platform::OpenTcpSocket(4);
    link.socket = made.value;
    return {made.value != platform::kInvalidSocket, made.error};
}

}  // namespace

const LinkKind& NetworkKind() { return kNetwork; }

// Calls CloseSocketLink directly because CloseLink returns at once for a link that is not
// attached, and during a connect the socket and library exist before Attach. The command buffer is
// left alone, which is what sets this apart from CloseNetwork.
void ReleaseNetwork() {
    Link& link = State().network;
    CloseSocketLink(link);
    Detach(link);
}

void CloseNetwork() {
    ReleaseNetwork();
    ReleaseCommandBufferIfUnused();
}

std::int32_t ConnectFails(std::int32_t code) {
    CloseNetwork();
    return StoreError(code);
}

std::int32_t ConnectFails(std::int32_t code, const ArgumentNote& note) {
    CloseNetwork();
    return StoreNoted(code, note);
}

// The buffer comes before Attach, so running out of memory never leaves an attached link behind;
// ConnectFails then closes the socket that was already connected.
std::int32_t FinishConnect(std::int32_t noMemoryCode, std::string_view peer) {
    // An open port's buffer is shared rather than replaced.
    if (!AcquireCommandBuffer()) return ConnectFails(noMemoryCode);
    Link& link = State().network;
    Attach(link, kNetwork);
    char label[trace::kLabelSize] = "tcp:";
    const std::size_t n = utf::CopyUtf8(peer, label + 4, sizeof label - 4);
    trace::Name(link.label, std::string_view(label, 4 + n));
    return 0;
}

std::size_t HostPortText(std::string_view host, std::uint32_t port, char* out, std::size_t capacity) {
    char digits[10];
    std::size_t d = 0;
    // Digits come out lowest first and are reversed below. The d == 0 test makes port 0 print as
    // "0", and ten digits hold the largest 32-bit value.
    for (std::uint32_t p = port; d == 0 || p != 0; p /= 10) digits[d++] = static_cast<char>('0' + p % 10);
    if (capacity < d + 2) return utf::CopyUtf8({}, out, capacity);
    // With capacity 16 and port 9100 the host and its NUL get 11 bytes. The colon replaces that
    // NUL, and four digits and the final NUL fill the rest.
    std::size_t n = utf::CopyUtf8(host, out, capacity - d - 1);
    out[n++] = ':';
    while (d > 0) out[n++] = digits[--d];
    out[n] = '\0';
    return n;
}

// Writes no NUL, so callers must use the returned length. The longest result is 63 bytes: 39 for
// eight full groups, 2 brackets, '%' with 10 digits, and ':' with 10 digits.
std::size_t PeerText(const platform::NetAddress& a, std::uint32_t port, char (&out)[64]) {
    std::size_t n = 0;
    auto number = [&](std::uint32_t v, std::uint32_t base) {
        char digits[12];
        std::size_t d = 0;
        do {
            digits[d++] = "0123456789abcdef"[v % base];
            v /= base;
        } while (v != 0);
        while (d > 0) out[n++] = digits[--d];
    };
    if (a.family == 4) {
        for (int i = 0; i < 4; ++i) {
            if (i > 0) out[n++] = '.';
            number(a.bytes[i], 10);
        }
    } else {
        std::uint32_t groups[8];
        for (int i = 0; i < 8; ++i) groups[i] = (static_cast<std::uint32_t>(a.bytes[2 * i]) << 8) | a.bytes[2 * i + 1];
        // The longest run of two or more zero groups becomes "::".
        int best = -1, bestLength = 1;
        // Starting bestLength at 1 keeps a single zero group as "0", and the strict comparison
        // keeps the first of two equal runs. Groups 1:0:0:2:0:0:0:3 give best 4 and length 3,
        // printed as 1:0:0:2::3.
        for (int i = 0; i < 8;) {
            int j = i;
            while (j < 8 && groups[j] == 0) ++j;
            if (j - i > bestLength) {
                best = i;
                bestLength = j - i;
            }
            i = j == i ? i + 1 : j;
        }
        out[n++] = '[';
        for (int i = 0; i < 8; ++i) {
            if (i == best) {
                out[n++] = ':';
                out[n++] = ':';
                // Stops on the run's last group, since the loop's own increment takes the final
                // step.
                i += bestLength - 1;
                continue;
            }
            // The group right after "::" gets no further colon. With no run, best + bestLength is
            // 0, so every group but the first gets one.
            if (i > 0 && i != best + bestLength) out[n++] = ':';
            number(groups[i], 16);
        }
        if (a.scope != 0) {
            out[n++] = '%';
            number(a.scope, 10);
        }
        out[n++] = ']';
    }
    out[n++] = ':';
    number(port, 10);
    return n;
}

}  // namespace tavlen

using tavlen::State;
namespace platform = tavlen::platform;

extern "C" TAVLEN_API int32_t LBL_Connect(const tavlen_char16* address, uint32_t port) {
    const tavlen::ContextLock contextLock;
    const tavlen::CallName name(tavlen::kConnect);
    // What an earlier LBL_Connect left open is replaced, not leaked.
    tavlen::ReleaseNetwork();

    // The library starts before the arguments are checked, so its failure is reported ahead of a
    // bad address, and each later failure has to release it.
    if (const platform::Result<bool> started = tavlen::StartNetwork(); !started.value) {
        tavlen::FailureFacts facts;
        facts.systemError = started.error;
        tavlen::CloseNetwork();
        return tavlen::StoreFailure(tavlen::kNoSockets, facts);
    }

    // Must precede Convert, which also returns false for null and would turn this into the memory
    // code.
    if (address == nullptr) return tavlen::ConnectFails(tavlen::kBadAddress, tavlen::NullNote("address"));
    std::optional<std::uint32_t> ipv4;
    {
        // The block frees the converted text before the connect starts waiting; only the parsed
        // number is kept.
        tavlen::OemText text;
        if (!text.Convert(address)) return tavlen::ConnectFails(tavlen::kNoAddressMemory);
        ipv4 = tavlen::ParseIpv4(text.view());
    }
    if (!ipv4) {
        return tavlen::ConnectFails(tavlen::kBadAddress,
                                    tavlen::ArgumentNote("address")
                                        .Quoted(reinterpret_cast<const char16_t*>(address))
                                        .Text(" is not a printer's IPv4 address (four decimal numbers 0 to 255 joined "
                                              "by dots, not 0.0.0.0 or 255.255.255.255)"));
    }
    // Checked before the cast to 16 bits, which would turn 65536 into 0. Port 0 itself passes.
    if (port > 65535) return tavlen::ConnectFails(tavlen::kBadPort, tavlen::RangeNote("port", port, 0, 65535));

    platform::NetAddress peer;
    peer.family = 4;
    for (int i = 0; i < 4; ++i) peer.bytes[i] = static_cast<std::uint8_t>(*ipv4 >> (24 - 8 * i));
    tavlen::Endpoint where;
    where.address = &peer;
    where.tcpPort = static_cast<std::uint16_t>(port);
    where.waitMs = tavlen::LimitOf(&tavlen::NetworkLimits::connectMs);
    tavlen::OpenFacts failure;
    const tavlen::OpenResult opened = tavlen::kNetwork.open(State(), where, failure);
    if (opened.status != tavlen::OpenResult::Status::kOpened) {
        // The detail names the address and port and why the printer did not
        // take the connection.
        if (opened.status == tavlen::OpenResult::Status::kTimedOut) failure.facts.ownReason = "no answer in time";
        char typed[tavlen::kFailureSubjectBytes];
        const std::size_t units = tavlen::utf::ToUtf8(reinterpret_cast<const char16_t*>(address), typed, sizeof typed);
        const std::size_t n =
            tavlen::HostPortText(std::string_view(typed, units), port, failure.room, sizeof failure.room);
        // The subject points into failure.room, so the failure must be stored before this block's
        // caller returns. It shows the address as typed, not as parsed.
        failure.facts.subject = std::string_view(failure.room, n);
        tavlen::CloseNetwork();
        return tavlen::StoreFailure(tavlen::kConnectFailed, failure.facts);
    }
    char text[64];
    // The view takes only the pointer to text, so it does not matter whether PeerText fills the
    // array before or after that argument is evaluated.
    return tavlen::FinishConnect(tavlen::kNoBufferMemory, std::string_view(text, tavlen::PeerText(peer, port, text)));
}

extern "C" TAVLEN_API void LBL_CloseConnect(void) {
    const tavlen::ContextLock contextLock;
    tavlen::CloseNetwork();
}
