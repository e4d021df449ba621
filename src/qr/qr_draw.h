// Turning a finished QR matrix into the one-bit bitmap of a binary graphic.
#pragma once

#include <cstdint>

#include "base/bitmap.h"
#include "qr/qr_encoder.h"

namespace tavlen::qr {

// Turns the finished n x n matrix clockwise by `quarterTurns` (0 to 3)
// through `scratch`, which holds at least n x n bytes.
void RotateModules(QrEncoder& encoder, std::uint32_t quarterTurns, std::uint8_t* scratch);

// Draws the symbol into `bitmap`, n * k dots square with rows of
// (n * k + 7) / 8 bytes, all 0: each module a k x k block, 1 bits for dark
// modules. The spare low bits of each row stay 0.
void PackBitmap(const QrEncoder& encoder, std::int32_t k, Bitmap& bitmap);

}  // namespace tavlen::qr
