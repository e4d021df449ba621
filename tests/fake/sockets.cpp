// The fake platform's sockets: scripted connects, sends and answers.
#include <algorithm>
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
#include "fake/fake_site.h"
#include "fake/fake_serial.h"
#include "fake/fake_truetype.h"

namespace tavlen::platform {

// Plays a TCP connection from scripts and records what was asked of it; time passes only on the
// fake clock. On the sending side, a short send in SendNow marks the socket full, and WaitWritable
// lets that state run out. SendFileNow reads a piece of the file and sends it through SendNow, so
// both obey the same script. On the receiving side, WaitReadable and ReceiveOnSocket work through
// one shared queue, socketSteps.
Result<bool> StartSockets() {
    fake::FakePlatform& f = fake::Fake();
    ++f.socketStarts;
    if (f.faults.Fails(fake::Op::kStartSockets)) return {false, fake::ErrorNumber(fake::Op::kStartSockets)};
    // socketStarts counts attempts, while this one is the balance that StopSockets lowers, so it
    // is zero when starts and stops match.
    ++f.socketsStarted;
    return {true};
}

void StopSockets() { --fake::Fake().socketsStarted; }

Result<Socket> OpenTcpSocket(std::uint8_t family) {
    fake::FakePlatform& f = fake::Fake();
    if (family == 6 && fake::Site().noIpv6Sockets) return {kInvalidSocket, fake::ErrorNumber(fake::Op::kOpenTcpSocket)};
    if (f.faults.Fails(fake::Op::kOpenTcpSocket)) return {kInvalidSocket, fake::ErrorNumber(fake::Op::kOpenTcpSocket)};
    const Socket s{f.nextSocket++};
    f.socketsOpened.push_back(s);
    return {s};
}

Result<ConnectStatus> ConnectTcp(Socket s, const NetAddress& address, std::uint16_t port, std::uint32_t timeoutMs) {
    fake::FakeSite& site = fake::Site();
    site.attempts.push_back({s, address, port, timeoutMs});
    fake::ConnectScript script{fake::Fake().connectOutcome, 0};
    // Each script serves one connect. Once they run out, every connect ends with connectOutcome
    // and takes no time.
    if (!site.connectScripts.empty()) {
        script = site.connectScripts.front();
        site.connectScripts.pop_front();
    }
    std::uint32_t elapsed = script.elapsedMs;
    // A timeout costs the full timeoutMs whatever the script says. Other results are capped: 5000
    // ms scripted against a limit of 3000 advances the clock by 3000, and the status stays as
    // scripted.
    if (script.status == ConnectStatus::kTimedOut) elapsed = timeoutMs;
    if (elapsed > timeoutMs) elapsed = timeoutMs;
    fake::Clock().Advance(elapsed);
    // A refusal carries a reason of the system's, as a refused connect does.
    return {script.status, script.status == ConnectStatus::kFailed ? 111 : 0};
}

namespace {
bool SocketFull(const fake::FakePlatform& f) { return f.fullUntilWaitEnds || f.fullUntil > fake::Clock().Ms(); }
}  // namespace

WaitStatus WaitWritable(Socket, std::uint32_t timeoutMs) {
    fake::FakePlatform& f = fake::Fake();
    fake::FakeClock& clock = fake::Clock();
    f.writableWaits.push_back(timeoutMs);
    // This wait uses up its whole timeout and fails, but it also ends the full state, so the next
    // SendNow can take bytes again.
    if (f.fullUntilWaitEnds) {
        f.fullUntilWaitEnds = false;
        clock.Advance(timeoutMs);
        return WaitStatus::kTimedOut;
    }
    if (f.fullUntil > clock.Ms()) {
        // With fullUntil at 500 and the clock at 300, a wait of 100 times out at 400. A second
        // wait of 100 reaches 500 exactly and goes on to the scripted outcomes.
        const std::uint64_t left = f.fullUntil - clock.Ms();
        if (left > timeoutMs) {
            clock.Advance(timeoutMs);
            return WaitStatus::kTimedOut;
        }
        clock.Advance(left);
    }
    if (f.waitOutcomes.empty()) return WaitStatus::kReady;
    const WaitStatus w = f.waitOutcomes.front();
    f.waitOutcomes.pop_front();
    if (w == WaitStatus::kTimedOut) clock.Advance(timeoutMs);
    return w;
}

SendResult SendNow(Socket s, const void* data, std::uint32_t length) {
    fake::FakePlatform& f = fake::Fake();
    const auto* p = static_cast<const char*>(data);
    if (SocketFull(f)) {
        // A full socket is no failure: the try is recorded with no bytes, and the next entry of
        // sendOutcomes stays for a later send.
        f.sends.push_back({s, std::string(), length});
        return {SendResult::Status::kSent, 0};
    }
    fake::SendOutcome o;
    if (!f.sendOutcomes.empty()) {
        o = f.sendOutcomes.front();
        f.sendOutcomes.pop_front();
    }
    // A failing send can take bytes too: up to o.count of them are recorded and returned along
    // with kFailed.
    const std::uint32_t taken = o.kind == fake::SendOutcome::Kind::kAll ? length : std::min(o.count, length);
    if (o.kind == fake::SendOutcome::Kind::kFail || taken < length) ++f.incompleteTransfers;
    f.sends.push_back({s, std::string(p, p + taken), length});
    if (o.kind == fake::SendOutcome::Kind::kFail) return {SendResult::Status::kFailed, taken};
    if (taken < length) {
        // Without a duration the socket stays full until a wait has timed out. With forMs at 200
        // and the clock at 1000, it is full until 1200.
        if (o.forMs == 0) {
            f.fullUntilWaitEnds = true;
        } else {
            f.fullUntil = fake::Clock().Ms() + o.forMs;
        }
    }
    return {SendResult::Status::kSent, taken};
}

FileSendResult SendFileNow(Socket s, FileHandle file, std::uint64_t offset, std::uint32_t length) {
    using Status = FileSendResult::Status;
    fake::FakePlatform& f = fake::Fake();
    if (!f.fileSendPath) return {Status::kNoPath, 0};
    if (length == 0) return {Status::kSent, 0};
    // Checked before the file is read, so a full socket neither touches the file nor counts in
    // fileSends.
    if (SocketFull(f)) {
        f.sends.push_back({s, std::string(), length});
        return {Status::kSent, 0};
    }
    std::string bytes(length, '\0');
    const ReadResult r = ReadFileAt(file, offset, bytes.data(), length);
    if (r.status != ReadResult::Status::kRead) return {Status::kFileFailed, 0};
    if (r.count == 0) return {Status::kFileEnded, 0};
    ++f.fileSends;
    // Passes on what was read, which can be less than length near the end of the file.
    const SendResult sent = SendNow(s, bytes.data(), r.count);
    if (sent.status == SendResult::Status::kFailed) return {Status::kFailed, 0};
    // This may be less than was read. No position is kept here, so the caller has to continue at
    // offset plus this count.
    return {Status::kSent, sent.count};
}

std::uint32_t SendBufferBytes(Socket) { return fake::Fake().sendBufferBytes; }

void CloseSocket(Socket s) {
    if (s != kInvalidSocket) fake::Fake().socketsClosed.push_back(s);
}

WaitStatus WaitReadable(Socket, std::uint32_t timeoutMicroseconds) {
    fake::FakeAnswers& a = fake::Answers();
    a.readableWaits.push_back(timeoutMicroseconds);
    if (a.socketSteps.empty()) return WaitStatus::kTimedOut;
    switch (a.socketSteps.front().kind) {
        case fake::SocketStep::Kind::kQuiet: a.socketSteps.pop_front(); return WaitStatus::kTimedOut;
        case fake::SocketStep::Kind::kWaitFails: a.socketSteps.pop_front(); return WaitStatus::kFailed;
        // The step stays in the queue, because ReceiveOnSocket still has to take its data or see
        // its end.
        default: return WaitStatus::kReady;
    }
}

ReceiveResult ReceiveOnSocket(Socket, void* out, std::uint32_t capacity) {
    fake::FakeAnswers& a = fake::Answers();
    a.receiveCapacities.push_back(capacity);
    if (a.socketSteps.empty()) return {ReceiveResult::Status::kFailed, 0};
    fake::SocketStep& step = a.socketSteps.front();
    // The closing step is not removed, so further receives report the closed connection as well.
    if (step.kind == fake::SocketStep::Kind::kClosed) return {ReceiveResult::Status::kClosed, 0};
    if (step.kind != fake::SocketStep::Kind::kData) return {ReceiveResult::Status::kFailed, 0};
    const std::size_t n = std::min<std::size_t>(capacity, step.bytes.size());
    std::memcpy(out, step.bytes.data(), n);
    step.bytes.erase(0, n);
    // A step of 10 bytes read with a capacity of 4 gives 4, 4 and 2, and only then makes way for
    // the next.
    if (step.bytes.empty()) a.socketSteps.pop_front();
    return {ReceiveResult::Status::kReceived, static_cast<std::uint32_t>(n)};
}

}  // namespace tavlen::platform
