// The fake platform's heap: counts allocations and fails them on request.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "fake/fake_answers.h"
#include "fake/fake_platform.h"
#include "fake/fake_serial.h"
#include "fake/fake_truetype.h"

namespace tavlen::platform {

void* AllocateZeroed(std::size_t size) {
    fake::FakePlatform& f = fake::Fake();
    ++f.allocations;
    f.largestAllocation = std::max(f.largestAllocation, size);
    if (f.faults.Fails(fake::Op::kAllocate)) return nullptr;
    void* p = std::calloc(1, size);
    if (p != nullptr) {
        ++f.liveAllocations;
        f.blocks.emplace_back(p, size);
    }
    return p;
}

// Counted with the zeroed blocks; the contents are a pattern rather than
// zeros, so that a reader of bytes it never wrote shows up in the tests.
void* Allocate(std::size_t size) {
    fake::FakePlatform& f = fake::Fake();
    ++f.allocations;
    f.largestAllocation = std::max(f.largestAllocation, size);
    if (f.faults.Fails(fake::Op::kAllocate)) return nullptr;
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr) {
        std::memset(p, 0xA5, size);
        ++f.liveAllocations;
        f.blocks.emplace_back(p, size);
    }
    return p;
}

void Release(void* p) {
    if (p == nullptr) return;
    --fake::Fake().liveAllocations;
    std::free(p);
}

}  // namespace tavlen::platform
