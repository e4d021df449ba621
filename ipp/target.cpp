// The tavlen device URIs.
#include "target.h"

namespace tavlen_ipp {

namespace {

// "a" + b + "c", built by appends (GCC 12 at -O3 takes the operator+ chain
// for overlapping copies).
std::string Join(const char* a, const std::string& b, const char* c) {
    std::string out(a);
    out.append(b);
    out.append(c);
    return out;
}

// Takes decimal digits only, so a sign or a space is refused. At most 9 digits keeps v below
// 1000000000, which fits even a 32-bit unsigned long. `out` is written only on success, so a
// caller's default survives a refusal.
bool Number(const std::string& text, unsigned long low, unsigned long high, unsigned long& out) {
    if (text.empty() || text.size() > 9) return false;
    unsigned long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned long>(c - '0');
    }
    if (v < low || v > high) return false;
    out = v;
    return true;
}

// %XX decoded; false for a broken escape or a NUL.
bool Decode(const std::string& in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // Both digits must be there: a value ending in "%4" is refused before in[i + 2] is read.
        if (i + 2 >= in.size()) return false;
        const auto hex = [](char c) {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        const int a = hex(in[i + 1]), b = hex(in[i + 2]);
        if (a < 0 || b < 0 || (a == 0 && b == 0)) return false;
        // "%2F" gives 2 * 16 + 15 = 47, the slash. The loop's own ++i then passes the percent
        // sign, and the line below the two digits.
        out += static_cast<char>(a * 16 + b);
        i += 2;
    }
    return true;
}

// The query's name=value pairs, each name once: false for anything else.
bool Query(const std::string& query, const char* const* names, std::string* values, int count, std::string& why) {
    // One flag for each accepted name, so count must not exceed 4.
    bool seen[4] = {};
    std::size_t at = 0;
    // The <= lets an empty last part through to the check below: "baud=9600&" is refused for its
    // empty second pair, and so is a wholly empty query. Callers for whom the query is optional
    // must test for that first.
    while (at <= query.size()) {
        std::size_t end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(at, end - at);
        // Only the first = splits, so a value may contain more of them. The name is compared as
        // written, without decoding.
        const std::size_t eq = pair.find('=');
        if (eq == std::string::npos) {
            why = Join("the query part \"", pair, "\" is not name=value");
            return false;
        }
        const std::string name = pair.substr(0, eq);
        int k = 0;
        while (k < count && name != names[k]) ++k;
        if (k == count) {
            why = Join("the query names \"", name, "\", which this device does not take");
            return false;
        }
        if (seen[k]) {
            why = Join("the query names \"", name, "\" twice");
            return false;
        }
        seen[k] = true;
        if (!Decode(pair.substr(eq + 1), values[k])) {
            why = Join("the value of \"", name, "\" is not well encoded");
            return false;
        }
        at = end + 1;
    }
    return true;
}

// Accepts an absolute path whose parts are all non-empty and neither "." nor "..". It looks at the
// text only: "/a//b" fails on its empty middle part, and "/" alone fails for its trailing slash.
bool SafePath(const std::string& path) {
    if (path.empty() || path[0] != '/' || path.back() == '/') return false;
    std::size_t at = 1;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(at, end - at);
        if (part.empty() || part == "." || part == "..") return false;
        at = end + 1;
    }
    return true;
}

}  // namespace

// Tries the network forms first, then the local devices. `out` starts from the defaults, but a
// refusal can leave it partly filled, for example with kind and number set when a com port's query
// is wrong, so callers must go by the returned text.
std::string ParseTarget(const std::string& uri, Target& out) {
    out = Target{};
    static const std::string kNet = "tavlen://", kSocket = "socket://", kLocal = "tavlen:/";
    const bool socket = uri.compare(0, kSocket.size(), kSocket) == 0;
    if (socket || uri.compare(0, kNet.size(), kNet) == 0) {
        std::string rest = uri.substr(socket ? kSocket.size() : kNet.size());
        // One trailing slash is tolerated; any other slash is refused below.
        if (!rest.empty() && rest.back() == '/') rest.pop_back();
        if (rest.find_first_of("/?#@") != std::string::npos) {
            return "a network URI is tavlen://HOST[:PORT] (or socket://HOST[:PORT]) and nothing more";
        }
        std::string host, port;
        // Brackets keep the address's own colons apart from the port's: "[::1]:9101" gives host
        // "::1" and port "9101".
        if (!rest.empty() && rest[0] == '[') {
            const std::size_t close = rest.find(']');
            if (close == std::string::npos) return "the IPv6 address has no closing bracket";
            host = rest.substr(1, close - 1);
            const std::string after = rest.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':') return "text after the IPv6 address";
                port = after.substr(1);
                if (port.empty()) return "an empty port";
            }
        } else {
            // The first colon ends the host, so an IPv6 address without brackets is refused:
            // "fe80::1" would leave ":1" as its port. Without a colon, substr takes the whole
            // text.
            const std::size_t colon = rest.find(':');
            host = rest.substr(0, colon);
            if (colon != std::string::npos) {
                port = rest.substr(colon + 1);
                if (port.empty()) return "an empty port";
            }
        }
        if (host.empty()) return "no host";
        unsigned long p = 9100;
        if (!port.empty() && !Number(port, 1, 65535, p)) return "the port is not 1 to 65535";
        out.kind = Target::Kind::kNetwork;
        out.host = host;
        out.port = static_cast<unsigned>(p);
        return "";
    }
    if (uri.compare(0, kLocal.size(), kLocal) != 0) return "not a tavlen: URI";
    std::string rest = uri.substr(kLocal.size());
    std::string query;
    // A bare "?" leaves the query empty, the same as having none.
    if (const std::size_t q = rest.find('?'); q != std::string::npos) {
        query = rest.substr(q + 1);
        rest = rest.substr(0, q);
    }
    std::string why;
    if ((rest == "lpt1" || rest == "lpt2" || rest == "lpt3") && query.empty()) {
        out.kind = Target::Kind::kLpt;
        // The whole name was matched above, so character 3 is a digit from 1 to 3.
        out.number = rest[3] - '0';
        return "";
    }
    if (rest == "com1" || rest == "com2" || rest == "com3") {
        out.kind = Target::Kind::kCom;
        out.number = rest[3] - '0';
        // Query refuses an empty text, so a port without settings skips it and keeps the default
        // baud and handshake.
        if (!query.empty()) {
            static const char* const names[] = {"baud", "handshake"};
            std::string values[2];
            if (!Query(query, names, values, 2, why)) return why;
            unsigned long v = 0;
            // Values stand in the order of `names`. An empty one, absent or written as "baud=",
            // keeps the default.
            if (!values[0].empty()) {
                if (!Number(values[0], 1, 4000000, v)) return "the baud rate is not a number";
                out.baud = static_cast<unsigned>(v);
            }
            if (!values[1].empty()) {
                if (!Number(values[1], 0, 1, v)) return "the handshake is not 0 or 1";
                out.handshake = static_cast<int>(v);
            }
        }
        return "";
    }
    if (rest == "usb" && query.empty()) {
        out.kind = Target::Kind::kUsb;
        return "";
    }
    if (rest.compare(0, 4, "usb/") == 0 && query.empty()) {
        unsigned long n = 0;
        // 0 is refused because Target uses it for the first printer, which plain "usb" names.
        if (!Number(rest.substr(4), 1, 65535, n)) return "the USB port number is not 1 to 65535";
        out.kind = Target::Kind::kUsb;
        out.number = static_cast<int>(n);
        return "";
    }
    if (rest == "file") {
        static const char* const names[] = {"path"};
        std::string values[1];
        // No test for an empty query here: the path is required, so Query's refusal is wanted.
        if (!Query(query, names, values, 1, why)) return why;
        // Checked after decoding, so that "%2E%2E" is recognised as "..".
        if (!SafePath(values[0])) return "the file path is not absolute, or has empty, \".\" or \"..\" parts";
        out.kind = Target::Kind::kFile;
        out.path = values[0];
        return "";
    }
    return "not one of the tavlen devices (tavlen://HOST[:PORT], tavlen:/lpt1-3, /com1-3, /usb, /usb/N, /file?path=FILE)";
}

// Builds text that ParseTarget can read back, and relies on the fields being in the ranges it
// accepts; nothing is checked here.
std::string TargetUri(const Target& t) {
    std::string uri;
    switch (t.kind) {
        case Target::Kind::kNetwork:
            uri = "tavlen://";
            // A colon in the host means IPv6; without brackets ParseTarget would take what follows
            // the first colon for the port.
            if (t.host.find(':') != std::string::npos) {
                uri.append("[").append(t.host).append("]");
            } else {
                uri.append(t.host);
            }
            // 9100 is left out because ParseTarget fills it in.
            if (t.port != 9100) uri.append(":").append(std::to_string(t.port));
            break;
        case Target::Kind::kLpt: uri.append("tavlen:/lpt").append(std::to_string(t.number)); break;
        case Target::Kind::kCom:
            // Both settings are written even at their defaults, so com1 becomes
            // "tavlen:/com1?baud=9600&handshake=0".
            uri.append("tavlen:/com").append(std::to_string(t.number)).append("?baud=").append(std::to_string(t.baud));
            uri.append("&handshake=").append(std::to_string(t.handshake));
            break;
        case Target::Kind::kUsb:
            uri.append("tavlen:/usb");
            if (t.number != 0) uri.append("/").append(std::to_string(t.number));
            break;
        case Target::Kind::kFile: {
            uri.append("tavlen:/file?path=");
            static const char* hex = "0123456789ABCDEF";
            // The unsigned type matters: a byte of 0x80 or more would be negative as a signed
            // char, and c >> 4 would then index before `hex`.
            for (unsigned char c : t.path) {
                // Everything outside this set is escaped, including "%" and "&", which Decode and
                // Query would otherwise interpret. A space, 0x20, becomes "%20".
                if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                    c == '-' || c == '_' || c == '.' || c == '~') {
                    uri += static_cast<char>(c);
                } else {
                    uri += '%';
                    uri += hex[c >> 4];
                    uri += hex[c & 15];
                }
            }
            break;
        }
    }
    return uri;
}

}  // namespace tavlen_ipp
