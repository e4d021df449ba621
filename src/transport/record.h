// The connection record: what one connection context keeps between calls.
// Data only; the calls that work on the current context's record are in
// connection.h, the context that holds it in context.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/usb_names.h"
#include "platform/platform.h"
#include "transport/link.h"
#include "transport/trace.h"

namespace tavlen {

// The serial line that the read-back calls read answers on: the open serial
// port itself, or a COMn of its own beside another port. Opened only inside
// those calls.
struct AnswerLine {
    platform::PortHandle handle = platform::kInvalidHandle;
    // The line is the serial port that OpenPort opened.
    bool sharesPort = false;
    // Written by the caller's thread, read by the reader thread: accessed
    // through std::atomic_ref wherever the reader may run.
    bool running = false;
    // The reader thread's identifier; the thread clears it as its last act.
    std::uint32_t threadId = 0;
    // The trace's name of a line of its own.
    trace::Label label{"com"};
};

// The USB printer that OpenPort chose last; survives ClosePort.
struct UsbChoice {
    // 255 for any printer, else the port number asked for; 0 before any.
    std::uint32_t portIndex = 0;
    // Its lower-case device path.
    char16_t devicePath[usb::kDevicePathUnits] = {};
};

struct ConnectionState {
    // What OpenPort opened, and what LBL_Connect or LBL_ConnectEx opened:
    // both may be open at once, and then the socket takes every command.
    Link port{.label = {"none"}};
    Link network{.label = {"tcp"}};

    AnswerLine answerLine;
    // The line settings of the open serial port, kept between calls.
    platform::SerialSettings serialSettings{};
    UsbChoice usb;

    // The command buffer, shared by the port and the socket; it exists
    // while either is open.
    std::uint8_t* commandBuffer = nullptr;
    std::uint32_t commandLength = 0;
    // The work block that calls with a large working record borrow (see
    // WorkBlock): kept with the command buffer, released with it.
    void* workBlock = nullptr;
    std::size_t workBlockSize = 0;

    std::int32_t lastError = 0;
    // The exported call (or internal step) that stored lastError; nullptr
    // until a code is stored. A name from the table of codes.
    const char* lastErrorCall = nullptr;
    // The outermost exported call running now (see CallName).
    const char* currentCall = nullptr;

    // Where the commands of the call that runs now go: fixed by its first
    // transmit, so that a socket that breaks part-way through a call never
    // hands the rest of the call to an open port.
    enum class Destination : std::uint8_t { kNone, kPort, kNetwork };
    Destination callDestination = Destination::kNone;
    // The port write limit that a write of the call that runs now ran out
    // of, in ms; 0 when none did. The codes the call stores afterwards keep
    // it as their reason.
    std::uint32_t callStalledMs = 0;
    // Bytes known to have reached the port or socket since the connection
    // record was made; a transfer compares it with its start to tell whether
    // a failure left the printer part-way through a payload.
    std::uint64_t bytesOut = 0;
};

}  // namespace tavlen
