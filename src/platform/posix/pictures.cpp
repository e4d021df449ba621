// Pictures on Linux: PNG with libpng, JPEG with libjpeg, GIF with giflib and
// TIFF with libtiff, decoded row by row where the format allows it. BMP
// files are left to the core's own reader (kNotPicture).
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <fcntl.h>
#include <gif_lib.h>
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include "platform/platform.h"

namespace tavlen::platform {

namespace {

// Common face of the four decoders behind a PictureHandle. OpenPicture picks one from the file's
// first bytes, OpenWith creates it and runs its Open, and ReadPictureRows then calls Read band
// after band until the picture is through. Open isn't virtual, because the concrete type is still
// known at that point; afterwards only this base is used.
class Decoder {
public:
    // Must stay virtual: ClosePicture deletes through a Decoder pointer, and the library handles,
    // streams and buffers are released in the derived destructors.
    virtual ~Decoder() = default;
    // Writes the next `rows` rows, top to bottom, as 4 bytes per pixel with no padding, so rgba
    // must hold rows * width * 4 bytes. The decoder keeps its own position and can't go back;
    // reading again from the top takes a new OpenPicture.
    virtual PictureRead Read(std::uint8_t* rgba, std::uint32_t rows) = 0;
    // Set by a successful Open, before OpenWith copies them into its result. They stay fixed
    // afterwards, since Read derives its row size and end of picture from them.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A stdio stream of its own on the file, at its first byte.
FILE* StreamAtStart(int fd) {
    // The stream gets a duplicate, so that fclose leaves the caller's descriptor open. Both share
    // one file position, so nothing else may seek or read through fd between bands.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    FILE* fp = ::fdopen(copy, "rb");
    // A failed fdopen doesn't take over the descriptor, so it is closed here; once fdopen
    // succeeds, fclose does that.
    if (fp == nullptr) {
        ::close(copy);
        return nullptr;
    }
    // The duplicate starts at whatever position the caller's descriptor had, while the decoders
    // expect the signature first.
    if (std::fseek(fp, 0, SEEK_SET) != 0) {
        std::fclose(fp);
        return nullptr;
    }
    return fp;
}

// ---- PNG ----------------------------------------------------------------

struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    FILE* fp = nullptr;
};

// libpng requires that its error callback never returns, so this jumps back to the setjmp of the
// helper that is running. A jump buffer is valid only while the function that filled it is active,
// which is why PngHeader, PngRows and PngWhole each call setjmp anew. They hold only plain data,
// as longjmp must not skip C++ destructors.
void PngError(png_structp png, png_const_charp) { std::longjmp(png_jmpbuf(png), 1); }
void PngWarning(png_structp, png_const_charp) {}

// Reads the header and sets the transformations to 8-bit R, G, B, A.
bool PngHeader(PngState* s, int* passes) {
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_init_io(s->png, s->fp);
    png_read_info(s->png, s->info);
    // Turns palette entries into RGB, widens grey below 8 bits and makes a tRNS chunk into an
    // alpha channel. The calls after it handle what remains: 16-bit samples, grey pictures and
    // pictures without alpha.
    png_set_expand(s->png);
    png_set_strip_16(s->png);
    png_set_gray_to_rgb(s->png);
    // Adds an opaque alpha byte after the colour only where the picture has no alpha; existing
    // alpha is kept.
    png_set_add_alpha(s->png, 0xFF, PNG_FILLER_AFTER);
    *passes = png_set_interlace_handling(s->png);
    // Makes the info structure describe the transformed rows. Open's check of png_get_rowbytes
    // depends on this call.
    png_read_update_info(s->png, s->info);
    return true;
}

// Continues at the row where the last call stopped, as libpng keeps the position. Usable only for
// pictures without interlacing, where a single pass yields finished rows.
bool PngRows(PngState* s, std::uint8_t* rgba, std::uint32_t rows, std::size_t rowBytes) {
    if (setjmp(png_jmpbuf(s->png))) return false;
    for (std::uint32_t i = 0; i < rows; ++i) png_read_row(s->png, rgba + i * rowBytes, nullptr);
    return true;
}

// png_read_image runs all interlace passes by itself, and so needs a pointer for every row of the
// picture, not just for a band.
bool PngWhole(PngState* s, png_bytepp rows) {
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_read_image(s->png, rows);
    return true;
}

class PngDecoder final : public Decoder {
public:
    // Also cleans up after an Open that failed halfway, since OpenWith deletes the decoder then;
    // hence the null checks. The libpng structures go before the stream they read from.
    ~PngDecoder() override {
        if (s_.png != nullptr) png_destroy_read_struct(&s_.png, &s_.info, nullptr);
        if (s_.fp != nullptr) std::fclose(s_.fp);
        std::free(whole_);
    }
    PictureOpenResult::Status Open(int fd) {
        s_.fp = StreamAtStart(fd);
        if (s_.fp == nullptr) return PictureOpenResult::Status::kNoMemory;
        s_.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
        if (s_.png == nullptr) return PictureOpenResult::Status::kNoMemory;
        s_.info = png_create_info_struct(s_.png);
        if (s_.info == nullptr) return PictureOpenResult::Status::kNoMemory;
        int passes = 1;
        if (!PngHeader(&s_, &passes)) return PictureOpenResult::Status::kDamaged;
        // libpng reports 7 passes for an interlaced picture and 1 otherwise.
        interlaced_ = passes > 1;
        width = png_get_image_width(s_.png, s_.info);
        height = png_get_image_height(s_.png, s_.info);
        // Read counts on exactly 4 bytes per pixel: a picture 100 pixels wide must give 400 bytes
        // per row. Any other layout would make libpng write rows of a different size than the
        // buffer is divided into.
        if (png_get_rowbytes(s_.png, s_.info) != std::size_t{4} * width) return PictureOpenResult::Status::kDamaged;
        return PictureOpenResult::Status::kOpened;
    }
    PictureRead Read(std::uint8_t* rgba, std::uint32_t rows) override {
        const std::size_t rowBytes = std::size_t{4} * width;
        // With height 100 and next_ at 96, a request for 4 rows passes and one for 5 is refused
        // before anything is decoded. After a decoding error failed_ keeps libpng from being
        // entered again in its broken state.
        if (failed_ || next_ + rows > height) return PictureRead::kDamaged;
        if (!interlaced_) {
            if (!PngRows(&s_, rgba, rows, rowBytes)) return failed_ = true, PictureRead::kDamaged;
            next_ += rows;
            return PictureRead::kRead;
        }
        // Interlaced pictures come whole: every pass touches every band.
        if (whole_ == nullptr) {
            whole_ = static_cast<std::uint8_t*>(std::malloc(rowBytes * height));
            auto** pointers = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
            if (whole_ == nullptr || pointers == nullptr) {
                std::free(pointers);
                return PictureRead::kNoMemory;
            }
            for (std::uint32_t y = 0; y < height; ++y) pointers[y] = whole_ + y * rowBytes;
            const bool ok = PngWhole(&s_, pointers);
            // Only the table of pointers is released; the pixels stay in whole_ for the later
            // bands, until the destructor.
            std::free(pointers);
            if (!ok) return failed_ = true, PictureRead::kDamaged;
        }
        std::memcpy(rgba, whole_ + next_ * rowBytes, rows * rowBytes);
        next_ += rows;
        return PictureRead::kRead;
    }

private:
    PngState s_;
    bool interlaced_ = false;
    bool failed_ = false;
    std::uint8_t* whole_ = nullptr;
    std::uint32_t next_ = 0;
};

// ---- JPEG ---------------------------------------------------------------

struct JpegError {
    // Must stay the first member: the callbacks get only a pointer to the jpeg_error_mgr and cast
    // it to JpegError.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool truncated;
};

// libjpeg's error_exit must not return either. The jump lands in JpegHeader, JpegStart or
// JpegRows, which set e->jump afresh for the same reason as the PNG helpers.
void JpegExit(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }
// Warnings are not printed; data that ends early is damaged, where the
// decoder would fill the rest with grey: a file that ends, and compressed
// data that runs into the next marker (the end-of-image marker after data
// for fewer rows or columns than the header claims) before the picture is
// whole.
void JpegMessage(j_common_ptr c, int level) {
    // Negative levels are warnings, and libjpeg carries on after them. The flag is only noted
    // here, and JpegRows turns it into a failure once its band is read.
    if (level < 0 && (c->err->msg_code == JWRN_JPEG_EOF || c->err->msg_code == JWRN_HIT_MARKER)) {
        reinterpret_cast<JpegError*>(c->err)->truncated = true;
    }
}
void JpegOutput(j_common_ptr) {}

bool JpegHeader(jpeg_decompress_struct* d, JpegError* e) {
    if (setjmp(e->jump)) return false;
    // TRUE makes a file that holds only tables an error, so success means that there is an image
    // with dimensions.
    jpeg_read_header(d, TRUE);
    return true;
}

bool JpegStart(jpeg_decompress_struct* d, JpegError* e) {
    if (setjmp(e->jump)) return false;
    if (d->jpeg_color_space == JCS_CMYK || d->jpeg_color_space == JCS_YCCK) {
        // libjpeg converts YCCK to CMYK but not CMYK to RGB; Read does that last step itself. Both
        // output formats have 4 bytes per pixel, so the rows fit the same buffer and CMYK can be
        // converted in place.
        d->out_color_space = JCS_CMYK;
    } else {
        d->out_color_space = JCS_EXT_RGBA;
    }
    jpeg_start_decompress(d);
    // Confirms that the rows have the size Read computes from the header: 4 components and no
    // scaling.
    return d->output_components == 4 && d->output_width == d->image_width && d->output_height == d->image_height;
}

bool JpegRows(jpeg_decompress_struct* d, JpegError* e, std::uint8_t* rgba, std::uint32_t rows, std::size_t rowBytes) {
    if (setjmp(e->jump)) return false;
    for (std::uint32_t i = 0; i < rows; ++i) {
        JSAMPROW row = rgba + i * rowBytes;
        if (jpeg_read_scanlines(d, &row, 1) != 1) return false;
    }
    // The flag is never reset, so the band in which the data ran out is rejected as a whole, even
    // though its rows have already been written to rgba.
    return !e->truncated;
}

class JpegDecoder final : public Decoder {
public:
    ~JpegDecoder() override {
        // jpeg_destroy_decompress may only see a structure that was created; Open can fail before
        // that, when there is no stream.
        if (created_) jpeg_destroy_decompress(&d_);
        if (fp_ != nullptr) std::fclose(fp_);
    }
    PictureOpenResult::Status Open(int fd) {
        fp_ = StreamAtStart(fd);
        if (fp_ == nullptr) return PictureOpenResult::Status::kNoMemory;
        // jpeg_std_error fills in every method of the manager, so the three replacements must come
        // after it. The err pointer is set before jpeg_create_decompress, which keeps it while
        // clearing the rest of the structure.
        d_.err = jpeg_std_error(&e_.manager);
        e_.manager.error_exit = JpegExit;
        e_.manager.emit_message = JpegMessage;
        e_.manager.output_message = JpegOutput;
        e_.truncated = false;
        jpeg_create_decompress(&d_);
        created_ = true;
        jpeg_stdio_src(&d_, fp_);
        if (!JpegHeader(&d_, &e_)) return PictureOpenResult::Status::kDamaged;
        width = d_.image_width;
        height = d_.image_height;
        return PictureOpenResult::Status::kOpened;
    }
    PictureRead Read(std::uint8_t* rgba, std::uint32_t rows) override {
        if (failed_ || next_ + rows > height) return PictureRead::kDamaged;
        // Decompression starts with the first band, so opening a picture only costs reading its
        // header. It must start just once, as later bands continue the same run.
        if (!started_) {
            started_ = true;
            if (!JpegStart(&d_, &e_)) return failed_ = true, PictureRead::kDamaged;
        }
        const std::size_t rowBytes = std::size_t{4} * width;
        if (!JpegRows(&d_, &e_, rgba, rows, rowBytes)) return failed_ = true, PictureRead::kDamaged;
        next_ += rows;
        if (d_.out_color_space == JCS_CMYK) {
            // Adobe files store the inks inverted.
            const bool inverted = d_.saw_Adobe_marker;
            for (std::size_t i = 0; i < rowBytes * rows; i += 4) {
                std::uint32_t c = rgba[i], m = rgba[i + 1], y = rgba[i + 2], k = rgba[i + 3];
                // Brings both variants to the inverted form, where 255 means no ink, so that the
                // product below gives the light that is left.
                if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
                // Scales the colour by black, rounded to the nearest value. Stored inks c = 55 and
                // k = 127 without the Adobe marker become 200 and 128, and (200 * 128 + 127) / 255
                // gives 100.
                rgba[i] = static_cast<std::uint8_t>((c * k + 127) / 255);
                rgba[i + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
                rgba[i + 2] = static_cast<std::uint8_t>((y * k + 127) / 255);
                rgba[i + 3] = 255;
            }
        }
        return PictureRead::kRead;
    }

private:
    FILE* fp_ = nullptr;
    jpeg_decompress_struct d_{};
    JpegError e_{};
    bool created_ = false;
    bool started_ = false;
    bool failed_ = false;
    std::uint32_t next_ = 0;
};

// ---- GIF ----------------------------------------------------------------

// The first frame's own rectangle is the picture, as the Windows codec
// reports it; its transparent index is white.
class GifDecoder final : public Decoder {
public:
    ~GifDecoder() override {
        if (gif_ != nullptr) DGifCloseFile(gif_, nullptr);
        std::free(indices_);
    }
    PictureOpenResult::Status Open(int fd) {
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) return PictureOpenResult::Status::kNoMemory;
        // giflib reads from the descriptor's current position, which the duplicate shares with the
        // caller's, so it is set to the start first.
        if (::lseek(copy, 0, SEEK_SET) != 0) {
            ::close(copy);
            return PictureOpenResult::Status::kDamaged;
        }
        int error = 0;
        gif_ = DGifOpenFileHandle(copy, &error);  // closes `copy` on failure too
        if (gif_ == nullptr) {
            return error == D_GIF_ERR_NOT_ENOUGH_MEM ? PictureOpenResult::Status::kNoMemory
                                                     : PictureOpenResult::Status::kDamaged;
        }
        // Records up to the first frame's descriptor.
        for (;;) {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(gif_, &type) == GIF_ERROR) return PictureOpenResult::Status::kDamaged;
            if (type == TERMINATE_RECORD_TYPE) return PictureOpenResult::Status::kDamaged;
            if (type == EXTENSION_RECORD_TYPE) {
                int code = 0;
                GifByteType* block = nullptr;
                if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) return PictureOpenResult::Status::kDamaged;
                // A graphics control block holds its length in byte 0, flags in byte 1 and the
                // transparent index in byte 4; bit 0 of the flags says whether that index counts.
                // The length check comes first so that byte 4 belongs to the block. A later
                // control block before the frame replaces an earlier one.
                if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
                    transparent_ = (block[1] & 1) != 0 ? block[4] : -1;
                }
                // An extension's remaining sub-blocks must be consumed up to the null block, or
                // the next DGifGetRecordType would start in the middle of it.
                while (block != nullptr) {
                    if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) return PictureOpenResult::Status::kDamaged;
                }
                continue;
            }
            if (type == IMAGE_DESC_RECORD_TYPE) break;
        }
        if (DGifGetImageDesc(gif_) == GIF_ERROR) return PictureOpenResult::Status::kDamaged;
        const GifImageDesc& desc = gif_->Image;
        // A frame's own colour map takes precedence over the file's global one. Either belongs to
        // gif_, so map_ is valid only until DGifCloseFile.
        map_ = desc.ColorMap != nullptr ? desc.ColorMap : gif_->SColorMap;
        if (map_ == nullptr || desc.Width <= 0 || desc.Height <= 0) return PictureOpenResult::Status::kDamaged;
        width = static_cast<std::uint32_t>(desc.Width);
        height = static_cast<std::uint32_t>(desc.Height);
        return PictureOpenResult::Status::kOpened;
    }
    PictureRead Read(std::uint8_t* rgba, std::uint32_t rows) override {
        if (failed_ || next_ + rows > height) return PictureRead::kDamaged;
        // The first band decodes the whole frame, because interlaced lines don't arrive from top
        // to bottom; later bands only translate indices into colours.
        if (indices_ == nullptr) {
            const PictureRead r = DecodeFrame();
            if (r != PictureRead::kRead) return failed_ = true, r;
        }
        const std::uint8_t* index = indices_ + std::size_t{next_} * width;
        std::uint8_t* out = rgba;
        for (std::size_t i = 0; i < std::size_t{width} * rows; ++i, out += 4) {
            const int c = index[i];
            // Tested before the map's size, so a transparent index beyond the map still counts as
            // transparent.
            if (c == transparent_) {
                out[0] = out[1] = out[2] = 255, out[3] = 0;
            } else if (c >= map_->ColorCount) {
                out[0] = out[1] = out[2] = 0, out[3] = 255;
            } else {
                out[0] = map_->Colors[c].Red, out[1] = map_->Colors[c].Green, out[2] = map_->Colors[c].Blue;
                out[3] = 255;
            }
        }
        next_ += rows;
        return PictureRead::kRead;
    }

private:
    // The frame's lines, one index per pixel; interlaced frames come in
    // four passes of rows.
    PictureRead DecodeFrame() {
        indices_ = static_cast<std::uint8_t*>(std::malloc(std::size_t{width} * height));
        if (indices_ == nullptr) return PictureRead::kNoMemory;
        static constexpr std::uint32_t kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        const bool interlaced = gif_->Image.Interlace;
        for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass) {
            const std::uint32_t step = interlaced ? kStep[pass] : 1;
            // For an interlaced frame of 10 rows the passes fill rows 0 and 8, then 4, then 2 and
            // 6, then 1, 3, 5, 7 and 9, so each row is written once.
            for (std::uint32_t y = interlaced ? kStart[pass] : 0; y < height; y += step) {
                if (DGifGetLine(gif_, indices_ + std::size_t{y} * width, static_cast<int>(width)) == GIF_ERROR) {
                    return PictureRead::kDamaged;
                }
            }
        }
        return PictureRead::kRead;
    }

    GifFileType* gif_ = nullptr;
    const ColorMapObject* map_ = nullptr;
    std::uint8_t* indices_ = nullptr;
    int transparent_ = -1;
    bool failed_ = false;
    std::uint32_t next_ = 0;
};

// ---- TIFF ---------------------------------------------------------------

struct TiffFile {
    // Borrowed from the caller and not duplicated: the file must stay open for as long as a TIFF
    // picture is read.
    int fd;
    // A position of its own, used with pread, so reading neither depends on the descriptor's file
    // position nor moves it.
    toff_t offset;
};

// pread may return fewer bytes than asked for, so the loop goes on until the request is met or the
// file ends. At the end it returns the short count, by which libtiff notices missing data; on an
// error the offset stays where it was.
tmsize_t TiffRead(thandle_t h, void* out, tmsize_t size) {
    auto* f = static_cast<TiffFile*>(h);
    tmsize_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(f->fd, static_cast<char*>(out) + done, static_cast<size_t>(size - done),
                                  static_cast<off_t>(f->offset + done));
        if (n < 0) return -1;
        if (n == 0) break;
        done += n;
    }
    f->offset += static_cast<toff_t>(done);
    return done;
}
tmsize_t TiffWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t TiffSeek(thandle_t h, toff_t offset, int whence) {
    auto* f = static_cast<TiffFile*>(h);
    struct stat st {};
    if (whence == SEEK_SET) {
        f->offset = offset;
    } else if (whence == SEEK_CUR) {
        // toff_t is unsigned, so a step backwards arrives as a wrapped value and the addition
        // wraps back: 100 plus the wrapped -20 gives 80.
        f->offset += offset;
    } else if (::fstat(f->fd, &st) == 0) {
        f->offset = static_cast<toff_t>(st.st_size) + offset;
    } else {
        return static_cast<toff_t>(-1);
    }
    return f->offset;
}
// Reports success without closing anything, because the descriptor belongs to the caller.
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) {
    struct stat st {};
    return ::fstat(static_cast<TiffFile*>(h)->fd, &st) == 0 ? static_cast<toff_t>(st.st_size) : 0;
}
// Zero means that the file can't be mapped, so libtiff reads through TiffRead.
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}
// Returning 1 tells libtiff that the message is dealt with, so its global handlers don't print it.
int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

class TiffDecoder final : public Decoder {
public:
    ~TiffDecoder() override {
        // image_ refers to tif_, so it is ended first, and only if TIFFRGBAImageBegin succeeded.
        if (begun_) TIFFRGBAImageEnd(&image_);
        if (tif_ != nullptr) TIFFClose(tif_);
    }
    PictureOpenResult::Status Open(int fd) {
        file_ = {fd, 0};
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (options == nullptr) return PictureOpenResult::Status::kNoMemory;
        TIFFOpenOptionsSetErrorHandlerExtR(options, TiffQuiet, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, TiffQuiet, nullptr);
        // No single allocation beyond what the largest accepted picture needs.
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t{512} << 20);
        // libtiff keeps the address of file_ and passes it to each callback, so the decoder must
        // not be moved or copied while tif_ is open; OpenWith keeps it on the heap. The "m" in the
        // mode turns off memory mapping.
        tif_ = TIFFClientOpenExt("picture", "rm", &file_, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                                 TiffUnmap, options);
        TIFFOpenOptionsFree(options);
        if (tif_ == nullptr) return PictureOpenResult::Status::kDamaged;
        std::uint32_t w = 0, h = 0;
        if (TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &w) != 1 || TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &h) != 1) {
            return PictureOpenResult::Status::kDamaged;
        }
        char message[1024] = {};
        // The file was opened and has dimensions, but libtiff's RGBA conversion doesn't support
        // its layout; this is reported as kNotPicture rather than as damage.
        if (TIFFRGBAImageOK(tif_, message) != 1) return PictureOpenResult::Status::kNotPicture;
        width = w;
        height = h;
        return PictureOpenResult::Status::kOpened;
    }
    PictureRead Read(std::uint8_t* rgba, std::uint32_t rows) override {
        if (failed_ || next_ + rows > height) return PictureRead::kDamaged;
        if (!begun_) {
            char message[1024] = {};
            if (TIFFRGBAImageBegin(&image_, tif_, 0, message) != 1) return failed_ = true, PictureRead::kDamaged;
            begun_ = true;
            // TIFFRGBAImageBegin fills in image_ and asks for a bottom-left origin, so this must
            // follow it; otherwise the rows would come out upside down. ReadsByScanline also
            // relies on the fields set there.
            image_.req_orientation = ORIENTATION_TOPLEFT;
            byScanline_ = ReadsByScanline();
        }
        // The raster holds R, G, B, A bytes in memory order.
        auto* const raster = reinterpret_cast<std::uint32_t*>(rgba);
        if (byScanline_) {
            if (const PictureRead r = ReadScanlines(raster, rows); r != PictureRead::kRead) {
                return failed_ = true, r;
            }
        } else {
            // Chooses the band: TIFFRGBAImageGet keeps no position between calls and starts at
            // this row.
            image_.row_offset = static_cast<int>(next_);
            image_.col_offset = 0;
            if (TIFFRGBAImageGet(&image_, raster, width, rows) != 1) return failed_ = true, PictureRead::kDamaged;
        }
        next_ += rows;
        // The raster's colours are premultiplied by alpha.
        for (std::size_t i = 0; i < std::size_t{4} * width * rows; i += 4) {
            const std::uint32_t a = rgba[i + 3];
            if (a == 255) continue;
            for (int c = 0; c < 3; ++c) {
                // Divides by alpha with rounding: 64 at alpha 128 gives (16320 + 64) / 128 = 128.
                // A colour larger than its alpha would exceed a byte, as 200 at alpha 100 gives
                // 510, and is held at 255. Alpha 0 has no colour to recover and becomes white,
                // like transparent GIF pixels.
                const std::uint32_t v = a == 0 ? 255 : (rgba[i + c] * 255u + a / 2) / a;
                rgba[i + c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
            }
        }
        return PictureRead::kRead;
    }

private:
    // Whether the rows can be read one after the other with TIFFReadScanline
    // and converted with the put routine TIFFRGBAImageBegin chose: strips of
    // interleaved samples, stored from the top left, neither YCbCr (whose
    // rows come in subsampled blocks) nor old-style JPEG. A band of rows
    // read through TIFFRGBAImageGet decodes its strip from the strip's first
    // row again, so a picture in one strip (or in a few tall ones) would
    // take time in the square of its height; read by scanline, each row is
    // decoded once. Tiles, separate planes and other orientations keep the
    // banded reading (tiles are decoded one tile row at a time anyway).
    bool ReadsByScanline() const {
        // The file's own tag is checked besides image_.photometric, because TIFFRGBAImageBegin may
        // change its copy: for JPEG-compressed YCbCr it asks the codec for RGB and records that
        // instead.
        std::uint16_t photometric = 0, compression = 0;
        TIFFGetFieldDefaulted(tif_, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_COMPRESSION, &compression);
        return TIFFIsTiled(tif_) == 0 && image_.isContig != 0 && image_.put.contig != nullptr &&
               image_.orientation == ORIENTATION_TOPLEFT && photometric != PHOTOMETRIC_YCBCR &&
               image_.photometric != PHOTOMETRIC_YCBCR && compression != COMPRESSION_OJPEG;
    }

    // The next `rows` rows, decoded in order into a band of raw rows and
    // converted to RGBA by the put routine, as TIFFRGBAImageGet converts a
    // strip.
    PictureRead ReadScanlines(std::uint32_t* raster, std::uint32_t rows) {
        const tmsize_t line = TIFFScanlineSize(tif_);
        if (line <= 0) return PictureRead::kDamaged;
        const std::size_t need = static_cast<std::size_t>(line) * rows;
        // The buffer is kept between bands and replaced only by a larger one, so bands of equal
        // height allocate once. If allocation fails, rawSize_ falls back to 0 to match the empty
        // pointer.
        if (need > rawSize_) {
            raw_.reset(new (std::nothrow) std::uint8_t[need]);
            rawSize_ = raw_ == nullptr ? 0 : need;
            if (raw_ == nullptr) return PictureRead::kNoMemory;
        }
        for (std::uint32_t i = 0; i < rows; ++i) {
            // Rows are requested in strictly rising order across bands, which lets libtiff
            // continue within a compressed strip instead of starting it again.
            if (TIFFReadScanline(tif_, raw_.get() + static_cast<std::size_t>(line) * i, next_ + i, 0) != 1) {
                return PictureRead::kDamaged;
            }
        }
        // The two zeros before the buffer are the source and target skews: raw rows and raster
        // rows both follow each other without gaps.
        image_.put.contig(&image_, raster, 0, next_, width, rows, 0, 0, raw_.get());
        return PictureRead::kRead;
    }

    TiffFile file_{};
    TIFF* tif_ = nullptr;
    TIFFRGBAImage image_{};
    bool begun_ = false;
    bool failed_ = false;
    bool byScanline_ = false;
    std::unique_ptr<std::uint8_t[]> raw_;  // byScanline_: one band of raw rows
    std::size_t rawSize_ = 0;
    std::uint32_t next_ = 0;
};

// Valid only for a handle made by OpenWith and not yet closed; the value is a plain pointer and
// nothing here can detect a stale one.
Decoder* AsDecoder(PictureHandle h) { return reinterpret_cast<Decoder*>(h.value); }

template <class D>
PictureOpenResult OpenWith(int fd) {
    auto* d = new (std::nothrow) D;
    if (d == nullptr) return {PictureOpenResult::Status::kNoMemory, kInvalidHandle, 0, 0};
    const PictureOpenResult::Status s = d->Open(fd);
    if (s != PictureOpenResult::Status::kOpened) {
        // The destructor releases whatever Open had acquired before it failed, so the Open methods
        // can simply return.
        delete d;
        return {s, kInvalidHandle, 0, 0};
    }
    // Converted to the base pointer before it becomes an integer, because AsDecoder turns the
    // integer back into a Decoder pointer, not into a D.
    return {s, PictureHandle{reinterpret_cast<std::intptr_t>(static_cast<Decoder*>(d))}, d->width, d->height};
}

}  // namespace

PictureOpenResult OpenPicture(FileHandle file) {
    const int fd = static_cast<int>(file.value);
    std::uint8_t magic[8] = {};
    // pread leaves the file position alone. A file shorter than 8 bytes isn't an error: `has`
    // compares a signature only if enough bytes were read, so a file of 3 bytes can match only
    // JPEG's.
    const ssize_t n = ::pread(fd, magic, sizeof magic, 0);
    if (n < 0) return {PictureOpenResult::Status::kDamaged, kInvalidHandle, 0, 0};
    const auto has = [&](const char* m, std::size_t count) {
        return static_cast<std::size_t>(n) >= count && std::memcmp(magic, m, count) == 0;
    };
    if (has("\x89PNG\r\n\x1a\n", 8)) return OpenWith<PngDecoder>(fd);
    if (has("\xFF\xD8\xFF", 3)) return OpenWith<JpegDecoder>(fd);
    if (has("GIF87a", 6) || has("GIF89a", 6)) return OpenWith<GifDecoder>(fd);
    // Little-endian and big-endian TIFF, each in the classic form (42, '*') and as BigTIFF (43,
    // '+'). The signatures contain a zero byte, hence explicit lengths and memcmp rather than a
    // string comparison.
    if (has("II*\0", 4) || has("MM\0*", 4) || has("II+\0", 4) || has("MM\0+", 4)) return OpenWith<TiffDecoder>(fd);
    return {PictureOpenResult::Status::kNotPicture, kInvalidHandle, 0, 0};
}

PictureRead ReadPictureRows(PictureHandle picture, std::uint8_t* rgba, std::uint32_t rows) {
    if (!IsValid(picture)) return PictureRead::kDamaged;
    return AsDecoder(picture)->Read(rgba, rows);
}

// Ends the handle's life: it must not be read from or closed again. An invalid handle is ignored,
// so the result of a failed OpenPicture may be passed here.
void ClosePicture(PictureHandle picture) {
    if (IsValid(picture)) delete AsDecoder(picture);
}

}  // namespace tavlen::platform
