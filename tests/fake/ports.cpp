// The fake platform's ports: records every open and write, and fails opens
// and writes on request.
#include <algorithm>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "fake/fake_answers.h"
#include "fake/fake_clock.h"
#include "fake/fake_platform.h"
#include "fake/fake_serial.h"
#include "fake/fake_site.h"
#include "fake/fake_truetype.h"

namespace tavlen::platform {

// Records each open, close and write of a port in the one FakePlatform that fake::Fake() returns,
// and lets a test's script decide how writes end. WritePortWithin hands every write to Step, which
// plays the entries of portSteps. WritePort does the same while portSteps holds something, and
// otherwise takes a single entry of outcomes. Bytes a port takes end up in writes, unless a test
// set onWrite, which then gets them instead. Waiting only moves the fake clock.
Result<PortHandle> OpenCaptureFile(const char16_t* path) {
    fake::FakePlatform& f = fake::Fake();
    ++f.captureOpens;
    f.captureFiles.emplace_back(path);
    // The attempt is noted before this check, so a failed open still shows in captureOpens and
    // captureFiles, but uses up no handle number.
    if (f.faults.Fails(fake::Op::kOpenCaptureFile))
        return {kInvalidHandle, fake::ErrorNumber(fake::Op::kOpenCaptureFile)};
    return {f.opened.emplace_back(PortHandle{f.nextHandle++})};
}

Result<PortHandle> OpenDevicePort(int port) {
    fake::FakePlatform& f = fake::Fake();
    f.devicePortsOpened.push_back(port);
    if (f.faults.Fails(fake::Op::kOpenDevicePort))
        return {kInvalidHandle, fake::ErrorNumber(fake::Op::kOpenDevicePort)};
    const PortHandle h = f.opened.emplace_back(PortHandle{f.nextHandle++});
    // The serial calls look the handle up in this map, so a handle from OpenCaptureFile, which is
    // not entered here, is refused by them.
    f.devicePorts[h] = port;
    return {h};
}

std::size_t DevicePortName(int port, char* out, std::size_t capacity) {
    if (out == nullptr || capacity == 0) return 0;
    const int n = std::snprintf(out, capacity, "fake-port%d", port);
    // snprintf returns the length the whole text would have had. With port 12 and a capacity of 8
    // it returns 11, but out holds "fake-po", so the result is 7.
    return n < 0 ? 0 : static_cast<std::size_t>(n) < capacity ? static_cast<std::size_t>(n) : capacity - 1;
}

void ClosePort(PortHandle h) { fake::Fake().closed.push_back(h); }

namespace {

// Keeps the bytes a port took, as WritePort does.
void Took(PortHandle h, const void* data, std::uint32_t count, bool atEnd) {
    fake::FakePlatform& f = fake::Fake();
    const auto* p = static_cast<const char*>(data);
    if (f.onWrite) {
        f.onWrite(data, count);
        return;
    }
    f.writes.push_back({h, std::string(p, p + count), atEnd});
}

void Advance(std::uint64_t ms) { fake::Clock().Advance(ms); }

// One step of the port's script for a write of `length` bytes that may
// wait `waitMs` (kWaitForever: as long as the script says).
TimedWriteResult Step(PortHandle h, const void* data, std::uint32_t length, std::uint32_t waitMs, bool atEnd) {
    using Status = TimedWriteResult::Status;
    fake::FakePlatform& f = fake::Fake();
    if (f.portSteps.empty()) {
        Took(h, data, length, atEnd);
        return {Status::kWritten, length};
    }
    fake::PortStep& step = f.portSteps.front();
    // A delay can span several writes: a step of 30 ms met with waits of 20 ms times out once,
    // keeps 10 ms, and goes through on the second write. A port stalled for good keeps its mark
    // and times out each time.
    if (waitMs != kWaitForever && step.afterMs > waitMs) {
        Advance(waitMs);
        if (step.afterMs != fake::kStalledForGood) step.afterMs -= waitMs;
        ++f.incompleteTransfers;
        return {Status::kTimedOut, 0};
    }
    if (step.afterMs == fake::kStalledForGood) {
        // A blocking write to a port that never takes a byte again would
        // never return; the fake gives up on it instead.
        ++f.incompleteTransfers;
        return {Status::kFailed, 0};
    }
    Advance(step.afterMs);
    // The step may stay at the front with bytes left; without this the next write would wait out
    // the same delay again.
    step.afterMs = 0;
    if (step.kind != fake::PortStep::Kind::kTake) {
        const Status status = step.kind == fake::PortStep::Kind::kFail ? Status::kFailed : Status::kNoEvent;
        f.portSteps.pop_front();
        ++f.incompleteTransfers;
        return {status, 0};
    }
    // A step of 10 bytes gives a 6-byte write all 6 and keeps 4; the next 6-byte write gets 4, and
    // the step is removed.
    const std::uint32_t took = std::min(step.bytes, length);
    if (took != 0) Took(h, data, took, atEnd);
    step.bytes -= took;
    if (step.bytes == 0) f.portSteps.pop_front();
    // Taking nothing counts as a failure, so a scripted kWritten carries at least one byte and the
    // loop in WritePort moves forward.
    if (took == 0) {
        ++f.incompleteTransfers;
        return {Status::kFailed, 0};
    }
    return {Status::kWritten, took};
}

}  // namespace

TimedWriteResult WritePortWithin(PortHandle h, const void* data, std::uint32_t length, std::uint32_t waitMs) {
    fake::Fake().portWaits.push_back(waitMs);
    return Step(h, data, length, waitMs, false);
}

WriteResult WritePort(PortHandle h, const void* data, std::uint32_t length, bool atEnd) {
    fake::FakePlatform& f = fake::Fake();
    if (!f.portSteps.empty()) {
        // A blocking write: waits through the script until every byte went
        // or the port failed.
        std::uint32_t done = 0;
        while (done < length) {
            const TimedWriteResult r =
                Step(h, static_cast<const char*>(data) + done, length - done, kWaitForever, atEnd);
            // Only a missing event before the first byte is passed on. Later it ends the write
            // like a failure does: kWritten with the short count.
            if (r.status == TimedWriteResult::Status::kNoEvent && done == 0) return {WriteResult::Status::kNoEvent, 0};
            if (r.status != TimedWriteResult::Status::kWritten) break;
            done += r.count;
        }
        return {WriteResult::Status::kWritten, done};
    }
    fake::WriteOutcome o;
    if (!f.outcomes.empty()) {
        o = f.outcomes.front();
        f.outcomes.pop_front();
    }
    // A partial outcome whose count covers the whole length is a complete write, so it is not
    // counted here.
    if (o.kind != fake::WriteOutcome::Kind::kAll &&
        !(o.kind == fake::WriteOutcome::Kind::kPartial && o.count >= length)) {
        ++f.incompleteTransfers;
    }
    if (o.kind == fake::WriteOutcome::Kind::kNoEvent) return {WriteResult::Status::kNoEvent, 0};
    std::uint64_t transferred = length;
    if (o.kind == fake::WriteOutcome::Kind::kPartial && o.count < length) transferred = o.count;
    // Only the reported number grows: 10 bytes with a count of 5 report 15, while the record or
    // the hook below gets the 10 that exist.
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
