/*
 * Turns a one-bit, one-plane, run-length encoded PCX file held in memory into a bitmap whose set
 * bits are dots. The header check comes first in both public functions, so size estimate and
 * decoder refuse the same files and work from the same window and line length. The decoder then
 * expands the runs into one line buffer, reused for each row, and copies it inverted into the
 * picture.
 */
#include "vprint/pcx.h"

#include <algorithm>

namespace tavlen::vprint {

namespace {

// Little-endian: bytes 0x2C 0x01 give 300. The caller must make sure that at + 1 is inside f.
unsigned U16(std::string_view f, std::size_t at) {
    return static_cast<std::uint8_t>(f[at]) | static_cast<unsigned>(static_cast<std::uint8_t>(f[at + 1])) << 8;
}

// The window and line length of a file the decoder takes; the reason it
// refuses one, else null.
struct Layout {
    std::uint32_t width = 0, height = 0;
    unsigned bytesPerLine = 0;
};

const char* ReadLayout(std::string_view f, Layout& l) {
    constexpr std::size_t kHeader = 128;
    // Must come first: the fixed offsets read below, up to 67, rely on it.
    if (f.size() < kHeader) return "shorter than a PCX header";
    if (static_cast<std::uint8_t>(f[0]) != 0x0A) return "not a PCX file";
    const int encoding = static_cast<std::uint8_t>(f[2]);
    const int bitsPerPixel = static_cast<std::uint8_t>(f[3]);
    const int planes = static_cast<std::uint8_t>(f[65]);
    if (encoding != 1 || bitsPerPixel != 1 || planes != 1)
        return "not a one-bit, one-plane, run-length encoded PCX file";
    const unsigned xMin = U16(f, 4), yMin = U16(f, 6), xMax = U16(f, 8), yMax = U16(f, 10);
    l.bytesPerLine = U16(f, 66);
    if (xMax < xMin || yMax < yMin) return "empty PCX window";
    // Both corners belong to the window, so 0 to 639 is 640 dots; 0 to 65535 gives 65536, which
    // needs more than 16 bits.
    l.width = xMax - xMin + 1;
    l.height = yMax - yMin + 1;
    // Guarantees at least (width + 7) / 8 bytes in a line, and so also refuses a line length of 0.
    if (l.bytesPerLine * 8ull < l.width) return "PCX lines shorter than the window";
    if (static_cast<std::uint64_t>(l.bytesPerLine) * l.height > kMaxPictureBytes) return "PCX picture too large";
    return nullptr;
}

}  // namespace

std::uint64_t PcxPictureBytes(std::string_view f) {
    Layout l;
    if (ReadLayout(f, l) != nullptr) return 0;
    // The packed rows plus the decoder's one line buffer; 0 stands for a refused file.
    return static_cast<std::uint64_t>((l.width + 7) / 8) * l.height + l.bytesPerLine;
}

// Without dots the runs are still walked, so complete is found out, but no row is filled. Data
// that ends early is no error: ok is true and complete false.
PcxResult DecodePcx(std::string_view f, bool dots) {
    PcxResult r;
    constexpr std::size_t kHeader = 128;
    Layout l;
    if (const char* error = ReadLayout(f, l); error != nullptr) {
        r.error = error;
        return r;
    }
    r.version = static_cast<std::uint8_t>(f[1]);
    const std::uint32_t width = l.width, height = l.height;
    const unsigned bytesPerLine = l.bytesPerLine;
    if (dots) {
        r.picture = NewBitmap(width, height);
    } else {
        r.picture.Describe(width, height, RowBytesOf(width, 1));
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
                // The low six bits are the count: 0xC5 0xFF is five bytes of 0xFF. A single byte
                // of 0xC0 or more therefore has to be stored as a run of one.
                if (b >= 0xC0) {
                    if (at >= f.size()) {
                        ended = true;
                        break;
                    }
                    runLeft = b - 0xC0u;
                    runByte = static_cast<std::uint8_t>(f[at++]);
                    if (runLeft == 0) {
                        // At i = 0 this wraps round, and the loop's ++i brings it back to 0.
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
        // A line cut short is dropped whole, since its tail would still hold bytes of the line
        // before.
        if (ended) break;
        if (!dots) continue;
        std::uint8_t* row = r.picture.Row(y);
        const std::uint32_t rowBytes = r.picture.rowBytes();
        for (std::uint32_t b = 0; b < rowBytes; ++b) row[b] = static_cast<std::uint8_t>(~line[b]);
        // Bits past the window's right edge are no dots.
        if (width % 8 != 0) row[rowBytes - 1] &= static_cast<std::uint8_t>(0xFF00u >> (width % 8));
    }
    r.complete = !ended;
    r.ok = true;
    return r;
}

}  // namespace tavlen::vprint
