// Linux library: the picture operations of the seam, carried out by the media
// module that holds the picture codecs (src/platform/posix/media.h).
#include "platform/platform.h"
#include "platform/posix/media.h"

namespace tavlen::platform {

using posix::Media;

PictureOpenResult OpenPicture(FileHandle file) {
    const posix::MediaTable* m = Media();
    if (m == nullptr) return {PictureOpenResult::Status::kNotPicture, kInvalidHandle, 0, 0};
    return m->openPicture(file);
}

PictureRead ReadPictureRows(PictureHandle picture, std::uint8_t* rgba, std::uint32_t rows) {
    const posix::MediaTable* m = Media();
    return m == nullptr ? PictureRead::kDamaged : m->readPictureRows(picture, rgba, rows);
}

void ClosePicture(PictureHandle picture) {
    if (const posix::MediaTable* m = Media(); m != nullptr) m->closePicture(picture);
}

}  // namespace tavlen::platform
