// The media module's entry: the table of the picture and font operations
// that pictures.cpp and fonts.cpp define, for the library to call (see
// media.h). The only symbol the module exports.
#include "platform/posix/media.h"

namespace {

using namespace tavlen::platform;

constexpr posix::MediaTable kTable{
    sizeof(posix::MediaTable),
    TAVLEN_MEDIA_BUILD,
    &OpenPicture,
    &ReadPictureRows,
    &ClosePicture,
    &OpenTextFont,
    &MeasureText,
    &DrawTextBits,
    &CloseTextFont,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const tavlen::platform::posix::MediaTable* tavlen_media_table() {
    return &kTable;
}
