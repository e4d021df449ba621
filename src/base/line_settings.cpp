/*
 * Translates between neutral serial line settings and the DCB record. Writing replaces only the
 * flag bits the settings decide and merges them into the flags already there, so the caller must
 * have filled the record first. Reading checks the record's sizes and then decodes it. Both
 * directions use the same bit positions, so changing a constant here affects them together.
 */
#include "base/line_settings.h"

namespace tavlen::line {

namespace {

// DCB flag bits.
constexpr std::uint32_t kBinary = 1u << 0;
constexpr std::uint32_t kParityCheck = 1u << 1;
constexpr std::uint32_t kOutxCtsFlow = 1u << 2;
constexpr std::uint32_t kOutxDsrFlow = 1u << 3;
constexpr std::uint32_t kDtrShift = 4;
constexpr std::uint32_t kOutX = 1u << 8;
constexpr std::uint32_t kInX = 1u << 9;
constexpr std::uint32_t kRtsShift = 12;
constexpr std::uint32_t kControlMask = 3u;
constexpr std::uint32_t kControlHandshake = 2u;
// fBinary up to fAbortOnError: the bits the settings decide. The ones above
// belong to the port.
constexpr std::uint32_t kOwnFlags = (1u << 15) - 1;

}  // namespace

// Software flow control stays at its false defaults, so the XON and XOFF characters and limits are
// carried without being switched on.
Settings ForCall(std::uint32_t baudRate, std::int32_t handshake) {
    Settings s;
    s.baudRate = baudRate;
    s.dataBits = 8;
    s.parity = Parity::kNone;
    s.stopBits = StopBits::kOne;
    // Without a parity nothing is checked.
    s.checkParity = true;
    s.rtsCtsFlow = handshake != 0;
    s.dsrDtrFlow = handshake != 0;
    s.xonChar = 17;
    s.xoffChar = 19;
    s.xonLimit = 2048;
    s.xoffLimit = 3072;
    return s;
}

void WriteDcb(const Settings& s, DcbRecord& record) {
    record.length = sizeof(DcbRecord);
    record.baudRate = s.baudRate;
    record.xonLimit = s.xonLimit;
    record.xoffLimit = s.xoffLimit;
    record.byteSize = s.dataBits;
    record.parity = static_cast<std::uint8_t>(s.parity);
    record.stopBits = static_cast<std::uint8_t>(s.stopBits);
    record.xonChar = s.xonChar;
    record.xoffChar = s.xoffChar;
    // fAbortOnError, the error-character and null-stripping flags, and DTR
    // and RTS without flow control: 0.
    std::uint32_t own = kBinary;
    if (s.checkParity) own |= kParityCheck;
    if (s.rtsCtsFlow) own |= kOutxCtsFlow | (kControlHandshake << kRtsShift);
    if (s.dsrDtrFlow) own |= kOutxDsrFlow | (kControlHandshake << kDtrShift);
    if (s.xonXoffOutput) own |= kOutX;
    if (s.xonXoffInput) own |= kInX;
    // With parity checking, both hardware controls and no software flow control, own is 0x202F.
    // The old bits must be cleared first: an RTS control of 1 combined with the new 2 would
    // otherwise become 3.
    record.flags = (record.flags & ~kOwnFlags) | own;
}

bool ReadDcb(const DcbRecord& record, Settings& settings) {
    // The range checks precede the casts, so each Parity and StopBits value produced is a named
    // one. A refusal leaves settings untouched.
    if (record.byteSize < 5 || record.byteSize > 8 || record.parity > 4 || record.stopBits > 2) return false;
    Settings s;
    s.baudRate = record.baudRate;
    s.dataBits = record.byteSize;
    s.parity = static_cast<Parity>(record.parity);
    s.stopBits = static_cast<StopBits>(record.stopBits);
    s.checkParity = (record.flags & kParityCheck) != 0;
    // Flags 0x1004, the CTS wait with an RTS control of 1, count as flow control; writing the
    // result back raises that control to 2.
    s.rtsCtsFlow =
        (record.flags & kOutxCtsFlow) != 0 || ((record.flags >> kRtsShift) & kControlMask) == kControlHandshake;
    s.dsrDtrFlow =
        (record.flags & kOutxDsrFlow) != 0 || ((record.flags >> kDtrShift) & kControlMask) == kControlHandshake;
    s.xonXoffOutput = (record.flags & kOutX) != 0;
    s.xonXoffInput = (record.flags & kInX) != 0;
    s.xonChar = record.xonChar;
    s.xoffChar = record.xoffChar;
    s.xonLimit = record.xonLimit;
    s.xoffLimit = record.xoffLimit;
    settings = s;
    return true;
}

}  // namespace tavlen::line
