// A platform for the unit tests: records what the core writes, and fails
// opens, writes and allocations on request.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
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

// A file that OpenFileForReading finds under its path.
struct FakeFile {
    std::string content;
    // Non-zero: the file is this large but stores nothing; each read puts the
    // 64-bit offset it started at (little-endian) into its first 8 bytes and
    // leaves the rest of the buffer as it was.
    std::uint64_t virtualSize = 0;
    // Reads at or past this offset fail; a read across it stops there.
    std::uint64_t failReadsFrom = std::numeric_limits<std::uint64_t>::max();
    // After this many reads the file is cut to shrinkTo bytes (-1: never).
    int shrinkAfterReads = -1;
    std::uint64_t shrinkTo = 0;
    // Largest count that one read returns; 0: as much as asked.
    std::uint32_t maxReadCount = 0;
    bool failSize = false;
    // Whether the library opened the file and has not closed it yet.
    bool open = false;
};

struct FileRead {
    std::uint64_t offset;
    std::uint32_t capacity;
    std::uint32_t count;
    const void* into;  // where the bytes were asked to go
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
    std::map<platform::Handle, int> devicePorts;  // handle -> OpenDevicePort number
    std::vector<platform::Handle> closed;
    int captureOpens = 0;
    int allocations = 0;
    int liveAllocations = 0;
    platform::Handle nextHandle = 100;

    std::map<std::u16string, FakeFile> files;
    bool failPathMemory = false;  // opens report no memory for the path
    std::vector<FileRead> reads;
    std::map<platform::Handle, std::u16string> openFiles;
    // When set, writes are handed here instead of being kept in `writes`
    // (for transfers too large to keep).
    std::function<void(const void*, std::uint32_t)> onWrite;

    // Everything written, concatenated.
    std::string Sent() const;
};

// The fake's state; Reset() gives a fresh one.
FakePlatform& Fake();
void Reset();

}  // namespace tavlen::fake
