// The Linux backend's ports: the record every port handle points at, and the
// opens of device nodes that the serial and USB files share.
#pragma once

#include <atomic>
#include <string>

#include "platform/platform.h"

namespace tavlen::platform::posix {

// One open port: the descriptor and the state the backend keeps beside it.
// A port's Handle points at its record, so the state belongs to the handle
// whatever the descriptor's number.
struct PortRecord {
    int fd = -1;
    // Writes can raise SIGPIPE (pipes, FIFOs, sockets).
    bool pipeLike = false;
    // Serial lines: the receive mask and the time-outs set on the port.
    std::atomic<bool> receiveMask{false};
    bool hasTimeouts = false;
    SerialTimeouts timeouts{};
    // O_NONBLOCK is set on the descriptor: while WritePortWithin writes with a
    // limit. WritePort clears it again before its blocking writes.
    bool nonBlocking = false;
};

// Opens a device node (or a file or FIFO standing in for one) as a port:
// read-write, or write-only for a FIFO, which then needs a reader.
Result<PortHandle> OpenDeviceNode(const std::string& path, bool serialLine = false);

// Makes the port handle of the open descriptor `fd`; kInvalidHandle, with
// `fd` closed, when there is no memory for the record.
PortHandle AdoptPort(int fd);

// The record of a port handle; nullptr for an invalid handle.
PortRecord* PortOf(PortHandle h);

// The descriptor of a port handle; -1 for an invalid handle.
int PortFd(PortHandle h);

// Closes the descriptor and releases the record.
void ReleasePort(PortHandle h);

}  // namespace tavlen::platform::posix
