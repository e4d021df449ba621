// Codes of the calls that reach printers as sites have them: host names and
// IPv6 (LBL_ConnectEx), settable network limits (LBL_SetTimeouts) and added
// USB models (LBL_AddUsbPrinterId), from the table of codes.
#pragma once

#include <cstdint>

#include "base/codes.h"

namespace tavlen::site {

// Each name is bound once here and passed to the lookups below, so a call's name is spelled in one
// place. The constants are constexpr, so the lookups run while compiling, and one that cannot
// yield a constant stops the build.
inline constexpr const char* kConnectEx = codes::NameOf("LBL_ConnectEx");
inline constexpr const char* kSetTimeouts = codes::NameOf("LBL_SetTimeouts");
inline constexpr const char* kSetPortWriteTimeout = codes::NameOf("LBL_SetPortWriteTimeout");
inline constexpr const char* kAddUsbPrinterId = codes::NameOf("LBL_AddUsbPrinterId");

// A code is looked up by call and role together. Its number is not repeated here, so a change in
// the table reaches these constants with the next build.
inline constexpr std::int32_t kHostNotFound = codes::Of(kConnectEx, codes::Role::kHostNotFound);
inline constexpr std::int32_t kNoAnswerInTime = codes::Of(kConnectEx, codes::Role::kNoAnswerInTime);
inline constexpr std::int32_t kRefusedEverywhere = codes::Of(kConnectEx, codes::Role::kRefusedEverywhere);
inline constexpr std::int32_t kBadHost = codes::Of(kConnectEx, codes::Role::kBadHost);
inline constexpr std::int32_t kNoLookup = codes::Of(kConnectEx, codes::Role::kNoLookup);
inline constexpr std::int32_t kNoSockets = codes::Of(kConnectEx, codes::Role::kNoSockets);
inline constexpr std::int32_t kBadPort = codes::Of(kConnectEx, codes::Role::kBadPort);
inline constexpr std::int32_t kNoBufferMemory = codes::Of(kConnectEx, codes::Role::kNoBufferMemory);
// This role is looked up under three different calls, here and in the next two constants, so pick
// the constant of the call that is reporting.
inline constexpr std::int32_t kLimitTooLong = codes::Of(kSetTimeouts, codes::Role::kLimitTooLong);
inline constexpr std::int32_t kConnectLimitTooLong = codes::Of(kConnectEx, codes::Role::kLimitTooLong);
inline constexpr std::int32_t kPortLimitTooLong = codes::Of(kSetPortWriteTimeout, codes::Role::kLimitTooLong);
inline constexpr std::int32_t kBadUsbId = codes::Of(kAddUsbPrinterId, codes::Role::kBadUsbId);
inline constexpr std::int32_t kUsbIdListFull = codes::Of(kAddUsbPrinterId, codes::Role::kUsbIdListFull);

}  // namespace tavlen::site
