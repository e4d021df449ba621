#include "transport/link.h"

#include "base/utf.h"

namespace tavlen {

namespace {

// The trace around a link's kind: every send is one "out" line whatever
// became of it, every answer one "in" line; what the kind does is
// unchanged.
SendReport TracedSend(Link& link, const std::uint8_t* data, std::uint32_t length) {
    const SendReport r = link.kind->send(link, data, length);
    if (r.handed == SendReport::Handed::kTaken) {
        trace::Sent(link.label, data, length, static_cast<std::int64_t>(r.reported));
    } else if (r.handed == SendReport::Handed::kFailed) {
        trace::Sent(link.label, data, length, -1);
    }
    return r;
}

void TracedClose(Link& link) { link.kind->close(link); }

bool TracedStatus(Link& link, std::uint8_t& status) {
    const bool answered = link.kind->status(link, status);
    if (answered) trace::Received(link.label, &status, 1);
    return answered;
}

std::uint32_t TracedReceive(Link& link, std::uint8_t* out, std::uint32_t capacity) {
    const std::uint32_t got = link.kind->receive(link, out, capacity);
    if (got != 0) trace::Received(link.label, out, got);
    return got;
}

// A wrapper opens nothing: the link is open when it is attached. It has no
// path from a file to the link: the trace records the bytes, so they are
// read and sent through send.
constexpr LinkKind kTraced{nullptr, &TracedSend, &TracedClose, &TracedStatus, &TracedReceive, nullptr, false};

}  // namespace

void OpenFacts::Name(std::string_view utf8) {
    const std::size_t n = utf::CopyUtf8(utf8, room, sizeof room);
    facts.subject = std::string_view(room, n);
}

void OpenFacts::Name(const char16_t* utf16) {
    const std::size_t n = utf::ToUtf8(utf16, room, sizeof room);
    facts.subject = std::string_view(room, n);
}

void Attach(Link& link, const LinkKind& kind) {
    link.kind = &kind;
    link.ops = trace::Enabled() ? &kTraced : &kind;
}

void Detach(Link& link) {
    link.kind = nullptr;
    link.ops = nullptr;
}

void CloseLink(Link& link) {
    if (link.ops == nullptr) return;
    link.ops->close(link);
    Detach(link);
}

bool NoStatus(Link&, std::uint8_t&) { return false; }

std::uint32_t NoAnswer(Link&, std::uint8_t*, std::uint32_t) { return 0; }

}  // namespace tavlen
