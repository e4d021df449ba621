// The built library's PCX graphics and BMP conversion on real files, against
// the capture file; and the library's half of the Pillow peer check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/bmp_files.h"
#include "support/library.h"
#include "support/wide.h"

namespace tavlen::test {
namespace {

namespace fs = std::filesystem;
using PcxFiles = LibraryTest;

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};

std::string Binary(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return s;
}

TEST_F(PcxFiles, StoredAndPlacedFilesGoOutByteForByte) {
    const std::string logo = Binary(300);
    const std::string big = Binary(2500000);
    WriteFile("logo.pcx", logo);
    WriteFile("big.pcx", big);
    ASSERT_EQ(lib->OpenPort(0), 0);
    EXPECT_EQ(lib->LBL_PcxGraphicsList(), 0);
    EXPECT_EQ(lib->LBL_PcxGraphicsDownload(TX("logo"), TX("logo.pcx")), 0);
    EXPECT_EQ(lib->LBL_PcxGraphicsDownload(TX("big"), TX("big.pcx")), 0);
    EXPECT_EQ(lib->LBL_DrawPcxGraphics(10, -5, TX("A")), 0);
    EXPECT_EQ(lib->LBL_PcxGraphicsDel(TX("logo")), 0);
    EXPECT_EQ(lib->LBL_PrintPCX(7, 8, TX("logo.pcx")), 0);
    // Refusals send nothing.
    EXPECT_EQ(lib->LBL_PcxGraphicsDownload(TX("ABCDEFGHIJKLMNOPQ"), TX("missing.pcx")), -2046);
    EXPECT_EQ(lib->LBL_PcxGraphicsDownload(TX("ABCDEFGHIJKLMNOPQ"), TX("logo.pcx")), -2047);
    EXPECT_EQ(lib->LBL_PrintPCX(0, 0, TX("")), -2053);
    EXPECT_EQ(lib->LBL_GetErrState(), -2053);
    lib->ClosePort();
    EXPECT_TRUE(Captured() == "GI\r\nGM\"logo\"300\r\n" + logo + "GM\"big\"2500000\r\n" + big +
                                  "GG10,-5,\"A\"\r\nGK\"logo\"\r\nGK\"logo.pcx\"\r\nGM\"logo.pcx\"300\r\n" + logo +
                                  "GG7,8,\"logo.pcx\"\r\n");
}

TEST_F(PcxFiles, BmpIsConvertedBesideItselfAndStored) {
    // 10 x 2, 24 bits: the top row dark from x = 3 on, the bottom row at x = 9.
    BmpLayout layout;
    layout.width = 10;
    layout.height = 2;
    layout.colourCount = 0;
    // A name outside ASCII: the path is used as it is, in UTF-16.
    const std::u16string name = u"\u00e9tiquette \u0436.bmp";
    WriteFile(fs::path(name),
              MakeBmp(layout, [](int x, int y) { return (y == 0 ? x >= 3 : x == 9) ? kBlack : kWhite; }));
    ASSERT_EQ(lib->OpenPort(0), 0);
    ASSERT_EQ(lib->LBL_BmpGraphicsDownload(TX("G"), W(name).c_str(), 0), 0);
    EXPECT_EQ(lib->LBL_GetErrState(), 0);
    lib->ClosePort();

    std::string pcx(128, '\0');
    pcx.replace(0, 4, "\x0A\x02\x01\x01");
    pcx.replace(8, 4, std::string("\x09\x00\x01\x00", 4));
    pcx[65] = 1;
    pcx.replace(66, 4, std::string("\x04\x00\x01\x00", 4));
    pcx += "\xC1\xE0\x3F\xC2\xFF\xC1\xFF\xBF\xC2\xFF";
    EXPECT_EQ(ReadFile(fs::path(name + u".pcx")), pcx);
    EXPECT_EQ(Captured(), "GM\"G\"138\r\n" + pcx);
}

TEST_F(PcxFiles, BmpRefusals) {
    BmpLayout eight;
    eight.bitCount = 8;
    WriteFile("eight.bmp", MakeBmp(eight, nullptr));
    BmpLayout one;
    one.bitCount = 1;
    WriteFile("one.bmp", MakeBmp(one, nullptr, [](int, int) { return 0; }));
    // The converted file's name is taken by a folder.
    fs::create_directory("one.bmp.pcx");
    ASSERT_EQ(lib->OpenPort(0), 0);
    EXPECT_EQ(lib->LBL_BmpGraphicsDownload(TX("G"), TX("missing.bmp"), 0), -2140);
    EXPECT_EQ(lib->LBL_BmpGraphicsDownload(TX("G"), TX("eight.bmp"), 0), -2055);
    EXPECT_FALSE(fs::exists("eight.bmp.pcx"));
    EXPECT_EQ(lib->LBL_BmpGraphicsDownload(TX("G"), TX("one.bmp"), 0), -2056);
    EXPECT_EQ(lib->LBL_GetErrState(), -2056);
    // A bad name is found after the conversion, which stays.
    WriteFile("two.bmp", MakeBmp(one, nullptr, [](int, int) { return 0; }));
    EXPECT_EQ(lib->LBL_BmpGraphicsDownload(TX("ABCDEFGHIJKLMNOPQ"), TX("two.bmp"), 1), -2057);
    EXPECT_TRUE(ReadPcx(ReadFile("two.bmp.pcx")).ok);
    lib->ClosePort();
    EXPECT_EQ(Captured(), "");
}

#ifndef _WIN32
// Someone who can write the folder plants a link at <bmp>.pcx to a file of
// the caller's: the conversion replaces the link and leaves that file alone,
// and only <bmp>.pcx is left beside the BMP.
TEST_F(PcxFiles, BmpConversionReplacesALinkInsteadOfWritingThroughIt) {
    BmpLayout one;
    one.bitCount = 1;
    WriteFile("one.bmp", MakeBmp(one, nullptr, [](int, int) { return 0; }));
    WriteFile("victim.txt", "the victim's own file");
    fs::create_symlink("victim.txt", "one.bmp.pcx");
    ASSERT_EQ(lib->OpenPort(0), 0);
    ASSERT_EQ(lib->LBL_BmpGraphicsDownload(TX("G"), TX("one.bmp"), 0), 0);
    lib->ClosePort();
    EXPECT_EQ(ReadFile("victim.txt"), "the victim's own file");
    EXPECT_FALSE(fs::is_symlink("one.bmp.pcx"));
    const std::string pcx = ReadFile("one.bmp.pcx");
    EXPECT_TRUE(ReadPcx(pcx).ok);
    EXPECT_EQ(Captured(), "GM\"G\"" + std::to_string(pcx.size()) + "\r\n" + pcx);
    for (const auto& entry : fs::directory_iterator(".")) {
        const std::string leaf = entry.path().filename().string();
        EXPECT_TRUE(leaf == "one.bmp" || leaf == "one.bmp.pcx" || leaf == "victim.txt" || leaf == "PBuffi.txt")
            << leaf << " left behind";
    }
}
#endif

// Converts each "file rotation" line of manifest.txt in the current folder
// (written by pcx_peer.py), keeps each result as <file>.<rotation>.pcx for
// the peer's check, and checks that the capture holds each file as sent.
// Runs only where ctest prepares the folder.
TEST(PcxPeer, ConvertsTheManifest) {
    if (std::getenv("TAVLEN_PCX_PEER") == nullptr) GTEST_SKIP() << "run by the pcx_peer tests";
    const Library& lib = Lib();
    std::ifstream manifest("manifest.txt");
    std::vector<std::pair<std::string, unsigned>> cases;
    std::string name;
    unsigned rotation = 0;
    while (manifest >> name >> rotation) cases.emplace_back(name, rotation);
    ASSERT_FALSE(cases.empty());

    ASSERT_EQ(lib.OpenPort(0), 0);
    std::string expected;
    for (const auto& [file, turn] : cases) {
        SCOPED_TRACE(file + " " + std::to_string(turn));
        const Text16 path(file.begin(), file.end());
        ASSERT_EQ(lib.LBL_BmpGraphicsDownload(TX("P"), path.c_str(), turn), 0);
        const std::string pcx = ReadFile(file + ".pcx");
        EXPECT_TRUE(ReadPcx(pcx).ok);
        expected += "GM\"P\"" + std::to_string(pcx.size()) + "\r\n" + pcx;
        WriteFile(file + "." + std::to_string(turn) + ".pcx", pcx);
    }
    lib.ClosePort();
    EXPECT_TRUE(ReadFile("PBuffi.txt") == expected);
}

}  // namespace
}  // namespace tavlen::test
