// QR Code encoder: data encoding and version choice.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qr/qr_encoder.h"

namespace tavlen::qr {

// Needs encoder.ecLevel.  Sets version, the data codewords (terminator and
// pad codewords included) and the segment table.  1 on success, else 0.
std::int32_t QrEncodeData(QrEncoder& encoder, std::int32_t requestedVersion, const char* text);
std::int32_t QrEncodeData(QrEncoder& encoder, std::int32_t requestedVersion, const char* text, std::size_t size);
// Smallest version holding the text, searched from the count-indicator group
// of requestedVersion; 0 if none.  Leaves that group's stream in the record.
std::int32_t QrChooseVersion(QrEncoder& encoder, std::int32_t requestedVersion, const char* text, std::int32_t length);
// Segments the text for count-indicator group 0..2 and writes the whole bit
// stream.  1 if the stream fits the largest data capacity, else 0.
std::int32_t QrEncodeSegments(QrEncoder& encoder, const char* text, std::int32_t length, std::int32_t group);
// Encoded length in bits of one segment, or -1 for a bad mode or group.
std::int32_t QrSegmentBits(std::int32_t mode, std::int32_t length, std::int32_t group);
// Appends the low `count` (0..16) bits of `value` at bit `position` of the
// cleared stream buffer.  Returns the position after them, or -1.
std::int32_t QrAppendBits(QrEncoder& encoder, std::int32_t position, std::uint32_t value, std::int32_t count);

}  // namespace tavlen::qr
