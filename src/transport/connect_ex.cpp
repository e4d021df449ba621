// LBL_ConnectEx: a network printer by host name, IPv4 or IPv6 address, every
// address of the name tried in turn within one deadline; LBL_SetTimeouts.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "tavlen.h"
#include "transport/failure.h"
#include "transport/connection.h"
#include "transport/host.h"
#include "transport/limits.h"
#include "transport/network.h"
#include "transport/site_codes.h"
#include "transport/trace.h"

namespace tavlen {

static_assert(NetworkLimits{}.connectMs == kConnectWaitMs);
static_assert(NetworkLimits{}.writableWaitMs == kWritableWaitMs);
static_assert(NetworkLimits{}.sendStallMs == kSendStallMs);

namespace {

// Addresses of one name that are tried; a resolver giving more is cut here.
constexpr std::size_t kMaxAddresses = 16;
// Host texts longer than this are refused: the longest name is 253
// characters, the longest bracketed IPv6 address with a zone far less.
constexpr std::size_t kHostChars = 320;
constexpr std::uint32_t kDefaultPrinterPort = 9100;

// One lookup, shared by the caller and the thread that asks the resolver:
// whichever lets go of it last frees it, so a caller that stopped waiting
// leaves nothing behind the thread could touch.
struct Lookup {
    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool finished = false;
    platform::ResolveStatus status = platform::ResolveStatus::kFailed;
    std::size_t count = 0;
    platform::NetAddress addresses[kMaxAddresses];
    char name[kHostChars + 1] = {};
};

// The addresses a lookup hands over, in its order, up to kMaxAddresses.
struct Found {
    platform::NetAddress* addresses;
    std::size_t count;
};
bool Keep(void* context, const platform::NetAddress& address) {
    auto* found = static_cast<Found*>(context);
    found->addresses[found->count++] = address;
    return found->count < kMaxAddresses;
}

enum class LookupResult { kResolved, kNotFound, kTimedOut, kBusy, kNotStarted };

// The lookups whose thread still runs. The system's resolver cannot be
// stopped, so a call that gives up at its deadline leaves its thread behind
// until the resolver does (a name server that never answers: 10 s and more).
// To keep those threads bounded, a call for a name that is being looked up
// waits for that lookup instead of starting another, and at most
// kMaxLookups run at once: a further name waits, within its deadline, for
// one to end (300 calls of 20 ms once left 201 threads behind). Never freed:
// a thread may still end after the process began to exit.
constexpr std::size_t kMaxLookups = 8;
constexpr const char* kLookupsBusy = "8 other name lookups were still running and none ended in time";
static_assert(kMaxLookups == 8, "kLookupsBusy names the number");
struct RunningLookups {
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<std::shared_ptr<Lookup>> jobs;
};
RunningLookups& Running() {
    static RunningLookups* const running = new RunningLookups;
    return *running;
}

// Starts the thread of `job`, which is in Running().jobs; called with that
// list's lock held. False when no thread can be had.
bool StartLookup(const std::shared_ptr<Lookup>& job) {
    try {
        std::thread([job] {
            // The resolver's order is kept; addresses past kMaxAddresses are
            // not tried.
            Found found{job->addresses, 0};
            const platform::ResolveStatus status = platform::ResolveHost(job->name, &Keep, &found);
            {
                RunningLookups& running = Running();
                const std::lock_guard<std::mutex> lock(running.mutex);
                running.jobs.erase(std::find(running.jobs.begin(), running.jobs.end(), job));
                running.ended.notify_all();
            }
            const std::lock_guard<std::mutex> lock(job->mutex);
            job->status = status;
            job->count = found.count;
            job->finished = true;
            job->finishedChanged.notify_all();
        }).detach();
    } catch (...) {
        return false;
    }
    return true;
}

// Resolves `name` on a thread (its own, or that of a lookup of the same name
// still running) and waits for it at most `waitMs`. The system's resolver
// cannot be stopped part-way; at the limit the caller goes on and the thread
// ends on its own, its answer dropped. kBusy: kMaxLookups other names were
// being looked up the whole time.
LookupResult LookUp(std::string_view name, std::uint32_t waitMs, platform::NetAddress* out, std::size_t& count) {
    count = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    std::shared_ptr<Lookup> job;
    {
        RunningLookups& running = Running();
        std::unique_lock<std::mutex> lock(running.mutex);
        for (;;) {
            const auto same =
                std::find_if(running.jobs.begin(), running.jobs.end(),
                             [&](const std::shared_ptr<Lookup>& j) { return std::string_view(j->name) == name; });
            if (same != running.jobs.end()) {
                job = *same;
                break;
            }
            if (running.jobs.size() < kMaxLookups) {
                try {
                    job = std::make_shared<Lookup>();
                    running.jobs.push_back(job);
                } catch (...) {
                    return LookupResult::kNotStarted;
                }
                std::memcpy(job->name, name.data(), name.size());
                if (!StartLookup(job)) {
                    running.jobs.pop_back();
                    return LookupResult::kNotStarted;
                }
                break;
            }
            if (running.ended.wait_until(lock, deadline) == std::cv_status::timeout) return LookupResult::kBusy;
        }
    }
    std::unique_lock<std::mutex> lock(job->mutex);
    if (!job->finishedChanged.wait_until(lock, deadline, [&] { return job->finished; })) {
        return LookupResult::kTimedOut;
    }
    if (job->status != platform::ResolveStatus::kResolved || job->count == 0) return LookupResult::kNotFound;
    count = job->count;
    std::copy_n(job->addresses, count, out);
    return LookupResult::kResolved;
}

// The host text as ASCII: false for null, for anything but printable ASCII
// without spaces, and for texts longer than kHostChars.
bool HostAscii(const tavlen_char16* host, char (&out)[kHostChars + 1], std::size_t& length) {
    if (host == nullptr) return false;
    length = 0;
    for (const tavlen_char16* p = host; *p != 0; ++p) {
        const auto unit = static_cast<std::uint32_t>(*p);
        if (unit < 0x21 || unit > 0x7E || length == kHostChars) return false;
        out[length++] = static_cast<char>(unit);
    }
    out[length] = 0;
    return length != 0;
}

// The address that a literal host names; false when its zone names no
// interface.
bool LiteralAddress(const HostParts& parts, platform::NetAddress& address) {
    address = platform::NetAddress{};
    if (parts.kind == HostParts::Kind::kIpv4) {
        address.family = 4;
        std::copy_n(parts.bytes.begin(), 4, address.bytes);
        return true;
    }
    address.family = 6;
    std::copy_n(parts.bytes.begin(), 16, address.bytes);
    if (parts.zone.empty()) return true;
    if (const std::optional<std::uint32_t> index = NumericZone(parts.zone)) {
        // A number names an interface too: one that does not exist
        // ("::1%4294967295") is refused as an unknown name is.
        address.scope = *index;
        return platform::InterfaceIndexExists(*index);
    }
    char zone[65] = {};
    std::copy_n(parts.zone.data(), parts.zone.size(), zone);  // at most 64, checked by ParseHost
    address.scope = platform::InterfaceIndex(zone);
    return address.scope != 0;
}

// A failed LBL_ConnectEx whose detail names the host and port, and the
// system's reason or the library's own.
std::int32_t ConnectExFails(std::int32_t code, const char* host, std::uint32_t port, std::int32_t systemError,
                            const char* ownReason) {
    FailureFacts facts;
    facts.systemError = systemError;
    facts.ownReason = ownReason;
    char subject[kHostChars + 12];
    facts.subject = std::string_view(subject, HostPortText(host, port, subject, sizeof subject));
    CloseNetwork();
    return StoreFailure(code, facts);
}

std::uint64_t MsLeft(std::uint64_t deadline) {
    const std::uint64_t now = platform::SteadyMilliseconds();
    return now >= deadline ? 0 : deadline - now;
}

}  // namespace

}  // namespace tavlen

using tavlen::State;
using tavlen::StoreError;
namespace platform = tavlen::platform;
namespace site = tavlen::site;

extern "C" TAVLEN_API int32_t LBL_ConnectEx(const tavlen_char16* host, uint32_t port, uint32_t timeoutMs) {
    const tavlen::ContextLock contextLock;
    const tavlen::CallName name(site::kConnectEx);
    tavlen::ConnectionState& s = State();
    // As with LBL_Connect, what was connected before is replaced.
    tavlen::ReleaseNetwork();
    const std::uint64_t deadline = platform::SteadyMilliseconds() +
                                   (timeoutMs != 0 ? timeoutMs : tavlen::LimitOf(&tavlen::NetworkLimits::connectMs));

    using tavlen::ArgumentNote;
    if (port > 65535) return tavlen::ConnectFails(site::kBadPort, tavlen::RangeNote("port", port, 0, 65535));
    // The same longest limit as LBL_SetTimeouts'.
    if (timeoutMs > tavlen::kLongestLimitMs) {
        return tavlen::ConnectFails(site::kConnectLimitTooLong,
                                    ArgumentNote("timeoutMs").Number(timeoutMs).Text(" is above one hour (3600000)"));
    }
    if (port == 0) port = tavlen::kDefaultPrinterPort;
    char text[tavlen::kHostChars + 1];
    std::size_t length = 0;
    const auto* host16 = reinterpret_cast<const char16_t*>(host);
    if (host == nullptr) return tavlen::ConnectFails(site::kBadHost, tavlen::NullNote("host"));
    if (!tavlen::HostAscii(host, text, length)) {
        return tavlen::ConnectFails(
            site::kBadHost, host[0] == 0
                                ? ArgumentNote("host").Text("empty")
                                : ArgumentNote("host").Quoted(host16).Text(
                                      " is longer than 320 characters or holds one that is not printable ASCII"));
    }
    const std::optional<tavlen::HostParts> parts = tavlen::ParseHost(std::string_view(text, length));
    if (!parts) {
        return tavlen::ConnectFails(site::kBadHost,
                                    ArgumentNote("host").Quoted(host16).Text(
                                        " is not a host name, an IPv4 address (four decimal numbers) or an IPv6 "
                                        "address, and no port may follow it"));
    }

    platform::NetAddress addresses[tavlen::kMaxAddresses];
    std::size_t count = 0;
    if (parts->kind == tavlen::HostParts::Kind::kName) {
        const std::uint64_t left = tavlen::MsLeft(deadline);
        switch (tavlen::LookUp(parts->name, static_cast<std::uint32_t>(left), addresses, count)) {
            case tavlen::LookupResult::kResolved: break;
            case tavlen::LookupResult::kNotFound:
                return tavlen::ConnectExFails(site::kHostNotFound, text, port, 0, "the name has no address");
            case tavlen::LookupResult::kTimedOut:
                return tavlen::ConnectExFails(site::kNoAnswerInTime, text, port, 0, "the name lookup took too long");
            case tavlen::LookupResult::kBusy:
                return tavlen::ConnectExFails(site::kNoAnswerInTime, text, port, 0, tavlen::kLookupsBusy);
            case tavlen::LookupResult::kNotStarted: return tavlen::ConnectFails(site::kNoLookup);
        }
    } else {
        if (!tavlen::LiteralAddress(*parts, addresses[0])) {
            return tavlen::ConnectFails(site::kBadHost, ArgumentNote("host").Quoted(host16).Text(": its zone names no "
                                                                                                 "interface"));
        }
        count = 1;
    }

    if (!platform::StartSockets().value) return tavlen::ConnectFails(site::kNoSockets);
    s.network.socketsStarted = true;
    bool timedOut = false;
    bool anySocket = false;
    std::int32_t lastError = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t left = tavlen::MsLeft(deadline);
        if (left == 0) {
            timedOut = true;
            break;
        }
        // Each address gets an equal share of what is left, so that one that
        // never answers cannot take the time of those after it; time that a
        // quick refusal leaves over goes to the next ones.
        std::uint64_t share = left / (count - i);
        if (share == 0) share = 1;
        tavlen::Endpoint where;
        where.address = &addresses[i];
        where.tcpPort = static_cast<std::uint16_t>(port);
        where.waitMs = static_cast<std::uint32_t>(share);
        tavlen::OpenFacts failure;
        using Status = tavlen::OpenResult::Status;
        const tavlen::OpenResult opened = tavlen::NetworkKind().open(s, where, failure);
        if (opened.status == Status::kNoSocket) continue;  // no socket of this family here
        anySocket = true;
        if (opened.status == Status::kOpened) {
            char peer[64];
            return tavlen::FinishConnect(site::kNoBufferMemory,
                                         std::string_view(peer, tavlen::PeerText(addresses[i], port, peer)));
        }
        if (opened.status == Status::kTimedOut) {
            timedOut = true;
        } else {
            lastError = failure.facts.systemError;
        }
    }
    if (timedOut) return tavlen::ConnectExFails(site::kNoAnswerInTime, text, port, 0, "no answer in time");
    if (!anySocket) return tavlen::ConnectFails(site::kNoSockets);
    return tavlen::ConnectExFails(site::kRefusedEverywhere, text, port, lastError, nullptr);
}

extern "C" TAVLEN_API int32_t LBL_SetTimeouts(uint32_t connectMs, uint32_t writeStallMs, uint32_t sendMs,
                                              uint32_t readMs) {
    const tavlen::ContextLock contextLock;
    const tavlen::CallName name(site::kSetTimeouts);
    const struct {
        const char* name;
        uint32_t ms;
    } limits[] = {{"connectMs", connectMs}, {"writeStallMs", writeStallMs}, {"sendMs", sendMs}, {"readMs", readMs}};
    for (const auto& limit : limits) {
        if (limit.ms > tavlen::kLongestLimitMs) {
            return tavlen::StoreNoted(
                site::kLimitTooLong,
                tavlen::ArgumentNote(limit.name).Number(limit.ms).Text(" is above one hour (3600000)"));
        }
    }
    using tavlen::NetworkLimits;
    using tavlen::SetLimit;
    if (connectMs != 0) SetLimit(&NetworkLimits::connectMs, connectMs);
    if (writeStallMs != 0) SetLimit(&NetworkLimits::writableWaitMs, writeStallMs);
    if (sendMs != 0) SetLimit(&NetworkLimits::sendStallMs, sendMs);
    if (readMs != 0) {
        SetLimit(&NetworkLimits::networkAnswerWaitUs, readMs * 1000);
        SetLimit(&NetworkLimits::usbAnswerWaitMs, readMs);
    }
    return 0;
}

// The port write limit is a call of its own: LBL_SetTimeouts's 0 keeps a
// limit, so it could never give back "no limit", the default.
extern "C" TAVLEN_API int32_t LBL_SetPortWriteTimeout(uint32_t ms) {
    const tavlen::ContextLock contextLock;
    const tavlen::CallName name(site::kSetPortWriteTimeout);
    if (ms > tavlen::kLongestLimitMs) {
        return tavlen::StoreNoted(site::kPortLimitTooLong,
                                  tavlen::ArgumentNote("ms").Number(ms).Text(" is above one hour (3600000)"));
    }
    tavlen::SetLimit(&tavlen::NetworkLimits::portWriteMs, ms);
    return 0;
}
