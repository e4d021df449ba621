// A platform for the unit tests: records what the core writes, and fails
// opens, writes and allocations on request.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tavlen::fake {

struct Write {
    platform::Handle handle;
    std::string bytes;  // exactly the bytes handed to the port
    bool atEnd;
};

// What the next write does. Writes with no queued outcome transfer every byte.
struct WriteOutcome {
    enum class Kind { kAll, kPartial, kOverReport, kNoEvent };
    Kind kind = Kind::kAll;
    std::uint64_t count = 0;  // kPartial: bytes transferred; kOverReport: extra bytes reported
};

struct FakePlatform {
    bool failCaptureOpen = false;
    bool failDeviceOpen = false;
    std::deque<WriteOutcome> outcomes;
    // Allocation number (1-based, counted from Reset) that fails; 0: none.
    int failAllocationNumber = 0;
    bool failAllAllocations = false;
    // Text conversion: the code page ConvertToOem uses (ForceOemCodePage sets
    // it; 0 means 437), and a switch that makes every conversion unavailable.
    unsigned oemCodePage = 0;
    bool conversionUnavailable = false;

    std::vector<Write> writes;
    std::vector<int> devicePortsOpened;
    std::vector<platform::Handle> closed;
    int captureOpens = 0;
    int allocations = 0;
    int liveAllocations = 0;
    platform::Handle nextHandle = 100;

    // Everything written, concatenated.
    std::string Sent() const;
};

// The fake's state; Reset() gives a fresh one.
FakePlatform& Fake();
void Reset();

}  // namespace tavlen::fake
