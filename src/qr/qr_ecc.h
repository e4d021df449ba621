// QR Code encoder: Reed-Solomon error correction and the interleaved codewords.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qr/qr_encoder.h"

namespace tavlen::qr {

// `block` holds dataCount data codewords followed by zeros (dataCount +
// eccCount <= kMaxBlockCodewords); afterwards its first eccCount bytes are
// the block's error correction codewords.
void QrComputeEcc(QrEncoder& encoder, std::uint8_t* block, std::int32_t dataCount, std::int32_t eccCount);
// Splits the data codewords into blocks, adds their error correction
// codewords and interleaves everything into `codewords`.
void QrAssembleCodewords(QrEncoder& encoder);

}  // namespace tavlen::qr
