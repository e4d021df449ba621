// BMP files as decoded rows for the picture pipeline.
#pragma once

#include <cstdint>

#include "graphics/bmp.h"
#include "graphics/picture_pipeline.h"

namespace tavlen::picture {

// Reads a BMP file of 1, 4, 8, 16, 24 or 32 bits per pixel (palettes, bit
// fields, bottom-up or top-down, info headers of 12 bytes or 40 and more);
// run-length encoded and embedded pictures are not read. A truncated file
// is damaged.
class BmpRows final : public RowSource {
public:
    explicit BmpRows(bmp::Source& file) : file_(file) {}
    ~BmpRows() override;
    BmpRows(const BmpRows&) = delete;
    BmpRows& operator=(const BmpRows&) = delete;
    // 0, kNotPicture (not a BMP at all, or a kind this reader does not
    // read), kDamaged or kCannotOpen (a read failed). Takes no memory in
    // proportion to the size.
    std::int32_t Open();
    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }
    std::int32_t Read(std::uint8_t* rgba, std::uint32_t rows) override;
    std::int32_t Rewind() override {
        next_ = 0;
        return 0;
    }

private:
    bmp::Source& file_;
    std::uint32_t width_ = 0, height_ = 0;
    std::uint32_t bits_ = 0;
    bool topDown_ = false;
    std::uint64_t pixelOffset_ = 0;
    std::uint32_t stride_ = 0;
    std::uint32_t masks_[4] = {};  // red, green, blue, alpha (0: opaque)
    std::uint8_t palette_[256][3] = {};
    std::uint32_t paletteSize_ = 0;
    std::uint8_t* row_ = nullptr;
    std::uint32_t next_ = 0;
};

}  // namespace tavlen::picture
