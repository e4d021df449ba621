#include "vprint/pcx.h"

#include <algorithm>

namespace tavlen::vprint {

namespace {

unsigned U16(std::string_view f, std::size_t at) {
    return static_cast<std::uint8_t>(f[at]) | static_cast<unsigned>(static_cast<std::uint8_t>(f[at + 1])) << 8;
}

}  // namespace

PcxResult DecodePcx(std::string_view f, bool dots) {
    PcxResult r;
    constexpr std::size_t kHeader = 128;
    if (f.size() < kHeader) {
        r.error = "shorter than a PCX header";
        return r;
    }
    if (static_cast<std::uint8_t>(f[0]) != 0x0A) {
        r.error = "not a PCX file";
        return r;
    }
    r.version = static_cast<std::uint8_t>(f[1]);
    const int encoding = static_cast<std::uint8_t>(f[2]);
    const int bitsPerPixel = static_cast<std::uint8_t>(f[3]);
    const int planes = static_cast<std::uint8_t>(f[65]);
    if (encoding != 1 || bitsPerPixel != 1 || planes != 1) {
        r.error = "not a one-bit, one-plane, run-length encoded PCX file";
        return r;
    }
    const unsigned xMin = U16(f, 4), yMin = U16(f, 6), xMax = U16(f, 8), yMax = U16(f, 10);
    const unsigned bytesPerLine = U16(f, 66);
    if (xMax < xMin || yMax < yMin) {
        r.error = "empty PCX window";
        return r;
    }
    const std::uint32_t width = xMax - xMin + 1;
    const std::uint32_t height = yMax - yMin + 1;
    if (bytesPerLine * 8ull < width) {
        r.error = "PCX lines shorter than the window";
        return r;
    }
    if (static_cast<std::uint64_t>(bytesPerLine) * height > kMaxPictureBytes) {
        r.error = "PCX picture too large";
        return r;
    }
    if (dots) {
        r.picture = Bitmap(width, height);
    } else {
        r.picture.width = width;
        r.picture.height = height;
        r.picture.rowBytes = (width + 7) / 8;
    }
    std::string line(bytesPerLine, '\0');
    std::size_t at = kHeader;
    // Runs are decoded as one stream and cut into lines, so a run that
    // reaches into the next line still lands where a printer puts it.
    std::uint8_t runByte = 0;
    unsigned runLeft = 0;
    bool ended = false;
    for (std::uint32_t y = 0; y < height && !ended; ++y) {
        for (unsigned i = 0; i < bytesPerLine; ++i) {
            if (runLeft == 0) {
                if (at >= f.size()) {
                    ended = true;
                    break;
                }
                const auto b = static_cast<std::uint8_t>(f[at++]);
                if (b >= 0xC0) {
                    if (at >= f.size()) {
                        ended = true;
                        break;
                    }
                    runLeft = b - 0xC0u;
                    runByte = static_cast<std::uint8_t>(f[at++]);
                    if (runLeft == 0) {
                        --i;  // an empty run: nothing for this byte
                        continue;
                    }
                } else {
                    runLeft = 1;
                    runByte = b;
                }
            }
            line[i] = static_cast<char>(runByte);
            --runLeft;
        }
        if (ended) break;
        if (!dots) continue;
        std::uint8_t* row = r.picture.bits.data() + static_cast<std::size_t>(y) * r.picture.rowBytes;
        for (std::uint32_t b = 0; b < r.picture.rowBytes; ++b) row[b] = static_cast<std::uint8_t>(~line[b]);
        // Bits past the window's right edge are no dots.
        if (width % 8 != 0) row[r.picture.rowBytes - 1] &= static_cast<std::uint8_t>(0xFF00u >> (width % 8));
    }
    r.complete = !ended;
    r.ok = true;
    return r;
}

}  // namespace tavlen::vprint
