// Network printers that announce themselves by DNS-SD as raw print
// services (_pdl-datastream._tcp), found through avahi-daemon.
#pragma once

#include <functional>
#include <string>

namespace tavlen_ipp {

struct PdlService {
    std::string name;     // the service's instance name, for people
    std::string host;     // the host name it announces
    std::string address;  // the address the host name resolved to
    unsigned port = 0;
    std::string make, model;  // the TXT keys usb_MFG and usb_MDL, when given
};

// Browses for _pdl-datastream._tcp services for at most `waitMs`
// milliseconds (less once avahi reports it has listed every one it knows and
// each is resolved), calling `each` for every resolved one; `each` returns
// true to stop. False when avahi-daemon cannot be reached.
bool BrowsePdlServices(int waitMs, const std::function<bool(const PdlService&)>& each);

}  // namespace tavlen_ipp
