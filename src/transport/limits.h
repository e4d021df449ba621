// The time limits of the network connection and of the answer reads, which
// LBL_SetTimeouts changes for the process, and the port write limit of
// LBL_SetPortWriteTimeout. They are read at each use, so a
// change applies to the connection that is open and to later ones.
#pragma once

#include <atomic>
#include <cstdint>

namespace tavlen {

struct NetworkLimits {
    // How long a connect waits for the printer (LBL_Connect; LBL_ConnectEx
    // when given 0).
    std::uint32_t connectMs = 10000;
    // How long the socket may stay full before a command starts going out
    // (then nothing of it is sent and the connection stays).
    std::uint32_t writableWaitMs = 5000;
    // How long a command that started going out may go without the socket
    // taking a byte (then the connection is closed).
    std::uint32_t sendStallMs = 30000;
    // How long the network answer read waits for each further piece.
    std::uint32_t networkAnswerWaitUs = 1000800;
    // How long the USB answer read waits for the printer's answer.
    std::uint32_t usbAnswerWaitMs = 2000;
    // How long a write to a parallel or USB port (or the FIFO or device
    // standing in for one) may go without the port taking a byte
    // (LBL_SetPortWriteTimeout); 0: no limit.
    std::uint32_t portWriteMs = 0;
};

// The process's limits; start at the values above.
NetworkLimits& Limits();

// One limit, read and changed whole: the calls of other contexts may read it
// while LBL_SetTimeouts changes it.
inline std::uint32_t LimitOf(std::uint32_t NetworkLimits::*field) {
    return std::atomic_ref<std::uint32_t>(Limits().*field).load(std::memory_order_relaxed);
}
inline void SetLimit(std::uint32_t NetworkLimits::*field, std::uint32_t value) {
    std::atomic_ref<std::uint32_t>(Limits().*field).store(value, std::memory_order_relaxed);
}

// The longest limit LBL_SetTimeouts takes: one hour.
inline constexpr std::uint32_t kLongestLimitMs = 3600000;

}  // namespace tavlen
