// LBL_DrawImage and LBL_ImageDownload: a picture file decoded, converted to
// a one-bit bitmap and sent with the binary graphics commands;
// LBL_DrawPixels and LBL_PixelsDownload: the same for pixels in memory;
// LBL_GetImageSize: a picture file's size from its header.
#include <cstdint>

#include "transport/argument_note.h"
#include "commands/command.h"
#include "commands/text.h"
#include "graphics/bmp_picture.h"
#include "graphics/picture_pipeline.h"
#include "graphics/bmp_file_source.h"
#include "transport/scoped.h"
#include "tavlen.h"

namespace platform = tavlen::platform;
namespace picture = tavlen::picture;

namespace {

// Turns a row-read status into a picture code for CodecRows::Read. Statuses other than success and
// lack of memory count as damage, so a new platform status would be reported as damaged until it
// gets its own case.
std::int32_t FromPlatform(platform::PictureRead r) {
    switch (r) {
        case platform::PictureRead::kRead: return 0;
        case platform::PictureRead::kNoMemory: return picture::kNoMemory;
        default: return picture::kDamaged;
    }
}

// The same for opening. ConvertFile handles kNotPicture itself before it gets here, so that case
// matters only when Rewind opens the file again.
std::int32_t FromPlatform(platform::PictureOpenResult::Status s) {
    using Status = platform::PictureOpenResult::Status;
    switch (s) {
        case Status::kOpened: return 0;
        case Status::kNotPicture: return picture::kNotPicture;
        case Status::kNoMemory: return picture::kNoMemory;
        default: return picture::kDamaged;
    }
}

// Rows from the system's codecs.
class CodecRows final : public picture::RowSource {
public:
    // Takes over the opened picture, which the destructor closes, but only borrows `file`: Rewind
    // opens from it again, so it must outlive this object.
    CodecRows(platform::FileHandle file, const platform::PictureOpenResult& opened)
        : file_(file), picture_(opened.picture), width_(opened.width), height_(opened.height) {}
    ~CodecRows() override { platform::ClosePicture(picture_); }
    CodecRows(const CodecRows&) = delete;
    CodecRows& operator=(const CodecRows&) = delete;
    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }
    std::int32_t Read(std::uint8_t* rgba, std::uint32_t rows) override {
        return FromPlatform(platform::ReadPictureRows(picture_, rgba, rows));
    }
    // Goes back to the top by closing the picture and opening it anew from the same file. Only the
    // automatic threshold needs this, between its histogram pass and its drawing pass.
    std::int32_t Rewind() override {
        platform::ClosePicture(picture_);
        // If opening fails below, the destructor must not close the old picture a second time.
        picture_ = platform::kInvalidHandle;
        const platform::PictureOpenResult again = platform::OpenPicture(file_);
        if (again.status != platform::PictureOpenResult::Status::kOpened) return FromPlatform(again.status);
        // Kept before the sizes are compared, so that the destructor closes the new picture on a
        // mismatch too. The geometry and the band buffer were sized from the first opening, so
        // other sizes cannot be used.
        picture_ = again.picture;
        // The file changed under us.
        if (again.width != width_ || again.height != height_) return picture::kDamaged;
        return 0;
    }

private:
    platform::FileHandle file_;
    platform::PictureHandle picture_;
    std::uint32_t width_, height_;
};

using tavlen::bmp::FileSource;

std::int32_t Run(picture::RowSource& rows, const picture::Request& request, tavlen::Bitmap& out) {
    picture::Geometry g{};
    if (const std::int32_t r = picture::Plan(rows.width(), rows.height(), request, g); r != 0) return r;
    return picture::Convert(rows, g, request.mode, out);
}

// Opens the picture at `path` and runs `use(rows)` on its rows: the
// system's codecs first, then the library's BMP reader for what they do not
// take. A file that does not open leaves the system's reason in
// `systemError`. Opening reads the header only.
template <class Use>
std::int32_t WithRows(const char16_t* path, std::int32_t& systemError, Use&& use) {
    const platform::Result<platform::FileHandle> in = platform::OpenFileForReading(path);
    if (in.error == platform::kNoMemoryError) return picture::kNoMemory;
    if (!platform::IsValid(in.value)) {
        systemError = in.error;
        return picture::kCannotOpen;
    }
    const tavlen::ScopedFile file(in.value);
    const platform::PictureOpenResult opened = platform::OpenPicture(file.get());
    if (opened.status == platform::PictureOpenResult::Status::kOpened) {
        CodecRows rows(file.get(), opened);
        return use(rows);
    }
    if (opened.status != platform::PictureOpenResult::Status::kNotPicture) return FromPlatform(opened.status);
    FileSource source(file.get());
    picture::BmpRows rows(source);
    if (const std::int32_t r = rows.Open(); r != 0) return r;
    return use(rows);
}

// Decodes the picture at `path` and converts it.
std::int32_t ConvertFile(const char16_t* path, const picture::Request& request, tavlen::Bitmap& out,
                         std::int32_t& systemError) {
    return WithRows(path, systemError, [&](picture::RowSource& rows) { return Run(rows, request, out); });
}

// The size of the picture at `path` from its header, as ConvertFile reads
// it. Takes no pixel memory.
std::int32_t ReadSize(const char16_t* path, std::uint32_t& width, std::uint32_t& height, std::int32_t& systemError) {
    return WithRows(path, systemError, [&](picture::RowSource& rows) {
        width = rows.width();
        height = rows.height();
        return 0;
    });
}

// Stores a code about the file at `path`: the path, and the system's reason
// where it did not open (none: the library refused what is no regular file).
std::int32_t StoreAboutFile(std::int32_t code, const char16_t* path, std::int32_t systemError) {
    tavlen::ArgumentNote note = tavlen::PathNote(path);
    if (code == picture::kCannotOpen && systemError == 0) note.Text(": not a regular file");
    return tavlen::StoreNoted(code, note, systemError);
}

// Stores a refused request with the argument it refused.
std::int32_t StoreRefusedRequest(std::int32_t code, const picture::Request& r) {
    using tavlen::ArgumentNote;
    if (code == picture::kBadSize) {
        const bool width = r.widthDots < 0;
        return tavlen::StoreNoted(code, ArgumentNote(width ? "widthDots" : "heightDots")
                                            .Number(width ? r.widthDots : r.heightDots)
                                            .Text(" is negative"));
    }
    if (code == picture::kBadRotation) {
        return tavlen::StoreNoted(code, ArgumentNote("rotation").Number(r.rotation).Text(" is not 0 to 3"));
    }
    if (code == picture::kBadMode) {
        return tavlen::StoreNoted(code, ArgumentNote("mode").Number(r.mode).Text(" is not -3 to 255"));
    }
    return tavlen::StoreError(code);
}

// The checks both file calls share, then the conversion. The code is stored,
// with what it is about: the argument refused, or the file (and the system's
// reason where it did not open).
std::int32_t Prepare(const tavlen_char16* path, const picture::Request& request, tavlen::Bitmap& out) {
    if (path == nullptr) return tavlen::StoreNoted(picture::kNullArgument, tavlen::ArgumentNote("path").Text("null"));
    if (const std::int32_t r = picture::CheckRequest(request); r != 0) return StoreRefusedRequest(r, request);
    const auto* file = reinterpret_cast<const char16_t*>(path);
    std::int32_t systemError = 0;
    const std::int32_t r = ConvertFile(file, request, out, systemError);
    if (r == picture::kCannotOpen || r == picture::kNotPicture || r == picture::kDamaged ||
        r == picture::kPictureTooLarge) {
        return StoreAboutFile(r, file, systemError);
    }
    return r == 0 ? 0 : tavlen::StoreError(r);
}

// The pixels' checks, then the conversion; the code is stored as Prepare
// stores it.
std::int32_t PreparePixels(const picture::Pixels& pixels, const picture::Request& request, tavlen::Bitmap& out) {
    if (pixels.data == nullptr) {
        return tavlen::StoreNoted(picture::kNullArgument, tavlen::ArgumentNote("pixels").Text("null"));
    }
    if (const std::int32_t r = picture::CheckRequest(request); r != 0) return StoreRefusedRequest(r, request);
    if (const std::int32_t r = picture::CheckPixels(pixels); r != 0) return tavlen::StoreError(r);
    picture::MemoryRows rows(pixels);
    const std::int32_t r = Run(rows, request, out);
    return r == 0 ? 0 : tavlen::StoreError(r);
}

bool Open() { return tavlen::ConnectionIsOpen() && tavlen::State().commandBuffer != nullptr; }

// The storing calls' name, tested before the picture is read: 0 or the code
// (stored).
std::int32_t CheckName(const tavlen_char16* graphicName) {
    if (graphicName == nullptr) {
        return tavlen::StoreNoted(picture::kNullArgument, tavlen::ArgumentNote("graphicName").Text("null"));
    }
    tavlen::OemText name;
    if (!name.Convert(graphicName)) return tavlen::StoreError(picture::kNoMemory);
    if (!tavlen::IsStoredName(name.view())) return tavlen::StoreError(picture::kBadName);
    return 0;
}

// The bitmap goes out through LBL_DrawBinGraphics, straight from where the
// conversion drew it.
int32_t SendDrawn(int32_t x, int32_t y, const tavlen::Bitmap& bitmap) {
    return LBL_DrawBinGraphics(x, y, static_cast<int32_t>(bitmap.rowBytes()), static_cast<int32_t>(bitmap.height()),
                               bitmap.bits());
}

// Stored as LBL_DrawBar2D_QREx stores its symbol: BK, then GD with the
// bitmap.
int32_t SendStored(const tavlen_char16* graphicName, const tavlen::Bitmap& bitmap) {
    if (const std::int32_t r = LBL_BinGraphicsDel(graphicName); r != 0) return r;
    return LBL_BinGraphicsDownload(graphicName, static_cast<int32_t>(bitmap.rowBytes()),
                                   static_cast<int32_t>(bitmap.height()), bitmap.bits());
}

// The frames of the drawing and the storing calls around a conversion
// `convert(bitmap)` that returns 0 or a code it stored: the call's name for
// the stored code, the connection, the name, the conversion, then the send.
// The exports hold their context's lock.
template <class Convert>
int32_t DrawCall(const char* call, int32_t x, int32_t y, Convert&& convert) {
    const tavlen::CallName callName(call);
    if (!Open()) return tavlen::StoreError(picture::kDrawNotOpen);
    tavlen::Bitmap bitmap;
    if (const std::int32_t r = convert(bitmap); r != 0) return r;
    return SendDrawn(x, y, bitmap);
}

template <class Convert>
int32_t StoreCall(const char* call, const tavlen_char16* graphicName, Convert&& convert) {
    const tavlen::CallName callName(call);
    if (!Open()) return tavlen::StoreError(picture::kDownloadNotOpen);
    if (const std::int32_t r = CheckName(graphicName); r != 0) return r;
    tavlen::Bitmap bitmap;
    if (const std::int32_t r = convert(bitmap); r != 0) return r;
    return SendStored(graphicName, bitmap);
}

}  // namespace

extern "C" TAVLEN_API int32_t LBL_DrawImage(int32_t x, int32_t y, const tavlen_char16* path, int32_t widthDots,
                                            int32_t heightDots, int32_t rotation, int32_t mode) {
    const tavlen::ContextLock contextLock;
    return DrawCall(tavlen::codes::NameOf("LBL_DrawImage"), x, y, [&](tavlen::Bitmap& out) {
        return Prepare(path, {widthDots, heightDots, rotation, mode}, out);
    });
}

extern "C" TAVLEN_API int32_t LBL_ImageDownload(const tavlen_char16* graphicName, const tavlen_char16* path,
                                                int32_t widthDots, int32_t heightDots, int32_t rotation, int32_t mode) {
    const tavlen::ContextLock contextLock;
    return StoreCall(tavlen::codes::NameOf("LBL_ImageDownload"), graphicName, [&](tavlen::Bitmap& out) {
        return Prepare(path, {widthDots, heightDots, rotation, mode}, out);
    });
}

extern "C" TAVLEN_API int32_t LBL_DrawPixels(int32_t x, int32_t y, const uint8_t* pixels, int32_t width, int32_t height,
                                             int32_t stride, int32_t format, int32_t widthDots, int32_t heightDots,
                                             int32_t rotation, int32_t mode) {
    const tavlen::ContextLock contextLock;
    return DrawCall(tavlen::codes::NameOf("LBL_DrawPixels"), x, y, [&](tavlen::Bitmap& out) {
        return PreparePixels({pixels, width, height, stride, format}, {widthDots, heightDots, rotation, mode}, out);
    });
}

extern "C" TAVLEN_API int32_t LBL_PixelsDownload(const tavlen_char16* graphicName, const uint8_t* pixels, int32_t width,
                                                 int32_t height, int32_t stride, int32_t format, int32_t widthDots,
                                                 int32_t heightDots, int32_t rotation, int32_t mode) {
    const tavlen::ContextLock contextLock;
    return StoreCall(tavlen::codes::NameOf("LBL_PixelsDownload"), graphicName, [&](tavlen::Bitmap& out) {
        return PreparePixels({pixels, width, height, stride, format}, {widthDots, heightDots, rotation, mode}, out);
    });
}

extern "C" TAVLEN_API int32_t LBL_GetImageSize(const tavlen_char16* path, int32_t* width, int32_t* height) {
    const tavlen::ContextLock contextLock;
    const tavlen::CallName callName(tavlen::codes::NameOf("LBL_GetImageSize"));
    using tavlen::ArgumentNote;
    if (path == nullptr) return tavlen::StoreNoted(picture::kNullArgument, ArgumentNote("path").Text("null"));
    if (width == nullptr) return tavlen::StoreNoted(picture::kNullArgument, ArgumentNote("width").Text("null"));
    if (height == nullptr) return tavlen::StoreNoted(picture::kNullArgument, ArgumentNote("height").Text("null"));
    const auto* file = reinterpret_cast<const char16_t*>(path);
    std::uint32_t w = 0, h = 0;
    std::int32_t systemError = 0;
    const std::int32_t r = ReadSize(file, w, h, systemError);
    if (r == picture::kNoMemory) return tavlen::StoreError(r);
    // A side that no int32_t holds is a header no picture of this build has.
    if (r == 0 && (w > 0x7FFFFFFFu || h > 0x7FFFFFFFu)) return StoreAboutFile(picture::kDamaged, file, 0);
    if (r != 0) return StoreAboutFile(r, file, systemError);
    *width = static_cast<std::int32_t>(w);
    *height = static_cast<std::int32_t>(h);
    return 0;
}
