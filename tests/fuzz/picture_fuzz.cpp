// Fuzz target for the Linux picture decoders (libpng, libjpeg, giflib,
// libtiff through the backend), the library's own BMP reader and the
// pipeline behind them. The first four bytes choose the size asked for, the
// turn and the mode; the rest is the picture file, read from a memory file.
// A picture that converts must fill exactly the bitmap its geometry names.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "graphics/bmp_picture.h"
#include "graphics/picture_pipeline.h"
#include "platform/platform.h"

namespace tavlen::platform {
void* AllocateZeroed(std::size_t size) { return std::calloc(1, size); }
void Release(void* p) { std::free(p); }
}  // namespace tavlen::platform

namespace {

namespace picture = tavlen::picture;
namespace platform = tavlen::platform;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Pictures above this stay out of the fuzzer's way (the limits themselves
// are tested from headers, which costs nothing).
constexpr std::uint64_t kFuzzPixels = std::uint64_t{1} << 22;

class FdSource final : public tavlen::bmp::Source {
public:
    explicit FdSource(int fd) : fd_(fd) {}
    std::int64_t Read(std::uint64_t offset, std::uint8_t* out, std::uint32_t capacity) override {
        return ::pread(fd_, out, capacity, static_cast<off_t>(offset));
    }

private:
    int fd_;
};

class CodecRows final : public picture::RowSource {
public:
    CodecRows(int fd, const platform::PictureOpenResult& r) : fd_(fd), p_(r.picture), w_(r.width), h_(r.height) {}
    ~CodecRows() override { platform::ClosePicture(p_); }
    std::uint32_t width() const override { return w_; }
    std::uint32_t height() const override { return h_; }
    std::int32_t Read(std::uint8_t* rgba, std::uint32_t rows) override {
        return platform::ReadPictureRows(p_, rgba, rows) == platform::PictureRead::kRead ? 0 : picture::kDamaged;
    }
    std::int32_t Rewind() override {
        platform::ClosePicture(p_);
        const platform::PictureOpenResult r = platform::OpenPicture(platform::FileHandle{fd_});
        p_ = r.status == platform::PictureOpenResult::Status::kOpened ? r.picture : platform::kInvalidHandle;
        if (p_ == platform::kInvalidHandle) return picture::kDamaged;
        Check(r.width == w_ && r.height == h_);
        return 0;
    }

private:
    int fd_;
    platform::PictureHandle p_;
    std::uint32_t w_, h_;
};

void Run(picture::RowSource& rows, const picture::Request& request) {
    if (std::uint64_t{rows.width()} * rows.height() > kFuzzPixels) return;
    picture::Geometry g{};
    if (picture::Plan(rows.width(), rows.height(), request, g) != 0) return;
    if (std::uint64_t{g.labelWidth} * g.labelHeight > kFuzzPixels) return;
    tavlen::Bitmap out;
    const std::int32_t r = picture::Convert(rows, g, request.mode, out);
    Check(r == 0 || r == picture::kDamaged || r == picture::kNoMemory || r == picture::kCannotOpen);
    if (r != 0) return;
    Check(out.width() == g.labelWidth && out.height() == g.labelHeight && out.rowBytes() == (g.labelWidth + 7) / 8);
    // Spare bits stay 0.
    if (out.width() % 8 != 0) {
        const std::uint8_t spare = static_cast<std::uint8_t>((1u << (8 - out.width() % 8)) - 1);
        for (std::uint32_t y = 0; y < out.height(); ++y) Check((out.bits()[(y + 1) * out.rowBytes() - 1] & spare) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const picture::Request request{data[0] % 97, data[1] % 97, data[2] % 4,
                                   static_cast<std::int32_t>(data[3]) - 3};  // -3 to 252
    const int fd = ::memfd_create("picture", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (::write(fd, data + 4, size - 4) != static_cast<ssize_t>(size - 4)) {
        ::close(fd);
        return 0;
    }
    const platform::PictureOpenResult opened = platform::OpenPicture(platform::FileHandle{fd});
    if (opened.status == platform::PictureOpenResult::Status::kOpened) {
        CodecRows rows(fd, opened);
        Run(rows, request);
    } else if (opened.status == platform::PictureOpenResult::Status::kNotPicture) {
        FdSource source(fd);
        picture::BmpRows rows(source);
        if (rows.Open() == 0) Run(rows, request);
    }
    ::close(fd);
    return 0;
}
