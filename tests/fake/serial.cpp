// The fake platform's serial lines: records what the core asks of a port and
// delivers the bytes a test feeds in.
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

namespace tavlen::fake {
namespace {

// Plays the serial side of a port: requests are noted in FakeSerial, and calls that check the port
// accept only device ports 4 to 6. Received bytes sit in incoming, with repeat as a supply that
// refills it. A reader waits in WaitForReceive, asks QueuedInputBytes for the amount and takes the
// bytes with ReadPort. The mutex in FakeSerial guards the bytes and the receive mask between
// threads, and changed wakes the waiters.
bool IsComPort(platform::PortHandle h) {
    const auto& ports = Fake().devicePorts;
    const auto it = ports.find(h);
    return it != ports.end() && it->second >= 4 && it->second <= 6;
}

}  // namespace
}  // namespace tavlen::fake

namespace tavlen::platform {

using fake::Serial;

bool SetSerialQueues(PortHandle port, std::uint32_t, std::uint32_t) {
    ++Serial().queueSetUps;
    return fake::IsComPort(port);
}

bool PurgeSerial(PortHandle port, std::uint32_t flags) {
    Serial().purges.emplace_back(port, flags);
    if (fake::Fake().faults.Fails(fake::Op::kPurgeSerial) || !fake::IsComPort(port)) return false;
    // Other flags are only recorded. The lock is needed because a reader thread may be taking
    // bytes from incoming at the same moment.
    if ((flags & kPurgeRxClear) != 0) {
        std::lock_guard<std::mutex> lock(Serial().mutex);
        Serial().incoming.clear();
    }
    return true;
}

Result<bool> GetSerialSettings(PortHandle port, SerialSettings& out) {
    if (fake::Fake().faults.Fails(fake::Op::kGetSerialSettings))
        return {false, fake::ErrorNumber(fake::Op::kGetSerialSettings)};
    if (!fake::IsComPort(port)) return {false};
    // The answer is what the test put in reported, not what SetSerialSettings last applied.
    out = Serial().reported;
    return {true};
}

Result<bool> SetSerialSettings(PortHandle port, const SerialSettings& settings) {
    Serial().applied.emplace_back(port, settings);
    if (fake::Fake().faults.Fails(fake::Op::kSetSerialSettings))
        return {false, fake::ErrorNumber(fake::Op::kSetSerialSettings)};
    return {fake::IsComPort(port)};
}

Result<bool> GetSerialTimeouts(PortHandle port, SerialTimeouts& out) {
    if (fake::Fake().faults.Fails(fake::Op::kGetSerialTimeouts))
        return {false, fake::ErrorNumber(fake::Op::kGetSerialTimeouts)};
    if (!fake::IsComPort(port)) return {false};
    // Fixed values, whatever SetSerialTimeouts was given before.
    out = SerialTimeouts{1, 2, 3, 4, 5};
    return {true};
}

Result<bool> SetSerialTimeouts(PortHandle port, const SerialTimeouts& timeouts) {
    Serial().timeoutsSet.emplace_back(port, timeouts);
    if (fake::Fake().faults.Fails(fake::Op::kSetSerialTimeouts))
        return {false, fake::ErrorNumber(fake::Op::kSetSerialTimeouts)};
    return {fake::IsComPort(port)};
}

bool SetReceiveMask(PortHandle port, bool receive) {
    fake::FakeSerial& f = Serial();
    {
        std::lock_guard<std::mutex> lock(f.mutex);
        f.masks.emplace_back(port, receive);
        if (fake::Fake().faults.Fails(fake::Op::kSetReceiveMask) || !fake::IsComPort(port)) return false;
        f.receiveMask = receive;
    }
    // Turning the mask off must wake a reader too: WaitForReceive then ends with kEnded, even if
    // bytes are still queued.
    f.changed.notify_all();
    return true;
}

ReceiveWait WaitForReceive(PortHandle, SignalHandle readEvent) {
    fake::FakeSerial& f = Serial();
    ClearSignal(readEvent);
    if (fake::Fake().faults.Fails(fake::Op::kWaitForReceive)) return ReceiveWait::kEnded;
    std::unique_lock<std::mutex> lock(f.mutex);
    // NothingCanArrive adds this count to the idle signal waiters and compares the sum with the
    // live threads, so it must be changed under the mutex.
    ++f.receiveWaiters;
    // Bytes in repeat count as arrived although incoming is still empty; QueuedInputBytes moves
    // them over.
    f.changed.wait(lock, [&] { return !f.receiveMask || !f.incoming.empty() || !f.repeat.empty(); });
    --f.receiveWaiters;
    return f.receiveMask ? ReceiveWait::kReceived : ReceiveWait::kEnded;
}

std::int64_t QueuedInputBytes(PortHandle port) {
    fake::FakeSerial& f = Serial();
    std::lock_guard<std::mutex> lock(f.mutex);
    ++f.errorClears;
    if (!fake::IsComPort(port)) return -1;
    // The refill happens here and not in ReadPort. With "ab" in repeat, a query gives 2, a read
    // takes both, a second read gets 0, and the next query gives 2 again.
    if (f.incoming.empty()) f.incoming = f.repeat;
    return static_cast<std::int64_t>(f.incoming.size());
}

ReadResult ReadPort(PortHandle, void* out, std::uint32_t count, SignalHandle) {
    fake::FakeSerial& f = Serial();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.readSizes.push_back(count);
    f.largestRead = std::max(f.largestRead, count);
    if (fake::Fake().faults.Fails(fake::Op::kReadPort)) return {ReadResult::Status::kError, 0};
    // A read does not wait for more: asked for 8 bytes with 3 queued it returns 3, and with none
    // queued it returns kRead with 0.
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(count, f.incoming.size()));
    std::memcpy(out, f.incoming.data(), n);
    f.incoming.erase(0, n);
    return {ReadResult::Status::kRead, n};
}

}  // namespace tavlen::platform
