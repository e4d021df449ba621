#include "fake/fake_answers.h"

#include <algorithm>
#include <cstring>

namespace tavlen::fake {

namespace {
FakeAnswers g_answers;
}  // namespace

FakeAnswers& Answers() { return g_answers; }
void ResetAnswers() { g_answers = FakeAnswers{}; }

}  // namespace tavlen::fake

namespace tavlen::platform {

WaitStatus WaitReadable(Socket, std::uint32_t timeoutMicroseconds) {
    fake::FakeAnswers& a = fake::Answers();
    a.readableWaits.push_back(timeoutMicroseconds);
    if (a.socketSteps.empty()) return WaitStatus::kTimedOut;
    switch (a.socketSteps.front().kind) {
        case fake::SocketStep::Kind::kQuiet:
            a.socketSteps.pop_front();
            return WaitStatus::kTimedOut;
        case fake::SocketStep::Kind::kWaitFails:
            a.socketSteps.pop_front();
            return WaitStatus::kFailed;
        default:
            return WaitStatus::kReady;
    }
}

ReceiveResult ReceiveOnSocket(Socket, void* out, std::uint32_t capacity) {
    fake::FakeAnswers& a = fake::Answers();
    a.receiveCapacities.push_back(capacity);
    if (a.socketSteps.empty()) return {ReceiveResult::Status::kFailed, 0};
    fake::SocketStep& step = a.socketSteps.front();
    if (step.kind == fake::SocketStep::Kind::kClosed) return {ReceiveResult::Status::kClosed, 0};
    if (step.kind != fake::SocketStep::Kind::kData) return {ReceiveResult::Status::kFailed, 0};
    const std::size_t n = std::min<std::size_t>(capacity, step.bytes.size());
    std::memcpy(out, step.bytes.data(), n);
    step.bytes.erase(0, n);
    if (step.bytes.empty()) a.socketSteps.pop_front();
    return {ReceiveResult::Status::kReceived, static_cast<std::uint32_t>(n)};
}

bool UsbPrinterStatus(PortHandle port, std::uint8_t& status) {
    fake::FakeAnswers& a = fake::Answers();
    a.statusAsked.push_back(port);
    if (a.usbStatus < 0) return false;
    status = static_cast<std::uint8_t>(a.usbStatus);
    return true;
}

PipeOpenResult OpenUsbReadPipe(const char16_t* pipePath) {
    fake::FakeAnswers& a = fake::Answers();
    a.pipesOpened.emplace_back(pipePath);
    if (!a.pipeOpens) return {kInvalidHandle, a.pipeError};
    ++a.livePipes;
    return {PipeHandle{900 + static_cast<std::intptr_t>(a.pipesOpened.size())}, 0};
}

PipeReadResult ReadUsbPipe(PipeHandle, void* out, std::uint32_t capacity, std::uint32_t timeoutMs) {
    fake::FakeAnswers& a = fake::Answers();
    a.pipeReadCapacities.push_back(capacity);
    a.pipeReadTimeouts.push_back(timeoutMs);
    if (a.pipeRead != PipeReadResult::Status::kRead) return {a.pipeRead, 0};
    const std::size_t n = std::min<std::size_t>(capacity, a.pipeAnswer.size());
    std::memcpy(out, a.pipeAnswer.data(), n);
    return {PipeReadResult::Status::kRead, static_cast<std::uint32_t>(n)};
}

void CloseUsbReadPipe(PipeHandle pipe) {
    if (IsValid(pipe)) --fake::Answers().livePipes;
}

std::int32_t LastSystemError() { return fake::Answers().lastSystemError; }

std::int64_t ConvertFromAnsi(const char* bytes, std::size_t count, char16_t* out, std::size_t capacity) {
    if (!fake::Answers().ansiAvailable) return -1;
    const std::size_t n = std::min(count, capacity);
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = b == 0x80 ? u'\u20AC' : static_cast<char16_t>(b);
    }
    return static_cast<std::int64_t>(n);
}

}  // namespace tavlen::platform
