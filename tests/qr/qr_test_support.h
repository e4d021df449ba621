// Helpers shared by the QR encoder tests.
#ifndef TAVLEN_TESTS_QR_QR_TEST_SUPPORT_H
#define TAVLEN_TESTS_QR_QR_TEST_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qr/qr_encoder.h"
#include "qr/qr_tables.h"

namespace tavlen::qr::test {

// The record is large; keep it off the stack.
inline std::unique_ptr<QrEncoder> NewEncoder() {
    auto e = std::make_unique<QrEncoder>();
    *e = QrEncoder{};
    return e;
}

inline std::string Hex(const std::uint8_t* p, int n) {
    std::string s;
    char buf[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", p[i]);
        s += buf;
    }
    return s;
}

inline std::string DataHex(const QrEncoder& e) {
    return Hex(e.dataCodewords, QrVersionTable[e.version].dataCapacity[e.ecLevel]);
}

using Segs = std::vector<std::pair<int, int>>;  // (mode, length)

inline Segs SegmentsOf(const QrEncoder& e) {
    Segs s;
    for (int i = 0; i < e.segmentCount; ++i) s.emplace_back(e.segmentModes[i], e.segmentLengths[i]);
    return s;
}

inline bool IsDark(const QrEncoder& e, int x, int y) {
    return (e.modules[x][y] & (FunctionDark | MaskedDark)) != 0;
}

}  // namespace tavlen::qr::test

#endif  // TAVLEN_TESTS_QR_QR_TEST_SUPPORT_H
