// The picture calls through the built library on real files: the cases that
// image_peer.py wrote (pictures from Pillow and ImageMagick, with the dots
// it expects), decoded by this build's codecs; and the bytes of both calls.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/library.h"
#include "support/wide.h"

namespace tavlen::test {
namespace {

namespace fs = std::filesystem;

using DrawImageFn = decltype(&::LBL_DrawImage);
using ImageDownloadFn = decltype(&::LBL_ImageDownload);
using DrawPixelsFn = decltype(&::LBL_DrawPixels);
using PixelsDownloadFn = decltype(&::LBL_PixelsDownload);
using ImageSizeFn = decltype(&::LBL_GetImageSize);

struct Calls {
    DrawImageFn draw = reinterpret_cast<DrawImageFn>(FindExport("LBL_DrawImage"));
    ImageDownloadFn download = reinterpret_cast<ImageDownloadFn>(FindExport("LBL_ImageDownload"));
    DrawPixelsFn drawPixels = reinterpret_cast<DrawPixelsFn>(FindExport("LBL_DrawPixels"));
    PixelsDownloadFn pixelsDownload = reinterpret_cast<PixelsDownloadFn>(FindExport("LBL_PixelsDownload"));
    ImageSizeFn size = reinterpret_cast<ImageSizeFn>(FindExport("LBL_GetImageSize"));
};

struct Case {
    std::string name, file;
    int widthDots, heightDots, rotation, mode;
    std::vector<int> codes;  // accepted results
    // The most dots that may differ from bits before the case fails.
    long tolerance;
    int width, height;
    // One '0' or '1' per dot, row by row without padding, the same form that Dots returns.
    std::string bits;
};

std::vector<Case> ReadCases(const std::string& path) {
    std::vector<Case> cases;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream s(line);
        Case c;
        std::string codes;
        // The order here is the column order of the case file. Extraction stops at whitespace, so
        // no column, file name included, can contain a space.
        s >> c.name >> c.file >> c.widthDots >> c.heightDots >> c.rotation >> c.mode >> codes >> c.tolerance >>
            c.width >> c.height >> c.bits;
        std::istringstream list(codes);
        // Splits the comma-separated codes; std::stoi throws on an entry that does not start with
        // a number.
        for (std::string code; std::getline(list, code, ',');) c.codes.push_back(std::stoi(code));
        cases.push_back(c);
    }
    return cases;
}

Text16 Path(const std::string& s) { return Text16(s.begin(), s.end()); }

// The dots of a bitmap command's data as 0 and 1, row by row.
std::string Dots(const std::string& data, int width, int height) {
    const int rowBytes = (width + 7) / 8;
    std::string dots;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The leftmost dot is the top bit of its byte. With width 10 a row takes 2 bytes, so
            // dot x = 9, y = 1 is bit 6 of byte 3.
            const auto byte = static_cast<unsigned char>(data[static_cast<std::size_t>(y * rowBytes + x / 8)]);
            dots += ((byte >> (7 - x % 8)) & 1) != 0 ? '1' : '0';
        }
    }
    return dots;
}

TEST(ImagePeer, EveryPictureGivesTheReferenceDots) {
    const char* dir = std::getenv("TAVLEN_IMAGE_PEER");
    if (dir == nullptr) GTEST_SKIP() << "run by the image_peer tests, after image_peer.py";
    const Library& lib = Lib();
    const Calls calls;
    ASSERT_NE(calls.download, nullptr);
    const std::vector<Case> cases = ReadCases("cases.txt");
    ASSERT_FALSE(cases.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(lib.OpenPort(0), 0);
        const int32_t r = calls.download(TX("G"), Path(c.file).c_str(), c.widthDots, c.heightDots, c.rotation, c.mode);
        lib.ClosePort();
        const std::string sent = ReadFile("PBuffi.txt");
        if (c.codes != std::vector<int>{0}) {
            EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), r), c.codes.end()) << "result " << r;
            EXPECT_EQ(lib.LBL_GetErrState(), r);
            EXPECT_EQ(sent.size(), 0u) << "a refused picture sent something";
            continue;
        }
        ASSERT_EQ(r, 0);
        const std::string header =
            "BK\"G\"\r\nGD\"G\"" + std::to_string((c.width + 7) / 8) + "," + std::to_string(c.height) + ",";
        ASSERT_EQ(sent.substr(0, header.size()), header);
        const std::string data = sent.substr(header.size());
        ASSERT_EQ(data.size(), static_cast<std::size_t>((c.width + 7) / 8) * c.height);
        const std::string dots = Dots(data, c.width, c.height);
        long differing = 0;
        for (std::size_t i = 0; i < dots.size(); ++i) differing += dots[i] != c.bits[i];
        EXPECT_LE(differing, c.tolerance) << "of " << dots.size() << " dots";
        // Spare bits at the end of each row stay 0.
        if (c.width % 8 != 0) {
            for (int y = 0; y < c.height; ++y) {
                const auto last =
                    static_cast<unsigned char>(data[static_cast<std::size_t>((y + 1) * ((c.width + 7) / 8) - 1)]);
                EXPECT_EQ(last & ((1u << (8 - c.width % 8)) - 1), 0u) << "row " << y;
            }
        }
    }
}

// The size call gives each picture's own size (the drawing call's result at
// 0 x 0 unturned), and the drawing call's code for files it refuses before
// their pixels: missing, a directory, not a picture.
TEST(ImagePeer, SizeIsThePicturesOwn) {
    if (std::getenv("TAVLEN_IMAGE_PEER") == nullptr) GTEST_SKIP() << "run by the image_peer tests, after image_peer.py";
    const Calls calls;
    ASSERT_NE(calls.size, nullptr);
    int sized = 0;
    for (const Case& c : ReadCases("cases.txt")) {
        SCOPED_TRACE(c.name);
        std::int32_t w = -1, h = -1;
        const std::int32_t r = calls.size(Path(c.file).c_str(), &w, &h);
        if (c.codes == std::vector<int>{0}) {
            EXPECT_EQ(r, 0);
            if (c.widthDots == 0 && c.heightDots == 0 && c.rotation == 0) {
                EXPECT_EQ(w, c.width);
                EXPECT_EQ(h, c.height);
                ++sized;
            }
        } else if (c.name == "missing" || c.name == "directory" || c.name == "text_named_png") {
            EXPECT_EQ(r, c.codes[0]);
            EXPECT_EQ(w, -1) << "written on a failure";
        }
    }
    EXPECT_GE(sized, 20);
}

#if !defined(_WIN32)
// The bytes this process has read from files so far (the kernel's count).
long long BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return -1;
}
#endif

// tall.tif is 4000 x 4000 dots of grey in one deflate strip (about 16 KB):
// decoded in bands of rows, each band must go on from where the last one
// stopped. A band that decodes the strip from its start again reads the file
// once per band (about 60 times here, and the time grows with the square of
// the height: 77 s of CPU for a 10000 x 10000 picture).
TEST(ImagePeer, OneStripTiffIsReadOnce) {
#if defined(_WIN32)
    GTEST_SKIP() << "decoded by the system's codec";
#else
    if (std::getenv("TAVLEN_IMAGE_PEER") == nullptr) GTEST_SKIP() << "run by the image_peer tests";
    const Library& lib = Lib();
    const Calls calls;
    const long long size = static_cast<long long>(ReadFile("tall.tif").size());
    ASSERT_GT(size, 10000);
    ASSERT_EQ(lib.OpenPort(0), 0);
    const long long before = BytesRead();
    ASSERT_GE(before, 0);
    EXPECT_EQ(calls.draw(0, 0, TX("tall.tif"), 400, 0, 0, 240), 0);
    const long long read = BytesRead() - before;
    lib.ClosePort();
    EXPECT_LE(read, 2 * size) << "the file was read " << read / size << " times over";
    // Every 50th row is black, the rest white: each of those 80 rows makes
    // one row of dots of grey 230 (a tenth of its 10 x 10 area black), which
    // prints below 240.
    const std::string sent = ReadFile("PBuffi.txt");
    ASSERT_EQ(sent.size(), 12u + 50 * 400);
    ASSERT_EQ(sent.substr(0, 12), "GW0,0,50,400");
    for (int y = 0; y < 400; ++y) {
        const std::string row = sent.substr(12 + 50 * static_cast<std::size_t>(y), 50);
        EXPECT_EQ(row, std::string(50, y % 5 == 0 ? '\xFF' : '\0')) << "row " << y;
    }
#endif
}

// claims.jpg: a header of 65500 x 1500 pixels over the data of 64 x 64 and
// the end marker. libjpeg fills what the data lacks with grey; the library
// refuses it as damaged and sends nothing (it once sent 12 MB of grey).
TEST(ImagePeer, ShortJpegDataIsRefused) {
#if defined(_WIN32)
    GTEST_SKIP() << "decoded by the system's codec, which decides";
#else
    if (std::getenv("TAVLEN_IMAGE_PEER") == nullptr) GTEST_SKIP() << "run by the image_peer tests";
    const Library& lib = Lib();
    const Calls calls;
    ASSERT_EQ(lib.OpenPort(0), 0);
    EXPECT_EQ(calls.download(TX("G"), TX("claims.jpg"), 0, 0, 0, 128), -4206);
    EXPECT_EQ(calls.draw(0, 0, TX("claims.jpg"), 100, 0, 0, 128), -4206);
    lib.ClosePort();
    EXPECT_EQ(ReadFile("PBuffi.txt").size(), 0u);
#endif
}

// The pixels Pillow decoded, through the calls that take them from memory:
// exactly the dots the peer computed from those pixels, for every case of
// the file they came from.
TEST(ImagePeer, PixelsFromMemoryGiveTheReferenceDots) {
    const char* dir = std::getenv("TAVLEN_IMAGE_PEER");
    if (dir == nullptr) GTEST_SKIP() << "run by the image_peer tests, after image_peer.py";
    const Library& lib = Lib();
    const Calls calls;
    ASSERT_NE(calls.pixelsDownload, nullptr);
    const std::vector<Case> cases = ReadCases("cases.txt");
    std::ifstream list("pixels.txt");
    std::string line;
    int checked = 0;
    while (std::getline(list, line)) {
        if (line.empty()) continue;
        std::istringstream s(line);
        std::string file, raw;
        int width = 0, height = 0, format = 0, stride = 0;
        s >> file >> raw >> width >> height >> format >> stride;
        SCOPED_TRACE(file);
        const std::string rows = ReadFile(raw);
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(stride) * height);
        const auto* pixels = reinterpret_cast<const std::uint8_t*>(rows.data());
        for (const Case& c : cases) {
            if (c.file != file || c.codes != std::vector<int>{0}) continue;
            SCOPED_TRACE(c.name);
            ASSERT_EQ(lib.OpenPort(0), 0);
            const int32_t r = calls.pixelsDownload(TX("G"), pixels, width, height, stride, format, c.widthDots,
                                                   c.heightDots, c.rotation, c.mode);
            lib.ClosePort();
            ASSERT_EQ(r, 0);
            const std::string sent = ReadFile("PBuffi.txt");
            const std::string header =
                "BK\"G\"\r\nGD\"G\"" + std::to_string((c.width + 7) / 8) + "," + std::to_string(c.height) + ",";
            ASSERT_EQ(sent.substr(0, header.size()), header);
            EXPECT_EQ(Dots(sent.substr(header.size()), c.width, c.height), c.bits);
            ++checked;
        }
    }
    // Every file of the list has cases.
    EXPECT_GE(checked, 6);
}

using ImageCalls = LibraryTest;

// A 2 x 2 BMP: top row black, white; bottom row white, black (24 bits,
// bottom-up, rows padded to 8 bytes).
std::string TinyBmp() {
    std::string b = "BM";
    // BMP fields are little-endian, so the low byte goes first.
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto put16 = [&](std::uint32_t v) {
        b += static_cast<char>(v & 0xFF);
        b += static_cast<char>((v >> 8) & 0xFF);
    };
    // File size 70, a reserved zero, and the pixel offset 54: 14 bytes of file header plus 40 of
    // info header.
    put32(54 + 16), put32(0), put32(54);
    put32(40), put32(2), put32(2), put16(1), put16(24), put32(0), put32(16), put32(0), put32(0), put32(0), put32(0);
    // The explicit length keeps the zero bytes, which would otherwise end the string.
    b += std::string("\xFF\xFF\xFF\x00\x00\x00\x00\x00", 8);  // bottom row: white, black
    b += std::string("\x00\x00\x00\xFF\xFF\xFF\x00\x00", 8);  // top row: black, white
    return b;
}

TEST_F(ImageCalls, DrawAndStoreSendTheBinaryGraphicsCommands) {
    const Calls calls;
    ASSERT_NE(calls.draw, nullptr);
    WriteFile("tiny.bmp", TinyBmp());
    ASSERT_EQ(lib->OpenPort(0), 0);
    lib->LBL_ClearBuffer();
    EXPECT_EQ(calls.draw(5, 7, TX("tiny.bmp"), 0, 0, 0, 128), 0);
    // Scaled to 4 x 4 and turned a quarter clockwise.
    EXPECT_EQ(calls.download(TX("LOGO"), TX("tiny.bmp"), 4, 0, 1, 128), 0);
    EXPECT_EQ(calls.draw(0, 0, TX("folder"), 0, 0, 0, 128), -4204);
    lib->ClosePort();
    EXPECT_EQ(Captured(),
              std::string("N\r\nGW5,7,1,2") + "\x80\x40" + "BK\"LOGO\"\r\nGD\"LOGO\"1,4," + "\x30\x30\xC0\xC0");
}

// The detail of a failed picture call names that call alone, the file and
// the system's reason.
TEST_F(ImageCalls, DetailNamesTheCallTheFileAndTheReason) {
    const Calls calls;
    const auto detail = [] { return LastErrorDetail(); };
    ASSERT_EQ(lib->OpenPort(0), 0);
    ASSERT_EQ(calls.draw(0, 0, TX("missing.png"), 0, 0, 0, 128), -4204);
    std::string line = detail();
    EXPECT_EQ(line.rfind("LBL_DrawImage: -4204 ", 0), 0u) << line;
    EXPECT_EQ(line.find("LBL_ImageDownload"), std::string::npos) << line;
    const std::string named = ": path: 'missing.png': ";
    ASSERT_NE(line.find(named), std::string::npos) << line;
    const std::string reason = line.substr(line.find(named) + named.size());
#if defined(_WIN32)
    EXPECT_FALSE(reason.empty()) << line;
    EXPECT_NE(reason.rfind("system error", 0), 0u) << line;
#else
    EXPECT_EQ(reason, std::strerror(ENOENT)) << line;
#endif
    fs::create_directory("folder.png");
    ASSERT_EQ(calls.download(TX("G"), TX("folder.png"), 0, 0, 0, 128), -4204);
    line = detail();
    EXPECT_EQ(line.rfind("LBL_ImageDownload: -4204 ", 0), 0u) << line;
    EXPECT_EQ(line.find("LBL_DrawImage"), std::string::npos) << line;
    EXPECT_NE(line.find(": path: 'folder.png'"), std::string::npos) << line;
    lib->ClosePort();
    EXPECT_EQ(Captured(), "");
}

// The size call needs no connection and reads the header only: a picture
// whose header claims 100000 x 100000 pixels has that size, at once; null
// pointers are refused and the detail names the argument or the file.
TEST_F(ImageCalls, SizeReadsTheHeaderWithoutAConnection) {
    const Calls calls;
    ASSERT_NE(calls.size, nullptr);
    WriteFile("tiny.bmp", TinyBmp());
    std::string huge = TinyBmp();
    huge[18] = '\xA0', huge[19] = '\x86', huge[20] = '\x01';  // 100000 wide
    huge[22] = '\xA0', huge[23] = '\x86', huge[24] = '\x01';  // and high
    WriteFile("huge.bmp", huge);
    std::int32_t w = 0, h = 0;
    ASSERT_EQ(lib->LBL_SetDarkness(1), -3002);  // nothing open, and a code stored
    EXPECT_EQ(calls.size(TX("tiny.bmp"), &w, &h), 0);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(lib->LBL_GetErrState(), -3002) << "a success keeps the stored code";
    EXPECT_EQ(calls.size(TX("huge.bmp"), &w, &h), 0);
    EXPECT_EQ(w, 100000);
    EXPECT_EQ(h, 100000);

    const auto detail = [] { return LastErrorDetail(); };
    EXPECT_EQ(calls.size(nullptr, &w, &h), -4202);
    EXPECT_NE(detail().find("path: null"), std::string::npos) << detail();
    EXPECT_EQ(calls.size(TX("tiny.bmp"), nullptr, &h), -4202);
    EXPECT_NE(detail().find("width: null"), std::string::npos) << detail();
    EXPECT_EQ(calls.size(TX("tiny.bmp"), &w, nullptr), -4202);
    EXPECT_NE(detail().find("height: null"), std::string::npos) << detail();
    EXPECT_EQ(calls.size(TX("missing.png"), &w, &h), -4204);
    EXPECT_EQ(lib->LBL_GetErrState(), -4204);
    EXPECT_EQ(detail().rfind("LBL_GetImageSize: -4204 ", 0), 0u) << detail();
    EXPECT_NE(detail().find(": path: 'missing.png': "), std::string::npos) << detail();
    WriteFile("notes.png", std::string(200, 'x'));
    EXPECT_EQ(calls.size(TX("notes.png"), &w, &h), -4205);
    EXPECT_EQ(w, 100000) << "nothing written on a failure";
}

// The calls for memory through the built library: a grey picture and its
// RGBA form give the file's bytes, and a bad layout is refused.
TEST_F(ImageCalls, PixelsFromMemorySendTheBinaryGraphicsCommands) {
    const Calls calls;
    ASSERT_NE(calls.drawPixels, nullptr);
    ASSERT_NE(calls.pixelsDownload, nullptr);
    // The tiny BMP's 2 x 2 pixels: black, white / white, black; rows padded.
    const std::uint8_t grey[] = {0, 255, 77, 255, 0, 77};
    const std::uint8_t rgba[] = {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255};
    ASSERT_EQ(lib->OpenPort(0), 0);
    lib->LBL_ClearBuffer();
    EXPECT_EQ(calls.drawPixels(5, 7, grey, 2, 2, 3, 1, 0, 0, 0, 128), 0);
    EXPECT_EQ(calls.pixelsDownload(TX("LOGO"), rgba, 2, 2, 8, 4, 4, 0, 1, 128), 0);
    EXPECT_EQ(calls.drawPixels(0, 0, grey, 2, 2, 1, 1, 0, 0, 0, 128), -4213);
    EXPECT_EQ(calls.drawPixels(0, 0, grey, 2, 2, 3, 2, 0, 0, 0, 128), -4214);
    EXPECT_EQ(lib->LBL_GetErrState(), -4214);
    lib->ClosePort();
    EXPECT_EQ(Captured(),
              std::string("N\r\nGW5,7,1,2") + "\x80\x40" + "BK\"LOGO\"\r\nGD\"LOGO\"1,4," + "\x30\x30\xC0\xC0");
}

}  // namespace
}  // namespace tavlen::test
