// The Linux backend's picture codecs and font libraries (pictures.cpp,
// fonts.cpp, shaping.cpp and the libraries they call: libpng, libjpeg,
// giflib, libtiff, fontconfig, FreeType, HarfBuzz, FriBidi) are a module of
// their own, libtavlen-media.so, in the folder "tavlen1" beside the library.
// The library loads it the first time a picture or a font is asked for
// (media.cpp), so that a program linking the library does not load those
// libraries and theirs at its start. The module hands over one table of
// the seam's picture and font operations (media_module.cpp).
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace tavlen::platform::posix {

struct MediaTable {
    // sizeof(MediaTable) and the build the module comes from (the
    // project's version), which must be the library's own.
    std::uint32_t size;
    const char* build;
    PictureOpenResult (*openPicture)(FileHandle file);
    PictureRead (*readPictureRows)(PictureHandle picture, std::uint8_t* rgba, std::uint32_t rows);
    void (*closePicture)(PictureHandle picture);
    FontHandle (*openTextFont)(const FontRequest& request);
    bool (*measureText)(FontHandle font, const char16_t* text, std::size_t units, std::int32_t& cx, std::int32_t& cy);
    bool (*drawTextBits)(FontHandle font, const char16_t* text, std::size_t units, Bitmap& bitmap, std::int32_t tx,
                         std::int32_t ty);
    void (*closeTextFont)(FontHandle font);
};

// The one symbol the module exports: a function returning its table.
inline constexpr char kMediaEntry[] = "tavlen_media_table";
using MediaEntry = const MediaTable* (*)();

// The library's side (loader/pictures.cpp and loader/fonts.cpp carry the
// seam's operations out through it): the module's table, loaded once by
// the first caller whatever its thread; null when there is none (a library
// copied without its folder, a module of another build), and then no
// picture opens and no font is had, as on a system without codecs or fonts.
const MediaTable* Media();

}  // namespace tavlen::platform::posix
