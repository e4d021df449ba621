// Helpers shared by the QR encoder tests.
#ifndef TAVLEN_TESTS_QR_QR_TEST_SUPPORT_H
#define TAVLEN_TESTS_QR_QR_TEST_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qr/qr_data.h"
#include "qr/qr_ecc.h"
#include "qr/qr_encoder.h"
#include "qr/qr_layout.h"
#include "qr/qr_symbol.h"
#include "qr/qr_tables.h"

namespace tavlen::qr::test {

// The record is large; keep it off the stack.
inline std::unique_ptr<QrEncoder> NewEncoder() {
    auto e = std::make_unique<QrEncoder>();
    *e = QrEncoder{};
    return e;
}

// Two upper-case digits per byte with single spaces between: {0x40, 0x0A} gives "40 0A", and an n
// of zero gives an empty string.
inline std::string Hex(const std::uint8_t* p, int n) {
    std::string s;
    // Room for the longest piece: a space, two digits and the terminating null.
    char buf[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", p[i]);
        s += buf;
    }
    return s;
}

inline std::string DataHex(const QrEncoder& e) {
    // The length comes from the table row of the encoder's own version and level, so both must be
    // set before this is called.
    return Hex(e.dataCodewords, QrVersionTable[e.version].dataCapacity[e.ecLevel]);
}

using Segs = std::vector<std::pair<int, int>>;  // (mode, length)

inline Segs SegmentsOf(const QrEncoder& e) {
    Segs s;
    for (int i = 0; i < e.segmentCount; ++i) s.emplace_back(e.segmentModes[i], e.segmentLengths[i]);
    return s;
}

// The first index is x. Either flag alone makes a module dark, and other bits in it are ignored.
inline bool IsDark(const QrEncoder& e, int x, int y) { return (e.modules[x][y] & (FunctionDark | MaskedDark)) != 0; }

// The penalty rules written out module by module, straight from their
// definitions, to check the packed scorer against. `dark(x, y)` answers for
// the n x n symbol.
template <class Dark>
struct ReferencePenalty {
    int n;
    Dark dark;

    // For a column, line is x and k runs down y; for a row, line is y and k runs along x. One loop
    // can so serve both directions.
    bool At(bool column, int line, int k) const { return column ? dark(line, k) : dark(k, line); }
    // Outside the symbol counts as light.
    bool AtOr(bool column, int line, int k) const { return k >= 0 && k < n && At(column, line, k); }

    int Runs() const {
        int score = 0;
        for (int column = 0; column < 2; ++column) {
            for (int line = 0; line < n; ++line) {
                int k = 0;
                while (k < n) {
                    int end = k;
                    while (end + 1 < n && At(column, line, end + 1) == At(column, line, k)) ++end;
                    const int length = end - k + 1;
                    // A run of 5 scores 3 and each further module adds 1, so 7 in a row score 5.
                    if (length >= 5) score += length - 2;
                    k = end + 1;
                }
            }
        }
        return score;
    }
    int Blocks() const {
        int score = 0;
        for (int x = 0; x + 1 < n; ++x) {
            for (int y = 0; y + 1 < n; ++y) {
                const bool c = dark(x, y);
                // Blocks may overlap: a 3 x 3 area of one colour holds four of them and scores 12.
                if (dark(x + 1, y) == c && dark(x, y + 1) == c && dark(x + 1, y + 1) == c) score += 3;
            }
        }
        return score;
    }
    int Finders() const {
        static const bool kPattern[7] = {true, false, true, true, true, false, true};
        int score = 0;
        for (int column = 0; column < 2; ++column) {
            for (int line = 0; line < n; ++line) {
                for (int b = 0; b + 7 <= n; ++b) {
                    bool match = true;
                    for (int k = 0; k < 7; ++k) match = match && At(column, line, b + k) == kPattern[k];
                    if (!match) continue;
                    // A dark neighbour would make the outer bar wider than one module, so this is
                    // no match. At the symbol's edge there is no neighbour to look at.
                    if (b > 0 && At(column, line, b - 1)) continue;
                    if (b < n - 7 && At(column, line, b + 7)) continue;
                    // The nearest module is known to be light here, so three more make four in a
                    // row. A pattern at b = 0 passes, since outside counts as light.
                    const bool before =
                        !AtOr(column, line, b - 2) && !AtOr(column, line, b - 3) && !AtOr(column, line, b - 4);
                    const bool after =
                        !AtOr(column, line, b + 8) && !AtOr(column, line, b + 9) && !AtOr(column, line, b + 10);
                    // Light on both sides still scores 40 once.
                    if (before || after) score += 40;
                }
            }
        }
        return score;
    }
    int Balance() const {
        int light = 0;
        for (int x = 0; x < n; ++x)
            for (int y = 0; y < n; ++y) light += dark(x, y) ? 0 : 1;
        // Both divisions drop the fraction. With n = 21 and 250 light modules, 25000 / 441 gives
        // 56, d is 6, 6 / 5 gives 1, and the score is 10.
        const int p = 100 * light / (n * n);
        const int d = p > 50 ? p - 50 : 50 - p;
        return 10 * (d / 5);
    }
    int Total() const { return Runs() + Blocks() + Finders() + Balance(); }
};

template <class Dark>
ReferencePenalty<Dark> MakeReference(int n, Dark dark) {
    return ReferencePenalty<Dark>{n, dark};
}

// Reference score of the flagged matrix in `e`.
inline int ReferenceScore(const QrEncoder& e) {
    return MakeReference(e.moduleCount, [&e](int x, int y) { return IsDark(e, x, y); }).Total();
}

}  // namespace tavlen::qr::test

#endif  // TAVLEN_TESTS_QR_QR_TEST_SUPPORT_H
