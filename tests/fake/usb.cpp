// The fake platform's USB printers: the enumeration, port numbers, status and
// read pipe a test sets up.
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

namespace {
// Plays the USB printers a test lists in usbPrinters. EnumerateUsbPrinters shows them to a
// visitor, while UsbPortNumber and OpenUsbPrinter find one by its path through UsbPrinterAt.
// Status and the read pipe do not depend on a listed printer: they answer from FakeAnswers, which
// also records these requests before a fault can fail them.
std::u16string Lower(std::u16string s) {
    for (char16_t& c : s) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return s;
}
fake::FakeUsbPrinter* UsbPrinterAt(const char16_t* path) {
    for (fake::FakeUsbPrinter& p : fake::Fake().usbPrinters) {
        // Only the listed path is lowered, so the caller's path must already be in lower case to
        // match.
        if (Lower(p.path) == path) return &p;
    }
    return nullptr;
}
}  // namespace

Result<bool> EnumerateUsbPrinters(UsbVisitor visit, void* context) {
    if (fake::Fake().faults.Fails(fake::Op::kEnumerateUsbPrinters)) {
        return {false, fake::ErrorNumber(fake::Op::kEnumerateUsbPrinters)};
    }
    // A copy: the visitor may look the printers up while this runs.
    const std::vector<fake::FakeUsbPrinter> printers = fake::Fake().usbPrinters;
    for (const fake::FakeUsbPrinter& p : printers) {
        // A visitor that returns true ends the walk early, and listEndError is then not reported.
        if (visit(context, p.path.c_str(), p.path.size())) return {true};
    }
    return {true, fake::Answers().listEndError};
}

std::int32_t UsbPortNumber(const char16_t* path) {
    fake::Fake().usbPortLookups.emplace_back(path);
    const fake::FakeUsbPrinter* p = UsbPrinterAt(path);
    return p == nullptr ? -1 : p->portNumber;
}

Result<PortHandle> OpenUsbPrinter(const char16_t* path) {
    fake::Fake().usbOpens.emplace_back(path);
    const fake::FakeUsbPrinter* p = UsbPrinterAt(path);
    // The fault table is asked first, so it also sees opens of unknown paths; both cases give the
    // same error number.
    if (fake::Fake().faults.Fails(fake::Op::kOpenUsbPrinter) || p == nullptr) {
        return {kInvalidHandle, fake::ErrorNumber(fake::Op::kOpenUsbPrinter)};
    }
    return {fake::Fake().opened.emplace_back(PortHandle{fake::Fake().nextHandle++})};
}

bool UsbPrinterStatus(PortHandle port, std::uint8_t& status) {
    fake::FakeAnswers& a = fake::Answers();
    a.statusAsked.push_back(port);
    if (fake::Fake().faults.Fails(fake::Op::kUsbPrinterStatus)) return false;
    status = a.usbStatus;
    return true;
}

Result<PipeHandle> OpenUsbReadPipe(const char16_t* pipePath) {
    fake::FakeAnswers& a = fake::Answers();
    a.pipesOpened.emplace_back(pipePath);
    if (fake::Fake().faults.Fails(fake::Op::kOpenUsbReadPipe)) return {kInvalidHandle, a.pipeError};
    ++a.livePipes;
    // The number comes from all attempts, failed ones included: if the first open fails, the
    // second gets 902.
    return {PipeHandle{900 + static_cast<std::intptr_t>(a.pipesOpened.size())}};
}

PipeReadResult ReadUsbPipe(PipeHandle, void* out, std::uint32_t capacity, std::uint32_t timeoutMs) {
    fake::FakeAnswers& a = fake::Answers();
    a.pipeReadCapacities.push_back(capacity);
    a.pipeReadTimeouts.push_back(timeoutMs);
    fake::FaultTable& faults = fake::Fake().faults;
    if (faults.Fails(fake::Op::kReadUsbPipe)) return {PipeReadResult::Status::kFailed, 0};
    // Asked only when the read did not fail outright, so kReadUsbPipe wins if both are set.
    if (faults.Fails(fake::Op::kUsbPipeSilent)) return {PipeReadResult::Status::kTimedOut, 0};
    // The answer is not used up: a 10-byte answer read with a capacity of 4 gives its first 4
    // bytes each time.
    const std::size_t n = std::min<std::size_t>(capacity, a.pipeAnswer.size());
    std::memcpy(out, a.pipeAnswer.data(), n);
    return {PipeReadResult::Status::kRead, static_cast<std::uint32_t>(n)};
}

void CloseUsbReadPipe(PipeHandle pipe) {
    // A failed open never raised livePipes, so closing its invalid handle must not lower it.
    if (IsValid(pipe)) --fake::Answers().livePipes;
}

}  // namespace tavlen::platform
