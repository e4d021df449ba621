// Codes of the USB printer list and the raw file transfer with progress.
// They sit in a range of their own, -4300 to -4349.
#pragma once

#include <cstdint>

namespace tavlen {

// LBL_ListUsbPrinters
inline constexpr std::int32_t kUsbListNullArgument = -4300;  // count null, or records null with room
inline constexpr std::int32_t kUsbListBadCapacity = -4301;   // capacity negative
inline constexpr std::int32_t kUsbListUnavailable = -4302;   // the system cannot list the interfaces
// LBL_SendFileProgress
inline constexpr std::int32_t kSendFileStopped = -4303;  // the progress callback asked to stop

}  // namespace tavlen
