/*
 * Records why a code was stored, overwriting every field so that no earlier failure shows through.
 */
#include "transport/failure.h"

#include "base/utf.h"

namespace tavlen {

void KeepFailureReason(FailureReason& r, std::int32_t code, const FailureFacts& facts) {
    r.present = true;
    r.code = code;
    r.systemError = facts.systemError;
    r.hasArgument = facts.hasArgument;
    r.argument = facts.argument;
    // Only the pointer is kept, so the text must outlive the record.
    r.ownReason = facts.ownReason;
    r.stalledMs = facts.stalledMs;
    r.subject[0] = '\0';
    if (!facts.subject.empty()) {
        utf::CopyUtf8(facts.subject, r.subject, sizeof r.subject);
    } else if (facts.subject16 != nullptr) {
        utf::ToUtf8(facts.subject16, r.subject, sizeof r.subject);
    }
}

}  // namespace tavlen
