// Pictures turned into one-bit bitmaps for the binary graphics commands:
// luminance, scaling by area averaging, threshold or dithering, turning and
// packing. Platform-free and integer-exact, so that both builds give the
// same dots for the same decoded pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bitmap.h"
#include "graphics/picture_codes.h"

namespace tavlen::picture {

// Decoded rows of R, G, B, A bytes, top first.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual std::uint32_t width() const = 0;
    virtual std::uint32_t height() const = 0;
    // Decodes the next `rows` rows into `rgba` (4 x width bytes each).
    // Returns 0, kDamaged or kNoMemory.
    virtual std::int32_t Read(std::uint8_t* rgba, std::uint32_t rows) = 0;
    // Starts again at the top row (the automatic threshold reads twice).
    // Returns 0 or a code.
    virtual std::int32_t Rewind() = 0;
    // A source whose rows are already luminance in memory hands out row y
    // (width bytes) here, and is then not read through Read; others give
    // nullptr.
    virtual const std::uint8_t* GreyRow(std::uint32_t) const { return nullptr; }
};

// Pixels a caller holds in memory: `height` rows of `width` pixels, each
// row `stride` bytes after the one before; `format` bytes a pixel: 1 grey
// (0 black to 255 white, its own luminance), 3 R, G, B or 4 R, G, B, A.
// Nothing is copied: grey rows are read where they are, the others widened
// to R, G, B, A band by band.
struct Pixels {
    const std::uint8_t* data;
    std::int32_t width, height, stride, format;
};

// Tests the fields of `pixels` (not its pointer): 0, kBadFormat or
// kBadLayout. The limits on the picture's size are Plan's.
std::int32_t CheckPixels(const Pixels& pixels);

class MemoryRows final : public RowSource {
public:
    explicit MemoryRows(const Pixels& pixels) : p_(pixels) {}
    std::uint32_t width() const override { return static_cast<std::uint32_t>(p_.width); }
    std::uint32_t height() const override { return static_cast<std::uint32_t>(p_.height); }
    std::int32_t Read(std::uint8_t* rgba, std::uint32_t rows) override;
    std::int32_t Rewind() override {
        next_ = 0;
        return 0;
    }
    const std::uint8_t* GreyRow(std::uint32_t y) const override { return p_.format == 1 ? Row(y) : nullptr; }

private:
    const std::uint8_t* Row(std::uint32_t y) const {
        return p_.data + static_cast<std::size_t>(y) * static_cast<std::size_t>(p_.stride);
    }
    Pixels p_;
    std::uint32_t next_ = 0;
};

// What the caller asks for.
struct Request {
    std::int32_t widthDots;  // on the label, after the turn; 0: from the other side or the picture
    std::int32_t heightDots;
    std::int32_t rotation;  // 0 to 3 quarter turns clockwise
    std::int32_t mode;      // 1 to 255 threshold, or one of the modes below
};

inline constexpr std::int32_t kModeOtsu = 0;
inline constexpr std::int32_t kModeFloydSteinberg = -1;
inline constexpr std::int32_t kModeAtkinson = -2;
inline constexpr std::int32_t kModeOrdered = -3;

// Tests the request's own fields: 0, kBadSize, kBadRotation or kBadMode.
std::int32_t CheckRequest(const Request& request);

// Sizes of one conversion: the picture's, the scaled picture's before the
// turn, and the label's (the bitmap's).
struct Geometry {
    std::uint32_t pictureWidth, pictureHeight;
    std::uint32_t scaledWidth, scaledHeight;
    std::uint32_t labelWidth, labelHeight;
    std::int32_t rotation;
};

// Works out the sizes for a picture of width x height: 0, kPictureTooLarge
// or kResultTooLarge.
std::int32_t Plan(std::uint32_t width, std::uint32_t height, const Request& request, Geometry& out);

// Luminance of one pixel on white: (30 R + 59 G + 11 B) / 100, rounded
// down, then blended with white by alpha, rounded to the nearest.
inline std::uint32_t Luminance(const std::uint8_t* rgba) {
    const std::uint32_t l = (30u * rgba[0] + 59u * rgba[1] + 11u * rgba[2]) / 100;
    const std::uint32_t a = rgba[3];
    if (a == 255) return l;
    return (l * a + 255u * (255u - a) + 127u) / 255u;
}

// Reads every row of `source` (which has the picture's size from
// `geometry`), and draws the result into `out`, allocated here from the
// process heap at the label's size: rows of (width + 7) / 8 bytes, 1 a
// printed dot, spare bits 0. Works in bands of rows: besides `out` it holds one band of
// decoded rows and a few rows of the scaled picture. Returns 0 or a code.
std::int32_t Convert(RowSource& source, const Geometry& geometry, std::int32_t mode, Bitmap& out);

}  // namespace tavlen::picture
