/*
 * Plays a serial port, signals and threads in memory. Bytes that Feed() queues wake a thread
 * blocked in WaitForReceive, and ReadPort takes them from the front of the queue. Clearing the
 * receive mask ends that wait, so that a reader can be stopped and joined before ResetSerial
 * deletes the state it uses. Signals and threads are heap objects passed around as handles;
 * CloseSignal and JoinThread delete them.
 */
#include "fake/fake_serial.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "fake/fake_platform.h"

namespace tavlen::fake {

namespace {

// Held by pointer because a mutex and a condition variable cannot be assigned: a reset has to
// build a new object, and references taken from Serial() before it are then dead.
FakeSerial* g_serial = new FakeSerial;

struct Signal {
    std::mutex mutex;
    std::condition_variable raised;
    bool up = false;
};

Signal* AsSignal(platform::Handle h) { return reinterpret_cast<Signal*>(h); }

// A handle counts as a serial port only if Fake().devicePorts records it with a number from 4 to
// 6: number 3 or an unknown handle gives false.
bool IsComPort(platform::Handle h) {
    const auto& ports = Fake().devicePorts;
    const auto it = ports.find(h);
    return it != ports.end() && it->second >= 4 && it->second <= 6;
}

}  // namespace

FakeSerial& Serial() { return *g_serial; }

void ResetSerial() {
    delete g_serial;
    g_serial = new FakeSerial;
}

void FakeSerial::Feed(const std::string& bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        incoming += bytes;
    }
    // Notified after the lock is gone, so that the woken thread can take the mutex at once.
    changed.notify_all();
}

std::size_t FakeSerial::Queued() {
    std::lock_guard<std::mutex> lock(mutex);
    return incoming.size();
}

}  // namespace tavlen::fake

namespace tavlen::platform {

using fake::Serial;

bool SetSerialQueues(Handle port, std::uint32_t, std::uint32_t) {
    ++Serial().queueSetUps;
    return fake::IsComPort(port);
}

bool PurgeSerial(Handle port, std::uint32_t flags) {
    // Recorded before the checks, so that a refused purge shows up too. Of the flags only
    // kPurgeRxClear has an effect: it drops the queued input.
    Serial().purges.emplace_back(port, flags);
    if (Serial().failPurge || !fake::IsComPort(port)) return false;
    if ((flags & kPurgeRxClear) != 0) {
        std::lock_guard<std::mutex> lock(Serial().mutex);
        Serial().incoming.clear();
    }
    return true;
}

bool GetSerialSettings(Handle port, SerialSettings& out) {
    if (Serial().failGetState || !fake::IsComPort(port)) return false;
    out = Serial().reported;
    return true;
}

bool SetSerialSettings(Handle port, const SerialSettings& settings) {
    Serial().applied.emplace_back(port, settings);
    return !Serial().failSetState && fake::IsComPort(port);
}

bool GetSerialTimeouts(Handle port, SerialTimeouts& out) {
    if (Serial().failGetTimeouts || !fake::IsComPort(port)) return false;
    out = SerialTimeouts{1, 2, 3, 4, 5};
    return true;
}

bool SetSerialTimeouts(Handle port, const SerialTimeouts& timeouts) {
    Serial().timeoutsSet.emplace_back(port, timeouts);
    return !Serial().failSetTimeouts && fake::IsComPort(port);
}

bool SetReceiveMask(Handle port, bool receive) {
    fake::FakeSerial& f = Serial();
    {
        // The mask changes under the mutex that WaitForReceive holds while it tests its condition;
        // otherwise the wake-up could fall between the test and the sleep and be lost. A refused
        // call leaves the mask as it was and wakes nobody.
        std::lock_guard<std::mutex> lock(f.mutex);
        f.masks.emplace_back(port, receive);
        if (f.failSetMask || !fake::IsComPort(port)) return false;
        f.receiveMask = receive;
    }
    f.changed.notify_all();
    return true;
}

ReceiveWait WaitForReceive(Handle, Handle readEvent) {
    fake::FakeSerial& f = Serial();
    ClearSignal(readEvent);
    if (f.receiveEventsBroken) return ReceiveWait::kEnded;
    std::unique_lock<std::mutex> lock(f.mutex);
    f.changed.wait(lock, [&] { return !f.receiveMask || !f.incoming.empty() || !f.repeat.empty(); });
    // A cleared mask wins over queued bytes: the wait then ends without an event and the bytes
    // stay in the queue.
    return f.receiveMask ? ReceiveWait::kReceived : ReceiveWait::kEnded;
}

std::int64_t QueuedInputBytes(Handle port) {
    fake::FakeSerial& f = Serial();
    std::lock_guard<std::mutex> lock(f.mutex);
    ++f.errorClears;
    if (!fake::IsComPort(port)) return -1;
    // The only place where `repeat` refills the queue. With "ab" in it and nothing queued this
    // returns 2, and the next ReadPort finds both bytes; a ReadPort without this call before it
    // finds none.
    if (f.incoming.empty()) f.incoming = f.repeat;
    return static_cast<std::int64_t>(f.incoming.size());
}

ReadResult ReadPort(Handle, void* out, std::uint32_t count, Handle) {
    fake::FakeSerial& f = Serial();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.readSizes.push_back(count);
    f.largestRead = std::max(f.largestRead, count);
    if (f.failReads) return {ReadResult::Status::kError, 0};
    // Never blocks: with 10 bytes queued a read of 4 takes 4 and leaves 6, and on an empty queue
    // the read succeeds with 0 bytes.
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(count, f.incoming.size()));
    std::memcpy(out, f.incoming.data(), n);
    f.incoming.erase(0, n);
    return {ReadResult::Status::kRead, n};
}

Handle CreateSignal() {
    fake::FakeSerial& f = Serial();
    if (++f.signalsCreated == f.failSignalNumber) return kInvalidHandle;
    ++f.liveSignals;
    return reinterpret_cast<Handle>(new fake::Signal);
}

void RaiseSignal(Handle signal) {
    fake::Signal* s = fake::AsSignal(signal);
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->up = true;
    }
    s->raised.notify_all();
}

void ClearSignal(Handle signal) {
    fake::Signal* s = fake::AsSignal(signal);
    std::lock_guard<std::mutex> lock(s->mutex);
    s->up = false;
}

// True once the signal is up, at once if it was raised before the wait; false when the time runs
// out. A successful wait leaves the signal up, so later waits also return at once until
// ClearSignal.
bool WaitSignal(Handle signal, std::uint32_t milliseconds) {
    fake::Signal* s = fake::AsSignal(signal);
    std::unique_lock<std::mutex> lock(s->mutex);
    return s->raised.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return s->up; });
}

void CloseSignal(Handle signal) {
    --Serial().liveSignals;
    delete fake::AsSignal(signal);
}

Handle StartThread(void (*entry)(void*), void* argument, std::uint32_t& id) {
    fake::FakeSerial& f = Serial();
    if (f.failThread) return kInvalidHandle;
    // Ids start at 1001 and go up by one for each thread started.
    id = static_cast<std::uint32_t>(++f.threadsStarted) + 1000;
    ++f.liveThreads;
    return reinterpret_cast<Handle>(new std::thread(entry, argument));
}

void JoinThread(Handle thread) {
    auto* t = reinterpret_cast<std::thread*>(thread);
    // Blocks until the entry function returns. The join has to come before the delete, as
    // destroying a std::thread that is still joinable ends the process.
    t->join();
    delete t;
    --Serial().liveThreads;
}

// The reader's settle time is not waited for in full: 1 ms keeps a reader
// on a port without receive events from spinning, and the tests fast.
void SleepMilliseconds(std::uint32_t milliseconds) {
    if (milliseconds != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace tavlen::platform
