// The Windows backend's ports: the completion events that the ports and the
// USB printers keep for their overlapped writes.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/platform.h"

namespace tavlen::platform::win32 {

// Gives the open port `h` a completion event of its own for its overlapped
// writes (kept until ClosePort); a port without one makes one per write.
// Returns `h`.
PortHandle WithPortEvent(PortHandle h);

// The completion event of the port, or nullptr when it has none.
HANDLE PortEventOf(HANDLE port);

}  // namespace tavlen::platform::win32
