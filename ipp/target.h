// The printers a tavlen-ipp printer prints to: the device URIs of the
// scheme "tavlen" and the library connection each one names. Pure: no
// system calls, so the parse is tested on its own.
#pragma once

#include <string>

namespace tavlen_ipp {

struct Target {
    enum class Kind { kNetwork, kLpt, kCom, kUsb, kFile };
    Kind kind = Kind::kNetwork;
    std::string host;      // kNetwork: a host name or address (IPv6 without brackets)
    unsigned port = 9100;  // kNetwork
    int number = 0;        // kLpt, kCom: 1 to 3; kUsb: the USB port number, 0 for the first printer
    unsigned baud = 9600;  // kCom
    int handshake = 0;     // kCom
    std::string path;      // kFile: an absolute path without "." or ".." parts
};

// Reads a device URI:
//   tavlen://HOST[:PORT]           network, port 9100 when none is given ([IPv6]:PORT too)
//   socket://HOST[:PORT]           the same (what PAPPL's web page makes of a "Network Printer")
//   tavlen:/lpt1 to tavlen:/lpt3
//   tavlen:/com1 to tavlen:/com3   with ?baud=N&handshake=N (either or both)
//   tavlen:/usb                    the first supported USB printer
//   tavlen:/usb/N                  the USB printer with port number N (1 to 65535)
//   tavlen:/file?path=FILE         the capture file FILE (percent-encoded)
// Returns an empty text, or why the URI is refused.
std::string ParseTarget(const std::string& uri, Target& out);

// The URI of a target, as ParseTarget reads it back.
std::string TargetUri(const Target& target);

}  // namespace tavlen_ipp
