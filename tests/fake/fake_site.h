// The fake platform's host lookup and connects: scripted outcomes, and a
// record of what the core asked.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tavlen::fake {

// What ResolveHost answers for one name. The lookup runs on the core's own
// thread: `takesMs` moves the fake clock on by that much, as a resolver that
// took that long; `held` keeps it from answering until ReleaseLookups.
struct FakeLookup {
    platform::ResolveStatus status = platform::ResolveStatus::kResolved;
    std::vector<platform::NetAddress> addresses;
    std::uint32_t takesMs = 0;
    bool held = false;
};

// One connect the core asked for (every ConnectTcp), and what the next one
// does: `elapsedMs` moves the fake clock on (capped at the time limit given
// for a time-out). Without a script a connect does what the fake's
// `connectOutcome` says, at once.
struct ConnectAttempt {
    platform::Socket socket;
    platform::NetAddress address;
    std::uint16_t port;
    std::uint32_t timeoutMs;
};

struct ConnectScript {
    platform::ConnectStatus status = platform::ConnectStatus::kConnected;
    std::uint32_t elapsedMs = 0;
};

struct FakeSite {
    // Lookups: unknown names are kNotFound. Guarded by `mutex`, as the
    // lookup thread reads and writes them.
    std::mutex mutex;
    std::condition_variable changed;  // a lookup was held or finished, or held ones were released
    std::map<std::string, FakeLookup> names;
    std::vector<std::string> asked;
    int lookupsHeld = 0;  // lookups waiting for ReleaseLookups now
    int lookupsFinished = 0;
    int releases = 0;  // held lookups wait until this changes

    // Families whose sockets cannot be had.
    bool noIpv6Sockets = false;
    std::deque<ConnectScript> connectScripts;  // default: connected at once
    std::vector<ConnectAttempt> attempts;
    std::map<std::string, std::uint32_t> interfaces;  // zone name -> index
};

FakeSite& Site();
void ResetSite();
// Waits until `count` lookups have finished (they may outlive the call
// that started them); false when that takes longer than 30 seconds.
bool WaitForLookups(int count);
// Lets every held lookup answer. ResetSite does too.
void ReleaseLookups();

platform::NetAddress V4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
platform::NetAddress V6(std::initializer_list<std::uint16_t> groups, std::uint32_t scope = 0);
bool SameAddress(const platform::NetAddress& a, const platform::NetAddress& b);

}  // namespace tavlen::fake
