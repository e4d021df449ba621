// PNG and JPEG sizes from their headers.
#include "picture_size.h"

#include <fstream>

namespace tavlen_ipp {

namespace {

// Reads big-endian, most significant byte first. Nothing is checked here: the caller makes sure
// that at + bytes stays within b, and more than 4 bytes would push the first ones out.
std::uint32_t Be(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

}  // namespace

bool PictureSizeOf(const std::string& b, std::int32_t& width, std::int32_t& height) {
    // 24 bytes cover the 8-byte signature, the chunk's length and type, and the two 4-byte sides
    // read next.
    if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0 && b.compare(12, 4, "IHDR") == 0) {
        const std::uint32_t w = Be(b, 16, 4), h = Be(b, 20, 4);
        // Larger values would not fit the signed results.
        if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
        width = static_cast<std::int32_t>(w), height = static_cast<std::int32_t>(h);
        return true;
    }
    if (b.size() < 4 || static_cast<unsigned char>(b[0]) != 0xFF || static_cast<unsigned char>(b[1]) != 0xD8)
        return false;
    // Markers after SOI: each FF xx, then a 16-bit length that counts itself.
    std::size_t at = 2;
    // Four bytes are the marker and its length, so both reads below stay inside the buffer.
    while (at + 4 <= b.size()) {
        if (static_cast<unsigned char>(b[at]) != 0xFF) return false;
        const auto marker = static_cast<unsigned char>(b[at + 1]);
        // Extra FF bytes may pad before a marker; moving on by one lets the last FF pair with the
        // marker code.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // These markers stand alone, with no length to skip by.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        const std::uint32_t length = Be(b, at + 2, 2);
        if (length < 2) return false;
        // C4, C8 and CC lie in the start-of-frame range but don't start a frame.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // Marker, length and one precision byte take 5 bytes; height comes first, then width,
            // ending at 9.
            if (at + 9 > b.size()) return false;
            const std::uint32_t h = Be(b, at + 5, 2), w = Be(b, at + 7, 2);
            if (w == 0 || h == 0) return false;
            width = static_cast<std::int32_t>(w), height = static_cast<std::int32_t>(h);
            return true;
        }
        if (marker == 0xD9 || marker == 0xDA) return false;  // no frame before the data
        at += 2 + length;
    }
    return false;
}

bool PictureSize(const std::string& path, std::int32_t& width, std::int32_t& height) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // JPEG headers with large metadata put the frame far in: read up to 1 MiB.
    std::string bytes(1 << 20, '\0');
    // A file shorter than the buffer ends in a failed read, which is expected: gcount still tells
    // how many bytes arrived, and the resize drops the unused zeros.
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return PictureSizeOf(bytes, width, height);
}

}  // namespace tavlen_ipp
