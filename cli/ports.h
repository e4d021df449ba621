// The port syntax of the tool, the same in every subcommand:
//   file                   the capture file PBuffi.txt in the current directory
//   file:PATH              the file at PATH, created or truncated (LBL_OpenFile)
//   lpt1 .. lpt3           the parallel ports
//   com1 .. com3[:BAUD[:hs]]  the serial ports, at BAUD (else 9600), with
//                          hardware handshake when ":hs" follows
//   usb                    the first supported USB printer
//   usb:N                  the USB printer with port number N
//   tcp:ADDRESS[:PORT]     a network printer: a host name, an IPv4 or IPv6
//                          address (port 9100 when none is given; an IPv6
//                          address with a port is written [ADDRESS]:PORT)
// Names are not case-sensitive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavlen::cli {

struct Port {
    enum class Kind { kFile, kLpt, kCom, kUsb, kTcp };
    Kind kind = Kind::kFile;
    int number = 0;          // lpt/com 1..3; usb: the port number, 0 for any printer
    std::uint32_t baud = 0;  // com: 0 keeps the opening rate of 9600
    bool handshake = false;  // com
    std::string address;     // tcp
    std::string path;        // file: the file's path, empty for PBuffi.txt
    std::uint32_t tcpPort = 9100;
    std::string text;  // as the user wrote it

    // The number OpenPort takes for this port (not for tcp, nor a file's path).
    std::int32_t OpenPortNumber() const;
};

// Parses a port; nullopt with the reason in `why` for anything else.
std::optional<Port> ParsePort(std::string_view text, std::string& why);

// Opens the connection (OpenPort, SetPCComPort for a rate or handshake, or
// LBL_ConnectEx). 0, or the exit code after the failure has been reported.
int OpenConnection(const Port& port);
void CloseConnection(const Port& port);

// Closes the connection when it goes out of scope.
class Connection {
public:
    explicit Connection(const Port& port) : port_(port), result_(OpenConnection(port)) {}
    ~Connection() {
        if (result_ == 0) CloseConnection(port_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // 0 when open, else the exit code.
    int result() const { return result_; }

private:
    const Port& port_;
    int result_;
};

}  // namespace tavlen::cli
