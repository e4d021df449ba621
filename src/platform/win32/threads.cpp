// Windows backend: events between threads, threads, sleeping, and the DLL's
// entry point.
#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/handles.h"

namespace tavlen::platform {

using win32::AsHandle;
using win32::FromHandle;

SignalHandle CreateSignal() {
    const HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return FromHandle<SignalHandle>(e);
}

void RaiseSignal(SignalHandle signal) { SetEvent(AsHandle(signal)); }

void ClearSignal(SignalHandle signal) { ResetEvent(AsHandle(signal)); }

bool WaitSignal(SignalHandle signal, std::uint32_t milliseconds) {
    return WaitForSingleObject(AsHandle(signal), milliseconds) == WAIT_OBJECT_0;
}

void CloseSignal(SignalHandle signal) { CloseHandle(AsHandle(signal)); }

namespace {
struct Thread {
    HANDLE handle = nullptr;
    void (*entry)(void*) = nullptr;
    void* argument = nullptr;
};
DWORD WINAPI RunThread(LPVOID t) {
    auto* thread = static_cast<Thread*>(t);
    thread->entry(thread->argument);
    return 0;
}
}  // namespace

ThreadHandle StartThread(void (*entry)(void*), void* argument, std::uint32_t& id) {
    auto* t = static_cast<Thread*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(Thread)));
    if (t == nullptr) return kInvalidHandle;
    t->entry = entry;
    t->argument = argument;
    // Created suspended so that its identifier is stored before it runs.
    DWORD threadId = 0;
    t->handle = CreateThread(nullptr, 0, &RunThread, t, CREATE_SUSPENDED, &threadId);
    if (t->handle == nullptr) {
        HeapFree(GetProcessHeap(), 0, t);
        return kInvalidHandle;
    }
    id = threadId;
    ResumeThread(t->handle);
    return ThreadHandle{reinterpret_cast<std::intptr_t>(t)};
}

void JoinThread(ThreadHandle thread) {
    auto* t = reinterpret_cast<Thread*>(thread.value);
    WaitForSingleObject(t->handle, INFINITE);
    CloseHandle(t->handle);
    HeapFree(GetProcessHeap(), 0, t);
}

namespace {
// A fiber-local slot whose callback runs at thread end with the thread's
// value; the system keeps the value itself, so no thread-local object (whose
// storage the runtime may already have released) is touched then.
INIT_ONCE g_endSlotOnce = INIT_ONCE_STATIC_INIT;
DWORD g_endSlot = FLS_OUT_OF_INDEXES;
void (*g_onEnd)(void*) = nullptr;

VOID NTAPI ThreadEnded(PVOID value) {
    if (value != nullptr) g_onEnd(value);
}

BOOL CALLBACK MakeEndSlot(PINIT_ONCE, PVOID onEnd, PVOID*) {
    g_onEnd = *static_cast<void (**)(void*)>(onEnd);
    g_endSlot = FlsAlloc(&ThreadEnded);
    return TRUE;
}

// On unloading: the slot goes (its callback runs for the values threads still
// hold), so no thread that ends later calls into the unloaded library.
void ForgetThreadEnds() {
    if (g_endSlot != FLS_OUT_OF_INDEXES) FlsFree(g_endSlot);
    g_endSlot = FLS_OUT_OF_INDEXES;
}
}  // namespace

void KeepUntilThreadEnd(void (*onEnd)(void*), void* value) {
    InitOnceExecuteOnce(&g_endSlotOnce, &MakeEndSlot, &onEnd, nullptr);
    if (g_endSlot != FLS_OUT_OF_INDEXES) FlsSetValue(g_endSlot, value);
}

void SleepMilliseconds(std::uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace tavlen::platform

// Loading initialises nothing: thread notifications are turned off and the
// load succeeds. Unloading (not the process's end, when the other threads are
// already gone) lets go of the thread-end slot.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) tavlen::platform::ForgetThreadEnds();
    return TRUE;
}
