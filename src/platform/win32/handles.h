// The Windows backend's handles: every kind of seam handle carries a HANDLE
// (or, for sockets, a SOCKET) in its value.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/platform.h"

namespace tavlen::platform::win32 {

template <class Kind>
HANDLE AsHandle(HandleOf<Kind> h) {
    return reinterpret_cast<HANDLE>(h.value);
}

// The seam handle of kind H for `h`; invalid for INVALID_HANDLE_VALUE and null.
template <class H>
H FromHandle(HANDLE h) {
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return kInvalidHandle;
    return H{reinterpret_cast<std::intptr_t>(h)};
}

// Gives the open port `h` a completion event of its own for its overlapped
// writes (kept until ClosePort); a port without one makes one per write.
// Returns `h`.
PortHandle WithPortEvent(PortHandle h);

// The completion event of the port, or nullptr when it has none.
HANDLE PortEventOf(HANDLE port);

}  // namespace tavlen::platform::win32
