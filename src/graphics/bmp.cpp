#include "graphics/bmp.h"

#include <cstring>
#include <utility>

#include "graphics/pcx.h"
#include "platform/platform.h"

namespace tavlen::bmp {

namespace {

std::uint32_t Get16(const std::uint8_t* p) { return p[0] | static_cast<std::uint32_t>(p[1]) << 8; }
std::uint32_t Get32(const std::uint8_t* p) {
    return p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[3]) << 24;
}

// Bytes of a line of `width` dots, rounded up to whole 32-dot words.
std::uint32_t RowBytesFor(std::uint32_t width) { return (width + 31) / 32 * 4; }

// Reads up to `count` bytes at `offset`; `got` is below count only when the
// file ends first. False when a read fails.
bool ReadUpTo(Source& source, std::uint64_t offset, std::uint8_t* out, std::uint32_t count, std::uint32_t& got) {
    got = 0;
    while (got < count) {
        const std::int64_t n = source.Read(offset + got, out + got, count - got);
        if (n < 0 || n > count - got) return false;
        if (n == 0) break;
        got += static_cast<std::uint32_t>(n);
    }
    return true;
}

// A heap buffer released on every way out.
class Buffer {
public:
    explicit Buffer(std::size_t size) : p_(static_cast<std::uint8_t*>(platform::AllocateZeroed(size))) {}
    ~Buffer() { platform::Release(p_); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    std::uint8_t* get() const { return p_; }

private:
    std::uint8_t* p_;
};

// What the converter takes from the headers.
struct Layout {
    std::uint64_t pixelOffset;
    std::uint32_t width;
    std::uint32_t height;
    bool topDown;
    std::uint32_t bitCount;
    std::uint32_t colourCount;
    std::uint8_t palette[8];  // entries 0 and 1: blue, green, red, reserved
};

std::int32_t ReadLayout(Source& source, Layout& l) {
    std::uint8_t head[54];
    std::uint32_t got = 0;
    if (!ReadUpTo(source, 0, head, sizeof head, got)) return kReadFailed;
    if (got < sizeof head) return kUnsupported;

    l.bitCount = Get16(head + 28);
    if (l.bitCount != 1 && l.bitCount != 24) return kUnsupported;
    const std::uint32_t infoSize = Get32(head + 14);
    const std::uint32_t compression = Get32(head + 30);
    // Older core headers (12 bytes) lay the fields out differently, and
    // compressed pixels would be read as raw ones.
    if (infoSize < 40 || compression != 0) return kUnsupported;

    const auto width = static_cast<std::int32_t>(Get32(head + 18));
    const auto height = static_cast<std::int32_t>(Get32(head + 22));
    if (width < 1 || width > kMaxSide) return kUnsupported;
    // A negative height marks rows stored from the top.
    if (height == 0 || height < -kMaxSide || height > kMaxSide) return kUnsupported;
    l.width = static_cast<std::uint32_t>(width);
    l.topDown = height < 0;
    l.height = static_cast<std::uint32_t>(height < 0 ? -height : height);
    l.pixelOffset = Get32(head + 10);
    l.colourCount = Get32(head + 46);

    // The palette follows the info header, however long that is; a file
    // that ends before it has a zero palette.
    std::memset(l.palette, 0, sizeof l.palette);
    if (!ReadUpTo(source, 14 + static_cast<std::uint64_t>(infoSize), l.palette, sizeof l.palette, got)) {
        return kReadFailed;
    }
    return 0;
}

// Rows of a 1-bit file: the file's bits as they are, a bit choosing palette
// entry 0 or 1. Rows missing from a short file get `fill`.
std::int32_t ReadOneBitRows(Source& source, const Layout& l, std::uint8_t fill, Image& image) {
    const std::uint32_t stride = image.rowBytes();
    bool ended = false;
    for (std::uint32_t i = 0; i < l.height; ++i) {
        std::uint8_t* row = image.Row(l.topDown ? i : l.height - 1 - i);
        std::uint32_t got = 0;
        if (!ended) {
            if (!ReadUpTo(source, l.pixelOffset + static_cast<std::uint64_t>(i) * stride, row, stride, got)) {
                return kReadFailed;
            }
            ended = got < stride;
        }
        if (got < stride) std::memset(row + got, fill, stride - got);
    }
    return 0;
}

// Rows of a 24-bit file: blue, green, red per pixel, each row padded to 4
// bytes. A pixel is dark (bit set) when its luminance is below 128; pixels
// missing from a short file are white.
std::int32_t ReadColourRows(Source& source, const Layout& l, Image& image) {
    const std::uint32_t pixelBytes = 3 * l.width;
    const std::uint64_t stride = (static_cast<std::uint64_t>(pixelBytes) + 3) / 4 * 4;
    Buffer pixels(pixelBytes);
    if (pixels.get() == nullptr) return kNoMemory;
    bool ended = false;
    for (std::uint32_t i = 0; i < l.height; ++i) {
        const std::uint32_t y = l.topDown ? i : l.height - 1 - i;
        std::uint32_t got = 0;
        if (!ended) {
            if (!ReadUpTo(source, l.pixelOffset + i * stride, pixels.get(), pixelBytes, got)) return kReadFailed;
            ended = got < pixelBytes;
        }
        if (got == 0) continue;  // all white
        std::memset(pixels.get() + got, 0xFF, pixelBytes - got);
        const std::uint8_t* p = pixels.get();
        for (std::uint32_t x = 0; x < l.width; ++x, p += 3) {
            const std::uint32_t v = (30u * p[2] + 59u * p[1] + 11u * p[0]) / 100;
            if (v < 128) image.SetDot(x, y);
        }
    }
    return 0;
}

// Turns `image` by quarter turns clockwise; the spare bits of the new rows
// are 0.
std::int32_t Rotate(Image& image, std::uint32_t rotation) {
    const std::uint32_t w = image.width();
    const std::uint32_t h = image.height();
    Image turned;
    if (!(rotation == 2 ? turned.Allocate(w, h) : turned.Allocate(h, w))) return kNoMemory;
    for (std::uint32_t r = 0; r < turned.height(); ++r) {
        for (std::uint32_t c = 0; c < turned.width(); ++c) {
            bool dot = false;
            if (rotation == 1) {
                dot = image.Dot(r, h - 1 - c);
            } else if (rotation == 2) {
                dot = image.Dot(w - 1 - c, h - 1 - r);
            } else {
                dot = image.Dot(w - 1 - r, c);
            }
            if (dot) turned.SetDot(c, r);
        }
    }
    image.Swap(turned);
    return 0;
}

}  // namespace

Image::~Image() { platform::Release(bits_); }

bool Image::Allocate(std::uint32_t width, std::uint32_t height) {
    platform::Release(bits_);
    bits_ = nullptr;
    width_ = height_ = rowBytes_ = 0;
    const std::uint32_t rowBytes = RowBytesFor(width);
    auto* bits = static_cast<std::uint8_t*>(platform::AllocateZeroed(static_cast<std::size_t>(rowBytes) * height));
    if (bits == nullptr) return false;
    bits_ = bits;
    width_ = width;
    height_ = height;
    rowBytes_ = rowBytes;
    return true;
}

void Image::Swap(Image& other) {
    std::swap(bits_, other.bits_);
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    std::swap(rowBytes_, other.rowBytes_);
}

std::int32_t ReadBmp(Source& source, std::uint32_t rotation, Converted& out) {
    Layout l{};
    if (const std::int32_t r = ReadLayout(source, l); r != 0) return r;

    const std::uint8_t* entry0 = l.palette;
    const std::uint8_t* entry1 = l.palette + 4;
    // 24-bit images hold 1 for a dark dot; 1-bit images whose entry 0 is
    // white hold 1 for black. Both are flipped on the way out.
    out.invert = l.bitCount == 24 || (entry0[0] == 255 && entry0[1] == 255 && entry0[2] == 255);
    std::memset(out.palette, 0, sizeof out.palette);
    // A count above 2 still has only the two entries that were read.
    if (l.colourCount == 1) {
        out.palette[0] = entry0[2], out.palette[1] = entry0[1], out.palette[2] = entry0[0];
    } else if (l.colourCount >= 2) {
        out.palette[0] = entry1[2], out.palette[1] = entry1[1], out.palette[2] = entry1[0];
        out.palette[3] = entry0[2], out.palette[4] = entry0[1], out.palette[5] = entry0[0];
    }

    if (!out.image.Allocate(l.width, l.height)) return kNoMemory;
    // Missing 1-bit rows come out light, whichever way the bits are read.
    const std::int32_t read = l.bitCount == 1 ? ReadOneBitRows(source, l, out.invert ? 0x00 : 0xFF, out.image)
                                              : ReadColourRows(source, l, out.image);
    if (read != 0) return read;
    if (rotation >= 1 && rotation <= 3) return Rotate(out.image, rotation);
    return 0;
}

std::int32_t WritePcx(const Converted& converted, Sink& sink) {
    const Image& image = converted.image;
    pcx::HeaderFields fields{};
    fields.version = pcx::kVersionConvertedBmp;
    fields.width = image.width();
    fields.height = image.height();
    fields.bytesPerLine = static_cast<std::uint16_t>(image.rowBytes());
    std::memcpy(fields.palette, converted.palette, sizeof fields.palette);
    std::uint8_t header[pcx::kHeaderSize];
    pcx::WriteHeader(header, fields);
    if (!sink.Write(header, sizeof header)) return kWriteFailed;

    // Encoded lines are gathered and written in blocks of about 64 KiB.
    const std::size_t rowBytes = image.rowBytes();
    constexpr std::size_t kBlock = 65536;
    Buffer line(rowBytes);
    Buffer block(kBlock + 2 * rowBytes);
    if (line.get() == nullptr || block.get() == nullptr) return kNoMemory;
    std::size_t used = 0;
    for (std::uint32_t y = 0; y < image.height(); ++y) {
        const std::uint8_t* row = image.Row(y);
        if (converted.invert) {
            for (std::size_t i = 0; i < rowBytes; ++i) line.get()[i] = static_cast<std::uint8_t>(~row[i]);
            row = line.get();
        }
        used += static_cast<std::size_t>(pcx::EncodeRow(block.get() + used, row, static_cast<std::int32_t>(rowBytes),
                                                        pcx::kEscapeFromConvertedBmp));
        if (used >= kBlock) {
            if (!sink.Write(block.get(), used)) return kWriteFailed;
            used = 0;
        }
    }
    if (used != 0 && !sink.Write(block.get(), used)) return kWriteFailed;
    return 0;
}

}  // namespace tavlen::bmp
