// QR Code encoder: function patterns, version information and codeword placement.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qr/qr_encoder.h"

namespace tavlen::qr {

// Draws all function patterns into a cleared matrix and reserves the format
// areas (as light function modules).
void QrDrawFunctionPatterns(QrEncoder& encoder);
void QrDrawFinder(QrEncoder& encoder, std::int32_t x, std::int32_t y);
void QrDrawAlignment(QrEncoder& encoder, std::int32_t x, std::int32_t y);
void QrDrawVersionInfo(QrEncoder& encoder);
// Places the codeword bits into the non-function modules as DataDark.
void QrPlaceCodewords(QrEncoder& encoder);
// 18-bit version information for version 7..40.
std::uint32_t QrVersionBits(std::int32_t version);

}  // namespace tavlen::qr
