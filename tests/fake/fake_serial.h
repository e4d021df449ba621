// The fake platform's serial ports, signals and threads: records what the
// core asks of a port, fails steps on request, and delivers bytes that a
// test feeds in to the reader thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace tavlen::fake {

struct FakeSerial {
    // Faults of the serial calls, signals and threads are in the fault table
    // (fake::Fake().faults).

    // What GetSerialSettings reports for every COM port.
    platform::SerialSettings reported{};

    // Records (caller's thread only).
    std::vector<std::pair<platform::PortHandle, std::uint32_t>> purges;
    std::vector<std::pair<platform::PortHandle, platform::SerialSettings>> applied;
    std::vector<std::pair<platform::PortHandle, platform::SerialTimeouts>> timeoutsSet;
    std::vector<std::pair<platform::PortHandle, bool>> masks;
    int queueSetUps = 0;
    int signalsCreated = 0;
    int liveSignals = 0;
    int threadsStarted = 0;
    int liveThreads = 0;

    // The test's own thread (the one that made this record). Its WaitSignal
    // that ends without the signal and its SleepMilliseconds move the fake
    // clock (fake_clock.h) on by their limit: such a wait returns as soon as
    // nothing can raise the signal any more (no byte queued and every reader
    // thread waiting for bytes), so the tests count waits instead of spending
    // them. The reader thread runs beside the test's and its waits take real
    // time: the clock the test reads moves only with the test's own thread.
    const std::thread::id testThread = std::this_thread::get_id();

    // Shared with the reader thread: guarded by `mutex`.
    std::mutex mutex;
    // Notified when bytes are fed, the receive mask changes, a reader raises
    // a signal (after it committed bytes to the ring) or starts waiting on one.
    std::condition_variable changed;
    std::string incoming;                  // bytes queued at the port
    std::vector<std::uint32_t> readSizes;  // counts asked by ReadPort
    bool receiveMask = false;
    int errorClears = 0;
    std::uint32_t largestRead = 0;
    int receiveWaiters = 0;  // reader threads blocked in WaitForReceive
    // Reader threads blocked in WaitSignal: a full ring waits for the test's
    // thread to take bytes out, so such a reader brings nothing in.
    int signalWaiters = 0;
    // The signals those readers wait on: one raised already wakes its
    // reader, which is then about to bring bytes in.
    std::vector<void*> signalsWaitedOn;
    // A printer that keeps sending: whenever nothing is queued, these bytes
    // arrive again.
    std::string repeat;

    // Queues bytes at the port, as if the printer had sent them.
    void Feed(const std::string& bytes);
    // Bytes still queued at the port.
    std::size_t Queued();
};

FakeSerial& Serial();
// A fresh serial fake; fake::Reset() calls it. Only while no reader thread
// runs.
void ResetSerial();

}  // namespace tavlen::fake
