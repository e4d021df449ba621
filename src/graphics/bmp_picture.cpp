// The BMP reader of the picture calls: every uncompressed depth, palettes
// and bit fields. (The BMP-to-PCX conversion keeps its own stricter reader.)
#include <cstring>

#include "graphics/bmp_picture.h"
#include "platform/platform.h"

namespace tavlen::picture {

namespace {

// The bytes are joined by shifts, so the value is little-endian on every host and `p` needs no
// alignment.
std::uint32_t Get16(const std::uint8_t* p) { return p[0] | static_cast<std::uint32_t>(p[1]) << 8; }
std::uint32_t Get32(const std::uint8_t* p) {
    return p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[3]) << 24;
}

constexpr std::uint32_t kRgb = 0, kBitFields = 3, kAlphaBitFields = 6;

// Reads exactly `count` bytes at `offset`: 0, kDamaged when the file ends
// first, kCannotOpen when a read fails.
std::int32_t ReadExactly(bmp::Source& s, std::uint64_t offset, std::uint8_t* out, std::uint32_t count) {
    // A source may deliver less than asked, so the loop asks again for the rest until `count`
    // bytes are in.
    std::uint32_t got = 0;
    while (got < count) {
        const std::int64_t n = s.Read(offset + got, out + got, count - got);
        // A count above what was asked is treated as a failed read, which keeps `got` from passing
        // `count` and `count - got` from wrapping.
        if (n < 0 || n > count - got) return kCannotOpen;
        if (n == 0) return kDamaged;
        got += static_cast<std::uint32_t>(n);
    }
    return 0;
}

// A channel's value widened to 8 bits by repeating its bits (5-bit 0x1F is
// 0xFF, 0x10 is 0x84), or cut to its top 8 bits.
std::uint32_t Channel(std::uint32_t pixel, std::uint32_t mask) {
    // A zero mask has no lowest set bit, so the loop below would never find one.
    if (mask == 0) return 0;
    std::uint32_t shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const std::uint32_t m = mask >> shift;
    // Counts the mask's set bits from its lowest one; the bound of 32 ends the loop for a mask of
    // 0xFFFFFFFF.
    std::uint32_t bits = 0;
    while (bits < 32 && ((m >> bits) & 1) != 0) ++bits;
    // The 64-bit one keeps the shift defined when the channel is 32 bits wide.
    const std::uint64_t v = (pixel >> shift) & ((std::uint64_t{1} << bits) - 1);
    if (bits >= 8) return static_cast<std::uint32_t>(v >> (bits - 8));
    // Copies of the value are appended until at least 8 bits are filled, then the surplus low bits
    // are dropped: 6-bit 0x20 becomes 0x820 with 12 bits filled, and shifting by 4 gives 0x82.
    std::uint64_t r = 0;
    std::uint32_t filled = 0;
    while (filled < 8) r = r << bits | v, filled += bits;
    return static_cast<std::uint32_t>(r >> (filled - 8));
}

}  // namespace

BmpRows::~BmpRows() { platform::Release(row_); }

std::int32_t BmpRows::Open() {
    std::uint8_t head[14 + 124] = {};
    std::uint8_t start[18];
    // These 18 bytes are the 14-byte file header and the info header's size field. A file too
    // short for them is no BMP at all, while one that ends later is damaged.
    if (const std::int32_t r = ReadExactly(file_, 0, start, sizeof start); r != 0) {
        return r == kDamaged ? kNotPicture : r;
    }
    if (start[0] != 'B' || start[1] != 'M') return kNotPicture;
    const std::uint32_t infoSize = Get32(start + 14);
    // The upper bound also keeps the read below within `head`.
    if (infoSize != 12 && (infoSize < 40 || infoSize > 124)) return kNotPicture;
    if (const std::int32_t r = ReadExactly(file_, 0, head, 14 + infoSize); r != 0) return r;
    pixelOffset_ = Get32(head + 10);
    const std::uint8_t* info = head + 14;
    std::int64_t width = 0, height = 0;
    std::uint32_t compression = kRgb, colours = 0, entryBytes = 4;
    if (infoSize == 12) {
        width = Get16(info + 4);
        height = static_cast<std::int16_t>(Get16(info + 6));
        bits_ = Get16(info + 10);
        entryBytes = 3;
    } else {
        width = static_cast<std::int32_t>(Get32(info + 4));
        height = static_cast<std::int32_t>(Get32(info + 8));
        bits_ = Get16(info + 14);
        compression = Get32(info + 16);
        colours = Get32(info + 32);
    }
    if (bits_ != 1 && bits_ != 4 && bits_ != 8 && bits_ != 16 && bits_ != 24 && bits_ != 32) return kNotPicture;
    const bool fields = compression == kBitFields || compression == kAlphaBitFields;
    if (compression != kRgb && !(fields && (bits_ == 16 || bits_ == 32))) return kNotPicture;
    if (width <= 0 || height == 0) return kDamaged;
    topDown_ = height < 0;
    // Both sides are held in 64 bits, so negating the lowest 32-bit height is defined; the result,
    // 0x80000000, is then refused by the limit below.
    if (height < 0) height = -height;
    // Sides beyond the picture limit are reported as such by the caller; they
    // only have to fit here.
    if (width > 0x7FFFFFFF / 32 || height > 0x7FFFFFFF) return kDamaged;
    width_ = static_cast<std::uint32_t>(width);
    height_ = static_cast<std::uint32_t>(height);
    // Rows are padded to whole 4-byte units: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 =
    // 8 units, so 32 bytes. The width limit above keeps the result within 32 bits.
    stride_ = static_cast<std::uint32_t>((std::uint64_t{width_} * bits_ + 31) / 32 * 4);

    if (fields) {
        // The masks follow a 40-byte header; longer headers hold them.
        std::uint8_t m[16] = {};
        const std::uint32_t count = compression == kAlphaBitFields ? 16 : 12;
        if (infoSize >= 40 + count) {
            std::memcpy(m, info + 40, count);
        } else if (const std::int32_t r = ReadExactly(file_, 14 + infoSize, m, count); r != 0) {
            return r;
        }
        // With three masks only 12 bytes were copied, so the alpha mask of a header that has room
        // for one is taken here.
        if (infoSize >= 56) std::memcpy(m + 12, info + 52, 4);
        for (int i = 0; i < 4; ++i) masks_[i] = Get32(m + 4 * i);
    } else if (bits_ == 16) {
        masks_[0] = 0x7C00, masks_[1] = 0x03E0, masks_[2] = 0x001F, masks_[3] = 0;
    } else if (bits_ >= 24) {
        // Uncompressed 32-bit pixels carry no alpha: the fourth byte is unused.
        masks_[0] = 0xFF0000, masks_[1] = 0xFF00, masks_[2] = 0xFF, masks_[3] = 0;
    }
    if (bits_ <= 8) {
        // A count of 0 or one too large for the depth means the full palette, so `entries` and
        // `palette_` cannot be overrun. A 12-byte header has no count and gets the full palette
        // too.
        paletteSize_ = colours == 0 || colours > (1u << bits_) ? 1u << bits_ : colours;
        std::uint8_t entries[256 * 4];
        if (const std::int32_t r = ReadExactly(file_, 14 + infoSize, entries, paletteSize_ * entryBytes); r != 0) {
            return r;
        }
        for (std::uint32_t i = 0; i < paletteSize_; ++i) {
            const std::uint8_t* e = entries + i * entryBytes;
            // Entries are stored blue, green, red; the palette is kept in output order.
            palette_[i][0] = e[2], palette_[i][1] = e[1], palette_[i][2] = e[0];
        }
    }
    next_ = 0;
    return 0;
}

std::int32_t BmpRows::Read(std::uint8_t* rgba, std::uint32_t rows) {
    // The row buffer is taken at the first read and reused by later calls, so `Open` needs no
    // memory that grows with the width.
    if (row_ == nullptr) {
        row_ = static_cast<std::uint8_t*>(platform::AllocateZeroed(stride_));
        if (row_ == nullptr) return kNoMemory;
    }
    // `next_` lives across calls, so each call goes on where the last one stopped; after a failure
    // it still names the row that failed.
    for (std::uint32_t r = 0; r < rows; ++r, ++next_, rgba += std::size_t{4} * width_) {
        if (next_ >= height_) return kDamaged;
        // Output runs from the top down. In a bottom-up file of 100 rows, output row 0 is file row
        // 99.
        const std::uint32_t fileRow = topDown_ ? next_ : height_ - 1 - next_;
        if (const std::int32_t e = ReadExactly(file_, pixelOffset_ + std::uint64_t{fileRow} * stride_, row_, stride_);
            e != 0) {
            return e;
        }
        std::uint8_t* out = rgba;
        for (std::uint32_t x = 0; x < width_; ++x, out += 4) {
            if (bits_ <= 8) {
                const std::uint32_t bit = x * bits_;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 gives bit 12: byte
                // 1, shifted by 8 - 4 - 4 = 0, its low half.
                const std::uint32_t index = (row_[bit / 8] >> (8 - bits_ - bit % 8)) & ((1u << bits_) - 1);
                // An index past the palette is black.
                if (index < paletteSize_) {
                    std::memcpy(out, palette_[index], 3);
                } else {
                    out[0] = out[1] = out[2] = 0;
                }
                out[3] = 255;
                continue;
            }
            const std::uint8_t* p = row_ + std::size_t{x} * (bits_ / 8);
            // A 24-bit pixel is put together from three bytes, since reading four would pass the
            // end of a row without padding.
            const std::uint32_t pixel = bits_ == 16   ? Get16(p)
                                        : bits_ == 24 ? (Get16(p) | std::uint32_t{p[2]} << 16)
                                                      : Get32(p);
            out[0] = static_cast<std::uint8_t>(Channel(pixel, masks_[0]));
            out[1] = static_cast<std::uint8_t>(Channel(pixel, masks_[1]));
            out[2] = static_cast<std::uint8_t>(Channel(pixel, masks_[2]));
            // Without an alpha mask `Channel` would return 0, fully transparent, so the pixel is
            // set opaque here.
            out[3] = masks_[3] == 0 ? 255 : static_cast<std::uint8_t>(Channel(pixel, masks_[3]));
        }
    }
    return 0;
}

}  // namespace tavlen::picture
