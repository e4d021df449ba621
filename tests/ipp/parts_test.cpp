// The pieces of tavlen-ipp without PAPPL: the device URIs, the placement of
// a picture on the label, the conversion choices, the picture sizes and the
// readings of the printers' status answers.
#include <gtest/gtest.h>

#include <string>

#include "device_state.h"
#include "label.h"
#include "picture_size.h"
#include "target.h"
#include "tavlen.h"

namespace tavlen_ipp {
namespace {

using Kind = Target::Kind;

// Table-driven: each row holds the whole expected Target, so fields a kind does not use are
// checked too. They keep their defaults: port 9100, number 0, baud 9600, handshake 0 and empty
// strings. The bracketed address keeps its "%25" undecoded in the host, while "%20" in a file path
// becomes a space.
TEST(DeviceUri, EachFormNamesItsConnection) {
    const struct {
        const char* uri;
        Kind kind;
        const char* host;
        unsigned port;
        int number;
        unsigned baud;
        int handshake;
        const char* path;
    } cases[] = {
        {"tavlen://printer.example", Kind::kNetwork, "printer.example", 9100, 0, 9600, 0, ""},
        {"tavlen://10.0.0.5:6101/", Kind::kNetwork, "10.0.0.5", 6101, 0, 9600, 0, ""},
        {"tavlen://[fe80::1%25eth0]:9101", Kind::kNetwork, "fe80::1%25eth0", 9101, 0, 9600, 0, ""},
        {"socket://192.168.1.40/", Kind::kNetwork, "192.168.1.40", 9100, 0, 9600, 0, ""},
        {"socket://printer.example:6101", Kind::kNetwork, "printer.example", 6101, 0, 9600, 0, ""},
        {"tavlen:/lpt2", Kind::kLpt, "", 9100, 2, 9600, 0, ""},
        {"tavlen:/com3?baud=19200&handshake=1", Kind::kCom, "", 9100, 3, 19200, 1, ""},
        {"tavlen:/com1?handshake=1", Kind::kCom, "", 9100, 1, 9600, 1, ""},
        {"tavlen:/usb", Kind::kUsb, "", 9100, 0, 9600, 0, ""},
        {"tavlen:/usb/12", Kind::kUsb, "", 9100, 12, 9600, 0, ""},
        {"tavlen:/file?path=/var/lib/labels/a%20b.prn", Kind::kFile, "", 9100, 0, 9600, 0, "/var/lib/labels/a b.prn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        Target t;
        // ParseTarget returns an empty string on success and the reason otherwise. The fatal
        // assertion ends the whole test, so rows after a failing one are not run.
        ASSERT_EQ(ParseTarget(c.uri, t), "");
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.host, c.host);
        EXPECT_EQ(t.port, c.port);
        EXPECT_EQ(t.number, c.number);
        EXPECT_EQ(t.baud, c.baud);
        EXPECT_EQ(t.handshake, c.handshake);
        EXPECT_EQ(t.path, c.path);
        // Written back, the URI names the same connection.
        Target again;
        ASSERT_EQ(ParseTarget(TargetUri(t), again), "") << TargetUri(t);
        EXPECT_EQ(TargetUri(again), TargetUri(t));
    }
}

// Many rows sit just past a limit: ports 0 and 65536, lpt4, com4, usb 0 and 65536. Repeated and
// unknown query keys are errors, not ignored. File paths must be absolute, with no "." or ".."
// part, no empty part, no trailing slash, no encoded NUL and no cut-off escape.
TEST(DeviceUri, RefusesWhatNamesNoConnectionOrAnUnsafePath) {
    for (const char* uri : {"http://10.0.0.5",
                            "socket://",
                            "socket://host/path",
                            "tavlen://",
                            "tavlen://host:0",
                            "tavlen://host:65536",
                            "tavlen://host:",
                            "tavlen://user@host",
                            "tavlen://host/path",
                            "tavlen://[::1",
                            "tavlen:/lpt4",
                            "tavlen:/lpt1?x=1",
                            "tavlen:/com4",
                            "tavlen:/com1?baud=fast",
                            "tavlen:/com1?handshake=2",
                            "tavlen:/com1?baud=9600&baud=4800",
                            "tavlen:/com1?parity=n",
                            "tavlen:/usb/0",
                            "tavlen:/usb/65536",
                            "tavlen:/usb/x",
                            "tavlen:/file",
                            "tavlen:/file?path=relative.prn",
                            "tavlen:/file?path=/var/spool/../../etc/passwd",
                            "tavlen:/file?path=/tmp/./x",
                            "tavlen:/file?path=/tmp//x",
                            "tavlen:/file?path=/tmp/",
                            "tavlen:/file?path=/tmp/a%00b",
                            "tavlen:/file?path=/tmp/a%2",
                            "tavlen:/file?path=/a&path=/b"}) {
        Target t;
        EXPECT_NE(ParseTarget(uri, t), "") << uri;
    }
}

// Expected sizes of 0 x 0 mean the picture keeps its own size. Otherwise one side fills the label
// and the other follows in proportion: 3000 x 1500 on 812 x 1218 becomes 812 x 406. The offset is
// half of what is left over, here (1218 - 406) / 2 = 406, and turns negative when the picture
// overhangs: fill makes 100 x 100 into 800 x 800 on a label 400 high, so y is -200.
TEST(Placement, ScalingKeepsOrCutsAsAsked) {
    const struct {
        const char* what;
        std::int32_t pw, ph, lw, lh;
        Scaling scaling;
        Placement want;
    } cases[] = {
        {"smaller, auto: as it is, centred", 100, 50, 800, 400, Scaling::kAuto, {350, 175, 0, 0}},
        {"smaller, fit: as large as fits", 100, 50, 800, 800, Scaling::kFit, {0, 200, 800, 400}},
        {"larger, auto: fitted by its width", 3000, 1500, 812, 1218, Scaling::kAuto, {0, 406, 812, 406}},
        {"larger, auto-fit: fitted by its height", 1000, 3000, 812, 1218, Scaling::kAutoFit, {203, 0, 406, 1218}},
        {"larger, none: centred and cut", 1000, 300, 800, 400, Scaling::kNone, {-100, 50, 0, 0}},
        {"fill: covers the label", 100, 100, 800, 400, Scaling::kFill, {0, -200, 800, 800}},
        {"the same size", 812, 1218, 812, 1218, Scaling::kAuto, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Placement p = Place(c.pw, c.ph, c.lw, c.lh, c.scaling);
        EXPECT_EQ(p.x, c.want.x);
        EXPECT_EQ(p.y, c.want.y);
        EXPECT_EQ(p.widthDots, c.want.widthDots);
        EXPECT_EQ(p.heightDots, c.want.heightDots);
    }
}

// In these cases quality changes the result for photos only, where draft picks ordered dithering
// over error diffusion. The plain number 128 is the threshold mode.
TEST(Conversion, PhotosAreDiffusedEverythingElseThresholded) {
    EXPECT_EQ(ConversionMode(Content::kAuto, Quality::kNormal), 128);
    EXPECT_EQ(ConversionMode(Content::kText, Quality::kHigh), 128);
    EXPECT_EQ(ConversionMode(Content::kGraphic, Quality::kDraft), 128);
    EXPECT_EQ(ConversionMode(Content::kPhoto, Quality::kNormal), TAVLEN_IMAGE_FLOYD_STEINBERG);
    EXPECT_EQ(ConversionMode(Content::kPhoto, Quality::kHigh), TAVLEN_IMAGE_FLOYD_STEINBERG);
    EXPECT_EQ(ConversionMode(Content::kPhoto, Quality::kDraft), TAVLEN_IMAGE_ORDERED);
    // 4 x 6 in: 10160 x 15240 hundredths of a millimetre.
    EXPECT_EQ(Dots(10160, 203), 812);
    // An inch is 2540 hundredths of a millimetre, so 15240 is 6 inches, and 6 x 300 gives 1800
    // dots.
    EXPECT_EQ(Dots(15240, 300), 1800);
    EXPECT_EQ(DarknessLevel(0), 0);
    // Percent maps onto 0 to 15 with rounding: 50 % is 7.5 and becomes 8. Values above 100 are
    // held at 15.
    EXPECT_EQ(DarknessLevel(50), 8);
    EXPECT_EQ(DarknessLevel(100), 15);
    EXPECT_EQ(DarknessLevel(250), 15);
    EXPECT_EQ(SpeedInches(2540 * 4), 4);
    // 100 is far less than one inch (2540), yet the result is 1: the speed does not fall to 0.
    EXPECT_EQ(SpeedInches(100), 1);
}

TEST(PictureSizes, FromPngAndJpegHeaders) {
    std::int32_t w = 0, h = 0;
    // The length is passed explicitly because the data holds NUL bytes, at which a plain C string
    // would end. Width and height are big-endian: 0x0320 is 800 and 0x0190 is 400.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x03\x20\0\0\x01\x90\x08\x00\0\0\0", 29);
    ASSERT_TRUE(PictureSizeOf(png, w, h));
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 400);
    // SOI, an APP0 of 16 bytes, then SOF0: height 0x0123, width 0x0456.
    std::string jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0\xFF\xC0\x00\x11\x08\x01\x23\x04\x56\x03",
                     30);
    ASSERT_TRUE(PictureSizeOf(jpeg, w, h));
    EXPECT_EQ(w, 0x456);
    EXPECT_EQ(h, 0x123);
    // In order: another format, a PNG cut after its width, a JPEG cut inside SOF0 before its
    // height, a JPEG whose scan starts with no frame header before it, and a complete PNG size
    // with width 0.
    for (const std::string& bad :
         {std::string("GIF89a"), png.substr(0, 20), jpeg.substr(0, 24), std::string("\xFF\xD8\xFF\xDA\0\x02", 6),
          std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\0\0\0\x01\x90", 24)}) {
        EXPECT_FALSE(PictureSizeOf(bad, w, h));
    }
}

// The USB printing class's port status byte: bit 5 paper empty, bit 4
// selected, bit 3 no error; the other bits are reserved.
TEST(DeviceStatus, UsbStatusByteGivesTheReasons) {
    // Bits 4 and 3 count when clear, bit 5 when set. So 0x00 reports offline and an error but not
    // empty paper, and one byte can give several reasons at once.
    const struct {
        int status;  // as LBL_ErrorReportUSB returns it
        bool mediaEmpty, offline, other;
    } cases[] = {
        {0x18, false, false, false},  // selected, no error
        {0x38, true, false, false},   // paper empty
        {0x08, false, true, false},   // not selected
        {0x10, false, false, true},   // an error
        {0x00, false, true, true},    // neither selected nor free of errors
        {-104, false, false, false},  // 0x98, signed: reserved bit 7 set, selected, no error
        {0xC7, false, true, true},    // reserved bits set, not selected, an error
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const DeviceState s = FromUsbStatus(c.status);
        const bool fine = !c.mediaEmpty && !c.offline && !c.other;
        EXPECT_EQ(s.mediaEmpty, c.mediaEmpty);
        EXPECT_EQ(s.offline, c.offline);
        EXPECT_EQ(s.other, c.other);
        // The text is empty exactly when no reason is set.
        EXPECT_EQ(s.text.empty(), fine) << s.text;
    }
    EXPECT_NE(FromUsbStatus(0x38).text.find("out of labels"), std::string::npos);
}

// Status 0 equals a default DeviceState. The number is shown with at least two digits, so 7 reads
// "07"; the space in the searched text makes sure no other digit stands before it.
TEST(DeviceStatus, SerialStatusNumberIsShownAsThePrinterAnswersIt) {
    EXPECT_EQ(FromSerialStatus(0), DeviceState{});
    const DeviceState s = FromSerialStatus(7);
    EXPECT_TRUE(s.other);
    EXPECT_FALSE(s.offline || s.mediaEmpty);
    EXPECT_NE(s.text.find(" 07"), std::string::npos) << s.text;
    EXPECT_NE(FromSerialStatus(42).text.find(" 42"), std::string::npos);
}

// Only offline is set, since a device that was not reached has reported nothing about its media.
// The text must carry both the URI and the library's error number with its reason.
TEST(DeviceStatus, ADeviceThatDoesNotOpenIsOfflineWithTheLibrarysReason) {
    const DeviceState s = FromOpenFailure("tavlen://10.0.0.5", "LBL_ConnectEx: -4102 refused");
    EXPECT_TRUE(s.offline);
    EXPECT_FALSE(s.other || s.mediaEmpty);
    EXPECT_NE(s.text.find("tavlen://10.0.0.5"), std::string::npos);
    EXPECT_NE(s.text.find("-4102 refused"), std::string::npos);
}

}  // namespace
}  // namespace tavlen_ipp
