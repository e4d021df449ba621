// Helpers shared by the Linux backend's files.
#pragma once

#include <string>

#include "platform/platform.h"

namespace tavlen::platform {

// Opens a device node (or a file or FIFO standing in for one) as a port:
// read-write, or write-only for a FIFO, which then needs a reader.
PortHandle OpenDeviceNode(const std::string& path, bool serialLine = false);

}  // namespace tavlen::platform
