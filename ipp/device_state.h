// What a printer's device tells about its state, as the printer-state-
// reasons the app sets and a text a person can read. Pure: no PAPPL, no
// library calls, so the readings are tested on their own.
#pragma once

#include <string>

namespace tavlen_ipp {

struct DeviceState {
    bool mediaEmpty = false;  // media-empty
    bool offline = false;     // offline
    bool other = false;       // other
    std::string text;         // why, for people; empty when all is well

    bool operator==(const DeviceState&) const = default;
};

// The port status byte of the USB printing class (LBL_ErrorReportUSB's
// result, signed or not): bit 5 paper empty -> media-empty; bit 4 clear
// (not selected) -> offline; bit 3 clear (an error) -> other.
DeviceState FromUsbStatus(int statusByte);

// The status number a printer answers on a serial line (LBL_ErrorReport):
// 0 is a printer with nothing to report; any other number is the
// printer's own, shown to people as it is, with the reason other.
DeviceState FromSerialStatus(int number);

// A device that does not open: offline, with the library's detail.
DeviceState FromOpenFailure(const std::string& uri, const std::string& detail);

}  // namespace tavlen_ipp
