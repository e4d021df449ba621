// The fake platform's signals, threads and sleep, the process identifier and
// the last system error.
#include "fake/fake_trace.h"
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>

#include "fake/fake_answers.h"
#include "fake/fake_clock.h"
#include "fake/fake_platform.h"
#include "fake/fake_serial.h"
#include "fake/fake_truetype.h"

namespace tavlen::fake {
namespace {

struct Signal {
    std::mutex mutex;
    std::condition_variable raised;
    bool up = false;
};

Signal* AsSignal(platform::SignalHandle h) { return reinterpret_cast<Signal*>(h.value); }

bool OnTestThread() { return std::this_thread::get_id() == Serial().testThread; }

// Nothing can raise a signal the test waits for: every reader thread waits
// for the test's thread to make room, or waits for bytes while none are
// queued at the port, or the port's reads all fail.
// Only on the test's thread, which alone starts and joins the readers.
bool NothingCanArrive() {
    FakeSerial& f = Serial();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (Fake().faults.AlwaysFails(Op::kReadPort)) return true;
    // A reader whose signal is up already is on its way out of the wait
    // (the test's thread has just made room), so it is not idle.
    int idleSignalWaiters = 0;
    for (void* waited : f.signalsWaitedOn) {
        Signal* s = static_cast<Signal*>(waited);
        const std::lock_guard<std::mutex> up(s->mutex);
        if (!s->up) ++idleSignalWaiters;
    }
    if (idleSignalWaiters == f.liveThreads) return true;
    return f.incoming.empty() && f.repeat.empty() && f.receiveWaiters + idleSignalWaiters == f.liveThreads;
}

// A wait of the test's thread that ended without its signal.
void TimedOut(std::uint32_t milliseconds) { Clock().WaitRanOut(milliseconds); }

}  // namespace
}  // namespace tavlen::fake

namespace tavlen::platform {

using fake::Serial;

SignalHandle CreateSignal() {
    fake::FakeSerial& f = Serial();
    ++f.signalsCreated;
    if (fake::Fake().faults.Fails(fake::Op::kCreateSignal)) return kInvalidHandle;
    ++f.liveSignals;
    return SignalHandle{reinterpret_cast<std::intptr_t>(new fake::Signal)};
}

void RaiseSignal(SignalHandle signal) {
    fake::Signal* s = fake::AsSignal(signal);
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->up = true;
    }
    s->raised.notify_all();
    // A reader raises its data signal after it committed bytes to the ring:
    // a test that waits for the ring to fill wakes up and looks. Taking the
    // mutex first keeps a waiter from missing it between its look and its wait.
    fake::FakeSerial& f = Serial();
    { const std::lock_guard<std::mutex> lock(f.mutex); }
    f.changed.notify_all();
}

void ClearSignal(SignalHandle signal) {
    fake::Signal* s = fake::AsSignal(signal);
    std::lock_guard<std::mutex> lock(s->mutex);
    s->up = false;
}

bool WaitSignal(SignalHandle signal, std::uint32_t milliseconds) {
    fake::Signal* s = fake::AsSignal(signal);
    if (!fake::OnTestThread()) {
        fake::FakeSerial& f = Serial();
        {
            std::lock_guard<std::mutex> count(f.mutex);
            ++f.signalWaiters;
            f.signalsWaitedOn.push_back(s);
        }
        f.changed.notify_all();
        bool raised = false;
        {
            std::unique_lock<std::mutex> lock(s->mutex);
            raised = s->raised.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return s->up; });
        }
        std::lock_guard<std::mutex> count(f.mutex);
        --f.signalWaiters;
        f.signalsWaitedOn.erase(std::find(f.signalsWaitedOn.begin(), f.signalsWaitedOn.end(), s));
        return raised;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(s->mutex);
            if (s->up) return true;
        }
        // A reader raises the signal before it waits for more bytes, so once
        // nothing can arrive the signal is either up now or stays down.
        const bool idle = fake::NothingCanArrive();
        {
            std::unique_lock<std::mutex> lock(s->mutex);
            if (s->up) return true;
            if (idle || std::chrono::steady_clock::now() >= until) break;
            s->raised.wait_for(lock, std::chrono::milliseconds(1), [&] { return s->up; });
        }
    }
    fake::TimedOut(milliseconds);
    return false;
}

void CloseSignal(SignalHandle signal) {
    --Serial().liveSignals;
    delete fake::AsSignal(signal);
}

ThreadHandle StartThread(void (*entry)(void*), void* argument, std::uint32_t& id) {
    fake::FakeSerial& f = Serial();
    if (fake::Fake().faults.Fails(fake::Op::kStartThread)) return kInvalidHandle;
    id = static_cast<std::uint32_t>(++f.threadsStarted) + 1000;
    ++f.liveThreads;
    return ThreadHandle{reinterpret_cast<std::intptr_t>(new std::thread(entry, argument))};
}

void JoinThread(ThreadHandle thread) {
    auto* t = reinterpret_cast<std::thread*>(thread.value);
    t->join();
    delete t;
    --Serial().liveThreads;
}

namespace {
// A key of the threads library, whose destructor gets the value itself: a
// thread-local object would not do in the cross build, whose runtime may
// release a thread's thread-local storage before it runs their destructors.
struct ThreadEndKey {
    pthread_key_t key{};
    void (*onEnd)(void*) = nullptr;
};
ThreadEndKey& EndKey(void (*onEnd)(void*)) {
    static ThreadEndKey* const k = [onEnd] {
        auto* made = new ThreadEndKey;
        made->onEnd = onEnd;
        pthread_key_create(&made->key, [](void* value) { EndKey(nullptr).onEnd(value); });
        return made;
    }();
    return *k;
}
}  // namespace

void KeepUntilThreadEnd(void (*onEnd)(void*), void* value) { pthread_setspecific(EndKey(onEnd).key, value); }

// The reader's settle time is not waited for in full: 1 ms keeps a reader
// on a port without receive events from spinning, and the tests fast. The
// test's own thread only advances the fake clock.
void SleepMilliseconds(std::uint32_t milliseconds) {
    if (fake::OnTestThread()) {
        fake::TimedOut(milliseconds);
        std::this_thread::yield();
        return;
    }
    if (milliseconds != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace tavlen::platform
