// Why the stored code was stored, beyond the code itself: what the failing
// step worked on (a device, a file, an address) and the system's own reason
// where a system call failed. LBL_GetLastErrorDetail puts it into words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavlen {

inline constexpr std::size_t kFailureSubjectBytes = 520;

struct FailureReason {
    bool present = false;
    std::int32_t code = 0;         // the stored code this explains
    std::int32_t systemError = 0;  // the system's reason of the failing step (a seam Result's error); 0: none
    bool hasArgument = false;      // the call's identifying argument (OpenPort's port)
    std::int32_t argument = 0;
    const char* ownReason = nullptr;          // a reason of the library's own ("no answer within 10 s")
    std::uint32_t stalledMs = 0;              // the port took no byte for this long; 0: not that
    char subject[kFailureSubjectBytes] = {};  // UTF-8; empty: none
};

// A remark on a call that succeeded: something the caller should know that
// is no failure (characters the code page lacks sent as '?', an ignored
// TAVLEN_USB_IDS). LBL_GetLastErrorDetail shows it in place of the stored
// code's line until the next call that names itself, or a failure, replaces
// it.
struct SuccessNote {
    const char* call = nullptr;            // the call that made it; nullptr: no note
    char text[kFailureSubjectBytes] = {};  // UTF-8
};

// What a failing step knows about its failure. Fill in what applies.
struct FailureFacts {
    std::int32_t systemError = 0;
    std::string_view subject = {};        // UTF-8
    const char16_t* subject16 = nullptr;  // NUL-terminated UTF-16, used when subject is empty
    const char* ownReason = nullptr;      // static text
    std::uint32_t stalledMs = 0;          // a port write ran out of its limit of this many ms
    bool hasArgument = false;
    std::int32_t argument = 0;
};

// Makes `facts` the reason of the stored code `code` in `reason`;
// StoreFailure (connection.h) stores the code and calls it.
void KeepFailureReason(FailureReason& reason, std::int32_t code, const FailureFacts& facts);

}  // namespace tavlen
