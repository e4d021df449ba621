#include "ports.h"

#include <cctype>
#include <filesystem>
#include <string>

#include "tavlen.h"
#include "tool.h"

namespace tavlen::cli {

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 have where char is signed.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A decimal number from 1 to `max` written with digits only.
bool Number(std::string_view s, std::uint64_t max, std::uint64_t& value) {
    // Ten digits are enough for 4294967295 and cannot overflow the 64-bit value. Leading zeros
    // count towards the ten.
    if (s.empty() || s.size() > 10) return false;
    value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value >= 1 && value <= max;
}

}  // namespace

// Maps the kinds onto one number range: lpt1 to lpt3 give 1 to 3, com1 to com3 give 4 to 6, and
// usb:1 gives 7. Plain usb gives 255.
std::int32_t Port::OpenPortNumber() const {
    switch (kind) {
        case Kind::kFile: return 0;
        case Kind::kLpt: return number;
        case Kind::kCom: return number + 3;
        case Kind::kUsb: return number == 0 ? 255 : number + 6;
        case Kind::kTcp: return -1;
    }
    return -1;
}

std::optional<Port> ParsePort(std::string_view original, std::string& why) {
    const std::string text = Lower(original);
    Port p;
    p.text = std::string(original);
    const std::size_t colon = text.find(':');
    const std::string head = text.substr(0, colon);
    const std::string rest = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    const bool hasRest = colon != std::string::npos;
    std::uint64_t n = 0;

    if (head == "file") {
        p.kind = Port::Kind::kFile;
        if (!hasRest) return p;
        // The path as written: names are not changed in case.
        p.path = std::string(original.substr(colon + 1));
        if (p.path.empty()) {
            why = "the file's path is missing after \"file:\"";
            return std::nullopt;
        }
        return p;
    }
    if (head.size() == 4 && (head.rfind("lpt", 0) == 0 || head.rfind("com", 0) == 0) && head[3] >= '1' &&
        head[3] <= '3') {
        p.number = head[3] - '0';
        if (head[0] == 'l') {
            p.kind = Port::Kind::kLpt;
            if (hasRest) {
                why = "a parallel port takes no settings";
                return std::nullopt;
            }
            return p;
        }
        p.kind = Port::Kind::kCom;
        if (!hasRest) return p;
        const std::size_t second = rest.find(':');
        const std::string baud = rest.substr(0, second);
        if (!Number(baud, 0xFFFFFFFFu, n)) {
            why = "the baud rate must be a number";
            return std::nullopt;
        }
        p.baud = static_cast<std::uint32_t>(n);
        if (second != std::string::npos) {
            if (rest.substr(second + 1) != "hs") {
                why = "after the baud rate only \":hs\" (hardware handshake) may follow";
                return std::nullopt;
            }
            p.handshake = true;
        }
        return p;
    }
    if (head == "usb") {
        p.kind = Port::Kind::kUsb;
        if (!hasRest) return p;
        if (!Number(rest, 65535, n)) {
            why = "a USB port number is 1 to 65535";
            return std::nullopt;
        }
        if (n == 249) {
            // OpenPort(255) means the first printer, whatever its number.
            why = "usb:249 cannot be chosen by number; use usb for the first printer";
            return std::nullopt;
        }
        p.number = static_cast<int>(n);
        return p;
    }
    if (head == "tcp" && hasRest) {
        p.kind = Port::Kind::kTcp;
        const std::string_view target = std::string_view(original).substr(colon + 1);
        std::string_view address = target;
        std::string_view portText;
        if (!target.empty() && target.front() == '[') {
            const std::size_t close = target.find(']');
            if (close == std::string_view::npos) {
                why = "an address in brackets needs its closing bracket";
                return std::nullopt;
            }
            // The brackets stay: within them the library decodes a zone
            // written "%25" as in a URL ("[fe80::1%25eth0]"), which it would
            // refuse bare.
            address = close > 1 ? target.substr(0, close + 1) : std::string_view();
            const std::string_view after = target.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':') {
                    why = "only \":PORT\" may follow the address in brackets";
                    return std::nullopt;
                }
                portText = after.substr(1);
                if (portText.empty()) {
                    why = "the TCP port is missing after the colon";
                    return std::nullopt;
                }
            }
        } else if (const std::size_t c = target.find(':');
                   c != std::string_view::npos && target.find(':', c + 1) == std::string_view::npos) {
            address = target.substr(0, c);
            portText = target.substr(c + 1);
            if (portText.empty()) {
                why = "the TCP port is missing after the colon";
                return std::nullopt;
            }
        }
        if (address.empty()) {
            why = "the network address is missing";
            return std::nullopt;
        }
        if (!portText.empty()) {
            if (!Number(portText, 65535, n)) {
                why = "a TCP port is 1 to 65535";
                return std::nullopt;
            }
            p.tcpPort = static_cast<std::uint32_t>(n);
        }
        p.address = std::string(address);
        return p;
    }
    why = "not a port: use file, file:PATH, lpt1..lpt3, com1..com3[:BAUD[:hs]], usb, usb:N or tcp:ADDRESS[:PORT]";
    return std::nullopt;
}

int OpenConnection(const Port& port) {
    if (port.kind == Port::Kind::kTcp) {
        // Host names and IPv6 addresses too, within the connect limit.
        const Text16 address = ToText16(port.address);
        const std::int32_t r = LBL_ConnectEx(address.c_str(), port.tcpPort, 0);
        if (r != 0) {
            return ReportFailure("LBL_ConnectEx(\"" + port.address + "\", " + std::to_string(port.tcpPort) + ", 0)", r);
        }
        return 0;
    }
    if (port.kind == Port::Kind::kFile && !port.path.empty()) {
        const std::int32_t r = LBL_OpenFile(PathText(std::filesystem::u8path(port.path)).c_str());
        return r == 0 ? 0 : ReportFailure("LBL_OpenFile(\"" + port.path + "\")", r);
    }
    const std::int32_t number = port.OpenPortNumber();
    const std::int32_t r = OpenPort(number);
    if (r != 0) return ReportFailure("OpenPort(" + std::to_string(number) + ") for " + port.text, r);
    if (port.kind == Port::Kind::kCom && (port.baud != 0 || port.handshake)) {
        const std::uint32_t baud = port.baud != 0 ? port.baud : 9600;
        const std::int32_t s = SetPCComPort(baud, port.handshake ? 1 : 0);
        if (s != 0) {
            ClosePort();
            return ReportFailure("SetPCComPort(" + std::to_string(baud) + ", " + (port.handshake ? "1" : "0") + ")", s);
        }
    }
    return 0;
}

void CloseConnection(const Port& port) {
    if (port.kind == Port::Kind::kTcp) {
        LBL_CloseConnect();
    } else {
        ClosePort();
    }
}

}  // namespace tavlen::cli
