// A serial port's line settings as a port might report them: every flag
// set and odd values elsewhere, so that a field a step should leave alone
// shows when it is touched.
#pragma once

#include <gtest/gtest.h>

#include "base/line_settings.h"

namespace tavlen::test {

inline line::DcbRecord ReportedRecord() {
    line::DcbRecord r{};
    r.length = 28;
    r.baudRate = 1200;
    r.flags = 0xFFFFFFFFu;
    r.reserved = 0x1234;
    r.xonLimit = 1;
    r.xoffLimit = 2;
    r.byteSize = 7;
    r.parity = 2;
    r.stopBits = 2;
    r.xonChar = 'a';
    r.xoffChar = 'b';
    r.errorChar = 'e';
    r.eofChar = 'f';
    r.eventChar = 'g';
    r.reserved1 = 0x5678;
    return r;
}

// The fields that no line setting names still hold what ReportedRecord
// gave them.
inline void ExpectUnnamedFieldsKept(const line::DcbRecord& r) {
    EXPECT_EQ(r.reserved, 0x1234);
    EXPECT_EQ(r.errorChar, 'e');
    EXPECT_EQ(r.eofChar, 'f');
    EXPECT_EQ(r.eventChar, 'g');
    EXPECT_EQ(r.reserved1, 0x5678);
}

}  // namespace tavlen::test
