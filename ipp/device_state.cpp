// Device status readings.
#include "device_state.h"

namespace tavlen_ipp {

// Bits 4 and 3 are set when all is well, so 0x18 gives no flags and an empty text, 0x38 gives only
// mediaEmpty, and 0x00 gives both offline and other, their texts joined by "; ". The mask makes
// -72 and 184 read alike.
DeviceState FromUsbStatus(int statusByte) {
    const unsigned b = static_cast<unsigned>(statusByte) & 0xFFu;
    DeviceState s;
    s.mediaEmpty = (b & 0x20u) != 0;
    s.offline = (b & 0x10u) == 0;
    s.other = (b & 0x08u) == 0;
    std::string text;
    const auto add = [&text](const char* what) {
        if (!text.empty()) text.append("; ");
        text.append(what);
    };
    if (s.mediaEmpty) add("the printer is out of labels");
    if (s.offline) add("the printer is not selected (offline)");
    if (s.other) add("the printer reports an error");
    s.text = text;
    return s;
}

DeviceState FromSerialStatus(int number) {
    DeviceState s;
    if (number != 0) {
        s.other = true;
        s.text = "the printer answers the status request with ";
        // Pads to two digits: 7 is shown as "07", 12 as "12".
        if (number < 10) s.text.append("0");
        s.text.append(std::to_string(number));
    }
    return s;
}

DeviceState FromOpenFailure(const std::string& uri, const std::string& detail) {
    DeviceState s;
    s.offline = true;
    s.text = "the printer at ";
    s.text.append(uri).append(" cannot be reached: ").append(detail);
    return s;
}

}  // namespace tavlen_ipp
