// The fake platform's serial ports, signals and threads: records what the
// core asks of a port, fails steps on request, and delivers bytes that a
// test feeds in to the reader thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace tavlen::fake {

struct FakeSerial {
    // Faults.
    bool failPurge = false;
    bool failGetState = false;
    bool failSetState = false;
    bool failGetTimeouts = false;
    bool failSetTimeouts = false;
    bool failSetMask = false;
    bool failThread = false;
    bool failReads = false;
    // CreateSignal number (1-based, counted from Reset) that fails; 0: none.
    int failSignalNumber = 0;
    // WaitForReceive ends at once without an event, as some ports do.
    bool receiveEventsBroken = false;

    // What GetSerialSettings reports for every COM port.
    platform::SerialSettings reported{};

    // Records (caller's thread only).
    std::vector<std::pair<platform::Handle, std::uint32_t>> purges;
    std::vector<std::pair<platform::Handle, platform::SerialSettings>> applied;
    std::vector<std::pair<platform::Handle, platform::SerialTimeouts>> timeoutsSet;
    std::vector<std::pair<platform::Handle, bool>> masks;
    int queueSetUps = 0;
    int signalsCreated = 0;
    int liveSignals = 0;
    int threadsStarted = 0;
    int liveThreads = 0;

    // Shared with the reader thread: guarded by `mutex`.
    std::mutex mutex;
    std::condition_variable changed;
    std::string incoming;                 // bytes queued at the port
    std::vector<std::uint32_t> readSizes;  // counts asked by ReadPort
    bool receiveMask = false;
    int errorClears = 0;
    std::uint32_t largestRead = 0;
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
