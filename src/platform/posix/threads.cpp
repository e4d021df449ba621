// Linux backend: signals between threads, threads and sleeping.
#include <errno.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <new>

#include "platform/platform.h"

namespace tavlen::platform {

// ---- Signals: a flag under a mutex with a condition variable. -------------

namespace {
struct Signal {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    // Has no static initializer because its clock must be set through an attribute; CreateSignal
    // initializes it before handing out the handle.
    pthread_cond_t raised;
    bool up = false;
};
Signal* AsSignal(SignalHandle h) { return reinterpret_cast<Signal*>(h.value); }
}  // namespace

SignalHandle CreateSignal() {
    auto* s = new (std::nothrow) Signal;
    if (s == nullptr) return kInvalidHandle;
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // WaitSignal builds its deadline from the same clock; with the default realtime clock the two
    // would not be comparable.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    const int r = pthread_cond_init(&s->raised, &attr);
    pthread_condattr_destroy(&attr);
    if (r != 0) {
        delete s;
        return kInvalidHandle;
    }
    return SignalHandle{reinterpret_cast<std::intptr_t>(s)};
}

void RaiseSignal(SignalHandle signal) {
    Signal* s = AsSignal(signal);
    pthread_mutex_lock(&s->mutex);
    s->up = true;
    // Wakes every waiter, and the flag stays up until ClearSignal, so a later WaitSignal returns
    // true at once.
    pthread_cond_broadcast(&s->raised);
    pthread_mutex_unlock(&s->mutex);
}

void ClearSignal(SignalHandle signal) {
    Signal* s = AsSignal(signal);
    pthread_mutex_lock(&s->mutex);
    s->up = false;
    pthread_mutex_unlock(&s->mutex);
}

bool WaitSignal(SignalHandle signal, std::uint32_t milliseconds) {
    Signal* s = AsSignal(signal);
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += milliseconds / 1000;
    until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    // Both terms are below one second, so one carry is enough: 1999 ms added to 500000000 ns gives
    // 1 s and 1499000000 ns, which becomes 2 s and 499000000 ns.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&s->mutex);
    // A wakeup without a raise goes back to waiting. The deadline is absolute, so this does not
    // lengthen the wait.
    while (!s->up) {
        if (pthread_cond_timedwait(&s->raised, &s->mutex, &until) == ETIMEDOUT) break;
    }
    // The flag decides, not the wait's result: a raise that coincides with the timeout still
    // counts.
    const bool up = s->up;
    pthread_mutex_unlock(&s->mutex);
    return up;
}

// No thread may be waiting on the signal or use the handle afterwards.
void CloseSignal(SignalHandle signal) {
    Signal* s = AsSignal(signal);
    pthread_cond_destroy(&s->raised);
    pthread_mutex_destroy(&s->mutex);
    delete s;
}

// ---- Threads ----------------------------------------------------------------

namespace {
struct Thread {
    pthread_t thread{};
    void (*entry)(void*) = nullptr;
    void* argument = nullptr;
};
void* RunThread(void* t) {
    auto* thread = static_cast<Thread*>(t);
    thread->entry(thread->argument);
    return nullptr;
}
std::atomic<std::uint32_t> g_lastThreadId{0};
}  // namespace

ThreadHandle StartThread(void (*entry)(void*), void* argument, std::uint32_t& id) {
    auto* t = new (std::nothrow) Thread;
    if (t == nullptr) return kInvalidHandle;
    t->entry = entry;
    t->argument = argument;
    std::uint32_t next = g_lastThreadId.fetch_add(1) + 1;
    // Zero is skipped when the counter wraps: after 4294967295 the next id is 1.
    if (next == 0) next = g_lastThreadId.fetch_add(1) + 1;
    const std::uint32_t previous = id;
    // Stored before the thread exists, so the entry function can already read it there; a failed
    // start restores the old value.
    id = next;
    if (pthread_create(&t->thread, nullptr, &RunThread, t) != 0) {
        id = previous;
        delete t;
        return kInvalidHandle;
    }
    return ThreadHandle{reinterpret_cast<std::intptr_t>(t)};
}

// Frees the record that RunThread reads, so it must wait for the thread first, and a handle can be
// joined only once.
void JoinThread(ThreadHandle thread) {
    auto* t = reinterpret_cast<Thread*>(thread.value);
    pthread_join(t->thread, nullptr);
    delete t;
}

namespace {
// The C library runs thread-local destructors while the thread's storage is
// still there (and keeps the library loaded until they have run).
struct ThreadEnd {
    void (*onEnd)(void*) = nullptr;
    void* value = nullptr;
    ~ThreadEnd() {
        if (value != nullptr) onEnd(value);
    }
};
thread_local ThreadEnd t_end;
}  // namespace

// Each thread has one slot: a second call replaces the first pair without running its onEnd, and a
// null value cancels it.
void KeepUntilThreadEnd(void (*onEnd)(void*), void* value) {
    t_end.onEnd = onEnd;
    t_end.value = value;
}

void SleepMilliseconds(std::uint32_t milliseconds) {
    timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // An interrupted sleep leaves the remaining time in left, so the next round sleeps only the
    // rest.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace tavlen::platform
