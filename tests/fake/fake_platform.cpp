#include "fake/fake_platform.h"

#include <cstdlib>

namespace tavlen::fake {

namespace {
FakePlatform g_fake;
}

FakePlatform& Fake() { return g_fake; }
void Reset() { g_fake = FakePlatform{}; }

std::string FakePlatform::Sent() const {
    std::string all;
    for (const Write& w : writes) all += w.bytes;
    return all;
}

}  // namespace tavlen::fake

namespace tavlen::platform {


Handle OpenCaptureFile() {
    ++fake::Fake().captureOpens;
    if (fake::Fake().failCaptureOpen) return kInvalidHandle;
    return fake::Fake().nextHandle++;
}

Handle OpenDevicePort(int port) {
    fake::Fake().devicePortsOpened.push_back(port);
    if (fake::Fake().failDeviceOpen) return kInvalidHandle;
    return fake::Fake().nextHandle++;
}

void ClosePort(Handle h) { fake::Fake().closed.push_back(h); }

WriteResult WritePort(Handle h, const void* data, std::uint32_t length, bool atEnd) {
    fake::FakePlatform& f = fake::Fake();
    fake::WriteOutcome o;
    if (!f.outcomes.empty()) {
        o = f.outcomes.front();
        f.outcomes.pop_front();
    }
    if (o.kind == fake::WriteOutcome::Kind::kNoEvent) return {WriteResult::Status::kNoEvent, 0};
    std::uint64_t transferred = length;
    if (o.kind == fake::WriteOutcome::Kind::kPartial && o.count < length) transferred = o.count;
    if (o.kind == fake::WriteOutcome::Kind::kOverReport) transferred = length + o.count;
    const auto* p = static_cast<const char*>(data);
    f.writes.push_back({h, std::string(p, p + (transferred < length ? transferred : length)), atEnd});
    return {WriteResult::Status::kWritten, transferred};
}

void* AllocateZeroed(std::size_t size) {
    fake::FakePlatform& f = fake::Fake();
    ++f.allocations;
    if (f.failAllAllocations || f.allocations == f.failAllocationNumber) return nullptr;
    void* p = std::calloc(1, size);
    if (p != nullptr) ++f.liveAllocations;
    return p;
}

void Release(void* p) {
    if (p == nullptr) return;
    --fake::Fake().liveAllocations;
    std::free(p);
}

}  // namespace tavlen::platform
