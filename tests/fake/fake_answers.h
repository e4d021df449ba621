// The fake platform's side of the read-back calls: scripted socket answers,
// the USB status byte, the USB read pipe and the ANSI text conversion.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tavlen::fake {

// One step of what the printer's socket does, taken in order. With no step
// left every wait times out.
struct SocketStep {
    enum class Kind { kData, kQuiet, kWaitFails, kClosed, kReset };
    Kind kind;
    std::string bytes;  // kData: received in pieces of at most the room asked
};

struct FakeAnswers {
    // Network.
    std::deque<SocketStep> socketSteps;
    std::vector<std::uint32_t> readableWaits;  // the limit of each wait, in µs
    std::vector<std::uint32_t> receiveCapacities;

    // USB status: the byte the request returns (the request fails by the
    // fault table's kUsbPrinterStatus).
    std::uint8_t usbStatus = 0;
    std::vector<platform::PortHandle> statusAsked;

    // USB read pipe; its faults are in the fault table.
    std::int32_t pipeError = 2;               // reported when the pipe does not open
    std::string pipeAnswer;                   // what one read delivers (cut to the capacity)
    std::vector<std::u16string> pipesOpened;  // paths, also the failed ones
    std::vector<std::uint32_t> pipeReadCapacities, pipeReadTimeouts;
    int livePipes = 0;

    // The system's reason a USB enumeration that the core did not end ends
    // with (Windows: ERROR_NO_MORE_ITEMS).
    std::int32_t listEndError = 0;
    // ANSI conversion: bytes as Latin-1, except 0x80, which is the euro sign
    // as in code page 1252 (unavailable by the fault table's kConvertFromAnsi).
};

FakeAnswers& Answers();
void ResetAnswers();

}  // namespace tavlen::fake
