/*
 * Serves scripted pictures in place of a decoder. Opening maps a file handle to its path and the
 * path to a scripted picture, then hands out a picture handle with its own row position. Reads
 * copy bands of RGBA rows from that position onward until the script or the data runs out, and
 * closing drops the handle. The live count goes up on open and down on close, so a test can spot a
 * picture left open.
 */
#include "fake/fake_picture.h"

#include <cstring>

#include "fake/fake_platform.h"

namespace tavlen::fake {

namespace {
FakePictures g_pictures;

struct OpenPicture {
    // Points into g_pictures.byPath, so the entry must stay there while the picture is open.
    // ResetPictures clears both together.
    const FakePicture* picture;
    std::uint32_t next;
};
std::map<platform::PictureHandle, OpenPicture> g_open;
// Not reset between tests, so a handle kept from an earlier test does not match a newer picture.
std::intptr_t g_nextPicture = 9000;
}  // namespace

FakePictures& Pictures() { return g_pictures; }
void ResetPictures() {
    g_pictures = FakePictures{};
    g_open.clear();
}

}  // namespace tavlen::fake

namespace tavlen::platform {

PictureOpenResult OpenPicture(FileHandle file) {
    using Status = PictureOpenResult::Status;
    fake::FakePlatform& f = fake::Fake();
    const auto path = f.openFiles.find(file);
    if (path == f.openFiles.end()) return {Status::kDamaged, kInvalidHandle, 0, 0};
    const auto it = fake::g_pictures.byPath.find(path->second);
    if (it == fake::g_pictures.byPath.end()) return {Status::kNotPicture, kInvalidHandle, 0, 0};
    const fake::FakePicture& p = it->second;
    if (p.openStatus != Status::kOpened) return {p.openStatus, kInvalidHandle, 0, 0};
    ++fake::g_pictures.opens;
    ++fake::g_pictures.live;
    const PictureHandle h{fake::g_nextPicture++};
    fake::g_open[h] = {&p, 0};
    return {Status::kOpened, h, p.width, p.height};
}

PictureRead ReadPictureRows(PictureHandle picture, std::uint8_t* rgba, std::uint32_t rows) {
    const auto it = fake::g_open.find(picture);
    if (it == fake::g_open.end()) return PictureRead::kDamaged;
    fake::g_pictures.bands.push_back(rows);
    fake::OpenPicture& o = it->second;
    const fake::FakePicture& p = *o.picture;
    // The whole band fails before any row is copied if it would pass failAtRow. With failAtRow 10
    // and 8 rows read, a band of 2 succeeds and a band of 3 fails.
    if (p.failAtRow >= 0 && o.next + rows > p.failAtRow) return p.failure;
    const std::size_t rowBytes = std::size_t{4} * p.width;
    for (std::uint32_t r = 0; r < rows; ++r, ++o.next) {
        // Rows copied before this point stay in the caller's buffer, and the position stays
        // advanced past them.
        if (o.next >= p.height || (o.next + 1) * rowBytes > p.rgba.size()) return PictureRead::kDamaged;
        std::memcpy(rgba + r * rowBytes, p.rgba.data() + o.next * rowBytes, rowBytes);
    }
    return PictureRead::kRead;
}

void ClosePicture(PictureHandle picture) {
    // Closing an unknown handle, or the same one twice, erases nothing and so leaves the live
    // count alone.
    if (fake::g_open.erase(picture) != 0) --fake::g_pictures.live;
}

}  // namespace tavlen::platform
