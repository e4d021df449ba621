#include "graphics/pcx.h"

#include <cstring>

namespace tavlen::pcx {

namespace {
void Put16(std::uint8_t* at, std::uint32_t v) {
    at[0] = static_cast<std::uint8_t>(v & 0xFF);
    at[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
}  // namespace

void WriteHeader(std::uint8_t (&out)[kHeaderSize], const HeaderFields& fields) {
    std::memset(out, 0, kHeaderSize);
    out[0] = 0x0A;  // manufacturer
    out[1] = fields.version;
    out[2] = 1;  // run-length encoding
    out[3] = 1;  // bits per pixel
    // Xmin and Ymin stay 0; the window ends at the last dot.
    Put16(out + 8, fields.width - 1);
    Put16(out + 10, fields.height - 1);
    std::memcpy(out + 16, fields.palette, sizeof fields.palette);
    out[65] = 1;  // planes
    Put16(out + 66, fields.bytesPerLine);
    Put16(out + 68, 1);  // palette info
}

std::int32_t EncodeRow(std::uint8_t* destination, const std::uint8_t* source, std::int32_t rowBytes,
                       std::uint8_t escapeFrom) {
    std::uint8_t* out = destination;
    std::int32_t i = 0;
    while (i < rowBytes) {
        const std::uint8_t b = source[i];
        std::int32_t run = 1;
        while (run < 63 && i + run < rowBytes && source[i + run] == b) ++run;
        if (run >= 2) {
            *out++ = static_cast<std::uint8_t>(0xC0 + run);
            *out++ = b;
        } else if (b < escapeFrom) {
            *out++ = b;
        } else {
            *out++ = 0xC1;
            *out++ = b;
        }
        i += run;
    }
    return static_cast<std::int32_t>(out - destination);
}

}  // namespace tavlen::pcx
