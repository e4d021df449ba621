// Function patterns and codeword placement of the QR encoder.
#include "qr/qr_encoder.h"
#include "qr/qr_layout.h"
#include "qr/qr_tables.h"

namespace tavlen::qr {
namespace {

constexpr std::uint8_t kLight = FunctionModule;
constexpr std::uint8_t kDark = FunctionModule | FunctionDark;

inline void SetFunction(QrEncoder& e, std::int32_t x, std::int32_t y, bool dark) {
    e.modules[x][y] = dark ? kDark : kLight;
}

}  // namespace

std::uint32_t QrVersionBits(std::int32_t version) {
    if (version < 7 || version > 40) return 0;
    // BCH (18,6): the version in the upper 6 bits, the remainder of the
    // division by 0x1F25 in the lower 12.
    std::uint32_t r = static_cast<std::uint32_t>(version) << 12;
    for (int bit = 17; bit >= 12; --bit) {
        if (r >> bit & 1u) r ^= 0x1F25u << (bit - 12);
    }
    return static_cast<std::uint32_t>(version) << 12 | r;
}

void QrDrawFinder(QrEncoder& encoder, std::int32_t x, std::int32_t y) {
    for (std::int32_t i = 0; i < 7; ++i) {
        for (std::int32_t j = 0; j < 7; ++j) {
            SetFunction(encoder, x + j, y + i, (QrFinderShape[i] >> (6 - j) & 1) != 0);
        }
    }
}

void QrDrawAlignment(QrEncoder& encoder, std::int32_t x, std::int32_t y) {
    // Centres on a finder pattern (or drawn already) are skipped.
    if (encoder.modules[x][y] & FunctionModule) return;
    for (std::int32_t i = 0; i < 5; ++i) {
        for (std::int32_t j = 0; j < 5; ++j) {
            SetFunction(encoder, x + j - 2, y + i - 2, (QrAlignmentShape[i] >> (4 - j) & 1) != 0);
        }
    }
}

void QrDrawVersionInfo(QrEncoder& encoder) {
    const std::int32_t n = encoder.moduleCount;
    const std::uint32_t bits = QrVersionBits(encoder.version);
    for (std::int32_t k = 0; k < 18; ++k) {
        const bool dark = (bits >> k & 1u) != 0;
        const std::int32_t a = k / 3;
        const std::int32_t b = n - 11 + k % 3;
        SetFunction(encoder, a, b, dark);  // lower left block
        SetFunction(encoder, b, a, dark);  // upper right block
    }
}

void QrDrawFunctionPatterns(QrEncoder& encoder) {
    const std::int32_t n = encoder.moduleCount;
    if (encoder.version < 1 || encoder.version > 40 || n != 4 * encoder.version + 17) return;

    QrDrawFinder(encoder, 0, 0);
    QrDrawFinder(encoder, n - 7, 0);
    QrDrawFinder(encoder, 0, n - 7);

    for (std::int32_t i = 0; i < 8; ++i) {  // separators
        SetFunction(encoder, 7, i, false);
        SetFunction(encoder, i, 7, false);
        SetFunction(encoder, n - 8 + i, 7, false);
        SetFunction(encoder, n - 8, i, false);
        SetFunction(encoder, 7, n - 8 + i, false);
        SetFunction(encoder, i, n - 8, false);
    }

    // Format areas, filled after masking.
    for (std::int32_t i = 0; i <= 8; ++i) {
        SetFunction(encoder, 8, i, false);
        SetFunction(encoder, i, 8, false);
    }
    for (std::int32_t i = 0; i < 8; ++i) {
        SetFunction(encoder, 8, n - 8 + i, false);
        SetFunction(encoder, n - 8 + i, 8, false);
    }

    if (encoder.version >= 7) QrDrawVersionInfo(encoder);

    const QrVersionInfo& info = QrVersionTable[encoder.version];
    for (std::int32_t i = 0; i < info.alignmentCount; ++i) {
        const std::int32_t p = info.alignmentPositions[i];
        QrDrawAlignment(encoder, p, 6);
        QrDrawAlignment(encoder, 6, p);
        for (std::int32_t j = 0; j < info.alignmentCount; ++j) {
            QrDrawAlignment(encoder, p, info.alignmentPositions[j]);
        }
    }

    // Timing patterns last: where they cross an alignment pattern they
    // repeat the module it already has.
    for (std::int32_t i = 8; i <= n - 9; ++i) {
        SetFunction(encoder, i, 6, i % 2 == 0);
        SetFunction(encoder, 6, i, i % 2 == 0);
    }
}

void QrPlaceCodewords(QrEncoder& encoder) {
    const std::int32_t n = encoder.moduleCount;
    const std::int32_t totalBits = encoder.totalCodewords * 8;
    std::int32_t bit = 0;
    // Two-module columns from the right edge, the vertical timing column
    // skipped; upwards first, reversing at each edge; right module first.
    for (std::int32_t right = n - 1; right >= 1 && bit < totalBits; right -= 2) {
        if (right == 6) right = 5;
        const bool upward = ((right + 1) & 2) == 0;
        for (std::int32_t step = 0; step < n; ++step) {
            const std::int32_t y = upward ? n - 1 - step : step;
            for (std::int32_t x = right; x >= right - 1; --x) {
                std::uint8_t& m = encoder.modules[x][y];
                if (m & FunctionModule) continue;
                const std::uint8_t cw = encoder.codewords[bit >> 3];
                m = static_cast<std::uint8_t>((cw >> (7 - (bit & 7)) & 1) << 1);
                // The modules left over stay light (0).
                if (++bit == totalBits) return;
            }
        }
    }
}

}  // namespace tavlen::qr
