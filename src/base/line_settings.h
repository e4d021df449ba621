// Serial line settings in one neutral record, and its exchange with the
// Windows DCB layout that a serial port reports and takes. What each setting
// means is decided here once; the backends apply the record as it is (the
// Windows one the DCB layout, the Linux one the neutral fields). Nothing
// here touches the system, so every host tests it.
#pragma once

#include <cstdint>

namespace tavlen::line {

enum class Parity : std::uint8_t { kNone, kOdd, kEven, kMark, kSpace };
enum class StopBits : std::uint8_t { kOne, kOneAndHalf, kTwo };

struct Settings {
    std::uint32_t baudRate = 9600;  // bits per second
    std::uint8_t dataBits = 8;      // 5 to 8
    Parity parity = Parity::kNone;
    StopBits stopBits = StopBits::kOne;
    // Received bytes are checked against the parity, when the line has one.
    bool checkParity = false;
    // Hardware flow control by RTS and CTS: output waits while the printer
    // drops CTS, RTS tells it when the input has room.
    bool rtsCtsFlow = false;
    // The same by DTR and DSR. Linux ports have no such control.
    bool dsrDtrFlow = false;
    // Software flow control: output stops at the XOFF character and goes on
    // at XON; input sends them at the limits below.
    bool xonXoffOutput = false;
    bool xonXoffInput = false;
    char xonChar = 17;
    char xoffChar = 19;
    std::uint16_t xonLimit = 0;   // bytes queued below which XON is sent
    std::uint16_t xoffLimit = 0;  // room left below which XOFF is sent

    friend bool operator==(const Settings&, const Settings&) = default;
};

// The line settings of a serial port, laid out as the Windows DCB record
// (28 bytes), so that what the port reports survives a round trip unchanged.
struct DcbRecord {
    std::uint32_t length;    // 28
    std::uint32_t baudRate;  // bits per second
    // The DCB flag bits, lowest first: fBinary, fParity, fOutxCtsFlow,
    // fOutxDsrFlow, fDtrControl (2 bits), fDsrSensitivity, fTXContinueOnXoff,
    // fOutX, fInX, fErrorChar, fNull, fRtsControl (2 bits), fAbortOnError,
    // then 17 bits the port owns.
    std::uint32_t flags;
    std::uint16_t reserved;
    std::uint16_t xonLimit;
    std::uint16_t xoffLimit;
    std::uint8_t byteSize;
    std::uint8_t parity;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    std::uint8_t stopBits;  // 0 one, 1 one and a half, 2 two
    char xonChar;
    char xoffChar;
    char errorChar;
    char eofChar;
    char eventChar;
    std::uint16_t reserved1;
};
static_assert(sizeof(DcbRecord) == 28);

// What the library's serial calls ask for: `baudRate`, eight data bits, no
// parity, one stop bit, and with a non-zero `handshake` both hardware flow
// controls; no software flow control.
Settings ForCall(std::uint32_t baudRate, std::int32_t handshake);

// Writes `settings` into the DCB record `record`: the length, the rate, the
// sizes, the characters, the limits and every flag from fBinary up to
// fAbortOnError (binary mode always; DTR and RTS off unless they carry flow
// control). The port's own bits and the fields the settings do not name
// keep what the port reported.
void WriteDcb(const Settings& settings, DcbRecord& record);

// The settings a DCB record holds; false when its sizes, parity or stop bits
// are none the line knows. Hardware flow control counts as on when either
// of its halves is (the output wait or the handshake line).
bool ReadDcb(const DcbRecord& record, Settings& settings);

}  // namespace tavlen::line
