// Turning a finished QR matrix into the one-bit bitmap of a binary graphic.
#pragma once

#include <cstdint>

#include "qr/qr_encoder.h"

namespace tavlen::qr {

// Turns the finished n x n matrix clockwise by `quarterTurns` (0 to 3)
// through `scratch`, which holds at least n x n bytes.
void RotateModules(QrEncoder& encoder, std::uint32_t quarterTurns, std::uint8_t* scratch);

// Bytes per dot row of a symbol of n modules at k dots per module.
inline std::int32_t BitmapRowBytes(std::int32_t n, std::int32_t k) { return (n * k + 7) / 8; }

// Writes the n*k rows of BitmapRowBytes(n, k) bytes: each module a k x k
// block, 1 bits for dark modules, the leftmost dot in the most significant
// bit. `bitmap` must be cleared; the spare low bits of each row stay 0.
void PackBitmap(const QrEncoder& encoder, std::int32_t k, std::uint8_t* bitmap);

}  // namespace tavlen::qr
