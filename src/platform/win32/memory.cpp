// Windows backend: the process heap.
#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/handles.h"

namespace tavlen::platform {

using win32::AsHandle;
using win32::FromHandle;

// Serves memory blocks from the process heap, zeroed or with undefined content; both allocators
// return null on failure, and Release ignores null but otherwise needs a block from here.
void* AllocateZeroed(std::size_t size) { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size); }

void* Allocate(std::size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

void Release(void* p) {
    if (p != nullptr) HeapFree(GetProcessHeap(), 0, p);
}

}  // namespace tavlen::platform
