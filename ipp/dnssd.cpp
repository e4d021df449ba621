// The DNS-SD browse for raw print services, on avahi's client library.
#include "dnssd.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/simple-watch.h>

#include <chrono>
#include <set>
#include <utility>

namespace tavlen_ipp {

namespace {

// State shared by one browse and its avahi callbacks, which get it as their `data` pointer. It
// lives on the stack of BrowsePdlServices, so the client and its resolvers must be gone before
// that function returns. `resolving` counts the resolvers started and not yet answered.
struct Browse {
    AvahiSimplePoll* poll = nullptr;
    AvahiClient* client = nullptr;
    const std::function<bool(const PdlService&)>* each = nullptr;
    int resolving = 0;
    bool allForNow = false;
    bool stopped = false;
    std::set<std::pair<std::string, unsigned>> seen;  // a service seen on several interfaces once
};

// Gives an empty string both for a missing key and for a key without a value. Avahi allocates the
// key and value copies, so they go back through avahi_free.
std::string TxtValue(AvahiStringList* txt, const char* key) {
    AvahiStringList* entry = avahi_string_list_find(txt, key);
    if (entry == nullptr) return "";
    char* k = nullptr;
    char* v = nullptr;
    std::string out;
    if (avahi_string_list_get_pair(entry, &k, &v, nullptr) == 0 && v != nullptr) out = v;
    avahi_free(k);
    avahi_free(v);
    return out;
}

// Every callback ends here. The browse is over when stopped, or when the browser has nothing more
// for now and no resolver is pending; quitting the poll then ends the loop in BrowsePdlServices.
void MaybeDone(Browse& b) {
    if (b.stopped || (b.allForNow && b.resolving == 0)) avahi_simple_poll_quit(b.poll);
}

void Resolved(AvahiServiceResolver* r, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char* name,
              const char*, const char*, const char* host, const AvahiAddress* address, uint16_t port,
              AvahiStringList* txt, AvahiLookupResultFlags, void* data) {
    auto& b = *static_cast<Browse*>(data);
    if (event == AVAHI_RESOLVER_FOUND && !b.stopped && address != nullptr) {
        char text[AVAHI_ADDRESS_STR_MAX];
        avahi_address_snprint(text, sizeof text, address);
        PdlService s;
        s.name = name;
        s.host = host != nullptr ? host : "";
        s.address = text;
        // A link-local IPv6 address means nothing without its interface:
        // the host's announced name is given instead.
        if (address->proto == AVAHI_PROTO_INET6 && s.address.compare(0, 4, "fe80") == 0 && !s.host.empty()) {
            s.address = s.host;
        }
        s.port = port;
        s.make = TxtValue(txt, "usb_MFG");
        s.model = TxtValue(txt, "usb_MDL");
        // The pair is tested after the link-local replacement, so one host seen with fe80
        // addresses on two interfaces is passed on once, under its host name. An IPv4 and a global
        // IPv6 address still count as two. `each` runs only for a new pair, and its true ends the
        // browse.
        if (b.seen.insert({s.address, s.port}).second && (*b.each)(s)) b.stopped = true;
    }
    // Freed after its first event, found or failed, so each resolver lowers the count exactly
    // once.
    avahi_service_resolver_free(r);
    --b.resolving;
    MaybeDone(b);
}

void Browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
             const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* data) {
    auto& b = *static_cast<Browse*>(data);
    switch (event) {
        case AVAHI_BROWSER_NEW:
            // The address of the protocol the service was seen on: an IPv6
            // link-local address would need its interface to be reached.
            if (avahi_service_resolver_new(b.client, interface, protocol, name, type, domain, protocol,
                                           static_cast<AvahiLookupFlags>(0), Resolved, &b) != nullptr) {
                // Counted only when the resolver exists; otherwise no callback would ever lower
                // the count and the browse would last until the deadline.
                ++b.resolving;
            }
            break;
        case AVAHI_BROWSER_ALL_FOR_NOW: b.allForNow = true; break;
        case AVAHI_BROWSER_FAILURE: b.stopped = true; break;
        default: break;
    }
    MaybeDone(b);
}

}  // namespace

// Runs the whole browse on the calling thread, with `each` called from inside the poll loop. True
// means only that the browse was started, even if nothing was found before waitMs ran out; false
// means the poll, client or browser could not be created.
bool BrowsePdlServices(int waitMs, const std::function<bool(const PdlService&)>& each) {
    Browse b;
    b.each = &each;
    b.poll = avahi_simple_poll_new();
    if (b.poll == nullptr) return false;
    int error = 0;
    b.client =
        avahi_client_new(avahi_simple_poll_get(b.poll), static_cast<AvahiClientFlags>(0), nullptr, nullptr, &error);
    if (b.client == nullptr) {
        avahi_simple_poll_free(b.poll);
        return false;
    }
    AvahiServiceBrowser* browser =
        avahi_service_browser_new(b.client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, "_pdl-datastream._tcp", nullptr,
                                  static_cast<AvahiLookupFlags>(0), Browsed, &b);
    if (browser != nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (!b.stopped && !(b.allForNow && b.resolving == 0)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            // One wake-up at most every 100 ms, so the deadline holds.
            if (avahi_simple_poll_iterate(b.poll, static_cast<int>(left.count() < 100 ? left.count() : 100)) != 0) {
                break;
            }
        }
        avahi_service_browser_free(browser);
    }
    // Freeing the client also frees resolvers still pending at the deadline. It must come before
    // the poll it is attached to.
    avahi_client_free(b.client);
    avahi_simple_poll_free(b.poll);
    return browser != nullptr;
}

}  // namespace tavlen_ipp
