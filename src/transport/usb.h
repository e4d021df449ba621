// USB printer discovery: finds a present, supported USB printer and opens it.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace tavlen {

struct UsbWanted {
    // Consult the recorded port numbers at all; without it any supported
    // printer will do and `path` receives each examined path as reported.
    bool checkPort = true;
    // With checkPort: any port number (OpenPort(255)), else exactly `port`.
    bool anyPort = false;
    std::uint32_t port = 0;
    // Without checkPort: 260 units that receive the path, in the system's
    // letter case, of each interface examined (so the accepted one's last).
    char16_t* path = nullptr;
    // 260 units that receive each accepted path in lower case (the stored
    // device path of the connection record); null: not kept.
    char16_t* stored = nullptr;
};

// Enumerates the present USB printer interfaces and returns the handle of
// the first one that is accepted and opens; an invalid handle when none
// does, with the reason the list ended.
// An interface is accepted when its path fits the stored device path, names
// a supported model and, with checkPort, has the wanted port number. Each
// accepted path, in lower case, goes to `wanted.stored`.
platform::Result<platform::PortHandle> FindUsbPrinter(const UsbWanted& wanted);

}  // namespace tavlen
