#include "fake/fake_site.h"

#include <algorithm>
#include <chrono>

#include "fake/fake_clock.h"
#include "fake/fake_platform.h"

namespace tavlen::fake {

namespace {
FakeSite* g_site = new FakeSite;  // never freed: lookup threads may outlive a test
}

FakeSite& Site() { return *g_site; }

void ResetSite() {
    FakeSite& s = *g_site;
    const std::lock_guard<std::mutex> lock(s.mutex);
    // A lookup a test left held goes on, and is no longer counted.
    ++s.releases;
    s.changed.notify_all();
    s.names.clear();
    s.asked.clear();
    s.lookupsHeld = 0;
    s.lookupsFinished = 0;
    s.noIpv6Sockets = false;
    s.connectScripts.clear();
    s.attempts.clear();
    s.interfaces.clear();
}

bool WaitForLookups(int count) {
    std::unique_lock<std::mutex> lock(g_site->mutex);
    return g_site->changed.wait_for(lock, std::chrono::seconds(30), [&] { return g_site->lookupsFinished >= count; });
}

void ReleaseLookups() {
    const std::lock_guard<std::mutex> lock(g_site->mutex);
    ++g_site->releases;
    g_site->changed.notify_all();
}

platform::NetAddress V4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    platform::NetAddress n;
    n.family = 4;
    n.bytes[0] = a;
    n.bytes[1] = b;
    n.bytes[2] = c;
    n.bytes[3] = d;
    return n;
}

bool SameAddress(const platform::NetAddress& a, const platform::NetAddress& b) {
    return a.family == b.family && a.scope == b.scope && std::equal(a.bytes, a.bytes + 16, b.bytes);
}

platform::NetAddress V6(std::initializer_list<std::uint16_t> groups, std::uint32_t scope) {
    platform::NetAddress n;
    n.family = 6;
    int i = 0;
    for (std::uint16_t g : groups) {
        // Each group is stored high byte first, as in network order: 0x2001 becomes 0x20, 0x01.
        // Groups fill the address from the front, so a run of zeros has to be spelled out.
        n.bytes[2 * i] = static_cast<std::uint8_t>(g >> 8);
        n.bytes[2 * i + 1] = static_cast<std::uint8_t>(g & 0xFF);
        ++i;
    }
    n.scope = scope;
    return n;
}

}  // namespace tavlen::fake

namespace tavlen::platform {

ResolveStatus ResolveHost(const char* name, AddressVisitor visit, void* context) {
    fake::FakeSite& s = fake::Site();
    fake::FakeLookup lookup;
    bool known = false;
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        s.asked.emplace_back(name);
        const auto it = s.names.find(name);
        if (it != s.names.end()) {
            lookup = it->second;
            known = true;
        }
    }
    if (lookup.held) {
        std::unique_lock<std::mutex> lock(s.mutex);
        const int release = s.releases;
        ++s.lookupsHeld;
        s.changed.notify_all();
        s.changed.wait(lock, [&] { return s.releases != release; });
        if (s.lookupsHeld > 0) --s.lookupsHeld;
    }
    if (lookup.takesMs > 0) fake::Clock().Advance(lookup.takesMs);
    const ResolveStatus status = known ? lookup.status : ResolveStatus::kNotFound;
    if (status == ResolveStatus::kResolved) {
        for (const NetAddress& a : lookup.addresses) {
            if (!visit(context, a)) break;
        }
    }
    const std::lock_guard<std::mutex> lock(s.mutex);
    ++s.lookupsFinished;
    s.changed.notify_all();
    return status;
}

std::uint32_t InterfaceIndex(const char* name) {
    const auto& interfaces = fake::Site().interfaces;
    const auto it = interfaces.find(name);
    return it == interfaces.end() ? 0 : it->second;
}

bool InterfaceIndexExists(std::uint32_t index) {
    for (const auto& [name, i] : fake::Site().interfaces) {
        if (i == index) return true;
    }
    return false;
}

}  // namespace tavlen::platform
