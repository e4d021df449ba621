// The Windows backend's handles: every kind of seam handle carries a HANDLE
// (or, for sockets, a SOCKET) in its value.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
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

// The result of an open that gave `h`: the seam handle, and the system's
// reason (GetLastError, read at once) when it failed.
template <class H>
Result<H> Opened(HANDLE h) {
    const H handle = FromHandle<H>(h);
    if (IsValid(handle)) return {handle};
    return {handle, static_cast<std::int32_t>(GetLastError())};
}

// The result of a call that failed with the reason GetLastError holds now.
template <class T>
Result<T> Failed(T value) {
    return {value, static_cast<std::int32_t>(GetLastError())};
}

}  // namespace tavlen::platform::win32
