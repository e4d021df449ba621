// The fake platform's ports: records every write and fails opens and writes on
// request.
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

PortHandle OpenCaptureFile() {
    ++fake::Fake().captureOpens;
    if (fake::Fake().faults.Fails(fake::Op::kOpenCaptureFile)) return kInvalidHandle;
    return PortHandle{fake::Fake().nextHandle++};
}

PortHandle OpenDevicePort(int port) {
    fake::Fake().devicePortsOpened.push_back(port);
    if (fake::Fake().faults.Fails(fake::Op::kOpenDevicePort)) return kInvalidHandle;
    const PortHandle h{fake::Fake().nextHandle++};
    fake::Fake().devicePorts[h] = port;
    return h;
}

void ClosePort(PortHandle h) { fake::Fake().closed.push_back(h); }

WriteResult WritePort(PortHandle h, const void* data, std::uint32_t length, bool atEnd) {
    fake::FakePlatform& f = fake::Fake();
    fake::WriteOutcome o;
    if (!f.outcomes.empty()) {
        o = f.outcomes.front();
        f.outcomes.pop_front();
    }
    if (o.kind != fake::WriteOutcome::Kind::kAll && !(o.kind == fake::WriteOutcome::Kind::kPartial && o.count >= length)) {
        ++f.incompleteTransfers;
    }
    if (o.kind == fake::WriteOutcome::Kind::kNoEvent) return {WriteResult::Status::kNoEvent, 0};
    std::uint64_t transferred = length;
    if (o.kind == fake::WriteOutcome::Kind::kPartial && o.count < length) transferred = o.count;
    if (o.kind == fake::WriteOutcome::Kind::kOverReport) transferred = length + o.count;
    const auto* p = static_cast<const char*>(data);
    if (f.onWrite) {
        f.onWrite(data, static_cast<std::uint32_t>(transferred < length ? transferred : length));
        return {WriteResult::Status::kWritten, transferred};
    }
    f.writes.push_back({h, std::string(p, p + (transferred < length ? transferred : length)), atEnd});
    return {WriteResult::Status::kWritten, transferred};
}

}  // namespace tavlen::platform
