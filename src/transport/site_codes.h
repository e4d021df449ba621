// Codes of the calls that reach printers as sites have them: host names and
// IPv6 (LBL_ConnectEx), settable network limits (LBL_SetTimeouts) and added
// USB models (LBL_AddUsbPrinterId), each with its text.
#pragma once

#include <cstdint>

namespace tavlen::site {

inline constexpr std::int32_t kHostNotFound = -4100;
inline constexpr std::int32_t kNoAnswerInTime = -4101;
inline constexpr std::int32_t kRefusedEverywhere = -4102;
inline constexpr std::int32_t kBadHost = -4103;
inline constexpr std::int32_t kNoLookup = -4104;
inline constexpr std::int32_t kLimitTooLong = -4110;
inline constexpr std::int32_t kBadUsbId = -4120;
inline constexpr std::int32_t kUsbIdListFull = -4121;

struct CodeMeaning {
    std::int32_t code;
    const char* call;
    const char* text;
};

inline constexpr CodeMeaning kSiteCodes[] = {
    {kHostNotFound, "LBL_ConnectEx", "the host name has no address"},
    {kNoAnswerInTime, "LBL_ConnectEx", "no address of the host answered within the time limit"},
    {kRefusedEverywhere, "LBL_ConnectEx", "every address of the host refused the connection or was unreachable"},
    {kBadHost, "LBL_ConnectEx",
     "the host is not a host name, an IPv4 address or an IPv6 address (null, empty, malformed or unknown zone)"},
    {kNoLookup, "LBL_ConnectEx", "the name lookup could not be started (no thread or no memory)"},
    {kLimitTooLong, "LBL_SetTimeouts", "a time limit is longer than one hour; no limit was changed"},
    {kBadUsbId, "LBL_AddUsbPrinterId",
     "a vendor or product identifier is above FFFF, or only one of the two is 0"},
    {kUsbIdListFull, "LBL_AddUsbPrinterId", "the list of added USB models is full"},
};

}  // namespace tavlen::site
