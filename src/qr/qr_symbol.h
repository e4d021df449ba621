// QR Code encoder: the whole symbol, its masking and format information.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qr/qr_encoder.h"

namespace tavlen::qr {

// Encodes the NUL-terminated byte string `text`.  ecLevel 0..3,
// requestedVersion 0 (smallest that fits) or 1..40 (exactly that version),
// mask 0..7 or 8 (lowest penalty).  Returns 1 and leaves the finished symbol
// in `modules`, or 0 on any failure (bad setting, empty or too long text).
std::int32_t QrEncodeText(QrEncoder& encoder, std::int32_t ecLevel, std::int32_t requestedVersion, std::int32_t mask,
                          const char* text);
// The same for the bytes of `text` before its first NUL, at most `size`.
std::int32_t QrEncodeText(QrEncoder& encoder, std::int32_t ecLevel, std::int32_t requestedVersion, std::int32_t mask,
                          const char* text, std::size_t size);
// Builds the finished matrix from `codewords` (needs version, moduleCount,
// ecLevel and mask); chooses the mask when mask is 8.
void QrBuildSymbol(QrEncoder& encoder);
// Sets MaskedDark of every data module from DataDark and pattern 0..7.
void QrApplyMask(QrEncoder& encoder, std::int32_t pattern);
// Writes both copies of the format information and the dark module.
void QrDrawFormatInfo(QrEncoder& encoder, std::int32_t pattern);
// Penalty score of the current (flagged) matrix.
std::int32_t QrPenalty(QrEncoder& encoder);
// Penalty scores of all eight masks on the matrix left by QrPlaceCodewords,
// each with its own format information, without touching `modules`.
void QrMaskScores(QrEncoder& encoder, std::int32_t scores[8]);
// 15-bit format information for level 0..3 and pattern 0..7.
std::uint32_t QrFormatBits(std::int32_t ecLevel, std::int32_t pattern);

}  // namespace tavlen::qr
