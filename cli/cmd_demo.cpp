// tavlen demo: one complete sample label on any port.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "commands.h"
#include "ports.h"
#include "tool.h"

namespace tavlen::cli {

namespace {

namespace fs = std::filesystem;

// A 24-bit BMP of a small logo: a ring with a bar through it, 96 x 96.
std::string LogoBmp() {
    constexpr int kSide = 96;
    // 96 * 3 = 288 bytes, so the padding that BMP rows need up to a multiple of 4 is nil. A side
    // of 98 (294 bytes) would need two more bytes per row.
    constexpr int kRow = kSide * 3;  // a multiple of 4
    // 54 header bytes and 288 * 96 pixel bytes make 27702. The zero fill also serves as the value
    // of each header field not set below, such as compression 0 for plain pixels.
    std::string bmp(54 + kRow * kSide, '\0');
    // BMP numbers are little-endian; writing them byte by byte gives the same file on any host.
    // The size 27702 (0x6C36) becomes 36 6C 00 00.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, static_cast<std::uint32_t>(bmp.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, kSide);
    // A positive height means the rows are stored bottom to top. The ring and the bar are both
    // symmetric top to bottom, so the loop needs no flip; a lopsided drawing would.
    put32(22, kSide);
    bmp[26] = 1;
    bmp[28] = 24;
    put32(34, kRow * kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // Coordinates are doubled because the centre lies between pixels 47 and 48: dx takes
            // the odd numbers from -95 to 95, and the limits 94 and 70 stand for radii of 47 and
            // 35 pixels. At y = 47, x = 1 gives 93 * 93 + 1 = 8650, between 4900 and 8836, so it
            // is ring; x = 0 gives 9026 and stays white.
            const int dx = 2 * x - kSide + 1, dy = 2 * y - kSide + 1;
            const int r2 = dx * dx + dy * dy;
            const bool ring = r2 <= 94 * 94 && r2 >= 70 * 70;
            const bool bar = y >= 40 && y < 56 && x >= 14 && x < 82;
            const char v = ring || bar ? '\0' : '\xFF';  // dark prints
            const std::size_t at = 54 + static_cast<std::size_t>(y) * kRow + static_cast<std::size_t>(x) * 3;
            // Blue, green and red are equal, so their order in the file does not matter.
            bmp[at] = bmp[at + 1] = bmp[at + 2] = v;
        }
    }
    return bmp;
}

struct Step {
    const char* call;
    std::function<std::int32_t()> run;
};

int RunDemo(const std::string& portText) {
    std::string why;
    const Port port = *ParsePort(portText, why);
    // The logo must exist until the download step has run, so the directory outlives the
    // connection's block.
    ScratchDir scratch;
    if (!scratch.ok()) return ReportProblem("cannot make a temporary directory for the demo's logo");
    const fs::path logo = scratch.path() / "logo.bmp";
    if (!WriteWholeFile(logo, LogoBmp())) return ReportProblem("cannot write " + logo.string());
    const Text16 logoPath = PathText(logo);

    {
        Connection connection(port);
        if (connection.result() != 0) return connection.result();
        // Returns a temporary that lives until the end of the full expression, so its c_str()
        // holds for the call it is passed to.
        const auto T = [](const char* s) { return ToText16(s); };
        // Nothing runs while the table is built; the loop below makes the calls in this order.
        // Set-up comes before drawing, LOGO is downloaded before it is drawn by name, and printing
        // comes near the end because it needs the finished label.
        const Step steps[] = {
            {"LBL_ClearBuffer()", [&] { return LBL_ClearBuffer(); }},
            {"LBL_SetDarkness(10)", [&] { return LBL_SetDarkness(10); }},
            {"LBL_SetPrintSpeed(4)", [&] { return LBL_SetPrintSpeed(4); }},
            {"LBL_SetLabelHeight(480, 24, 0, 0)", [&] { return LBL_SetLabelHeight(480, 24, 0, 0); }},
            {"LBL_SetLabelWidth(832)", [&] { return LBL_SetLabelWidth(832); }},
            {"LBL_SetDirection('T')", [&] { return LBL_SetDirection(static_cast<tavlen_char16>('T')); }},
            {"LBL_SetCoordinateOrigin(0, 0)", [&] { return LBL_SetCoordinateOrigin(0, 0); }},
            {"LBL_DrawRectangle(10, 10, 4, 820, 470)", [&] { return LBL_DrawRectangle(10, 10, 4, 820, 470); }},
            {"LBL_DrawText(40, 30, ...)",
             [&] {
                 return LBL_DrawText(40, 30, 0, 4, 1, 1, static_cast<tavlen_char16>('N'),
                                     T("TAVLEN demo label").c_str());
             }},
            {"LBL_DrawLineOr(40, 80, 740, 3)", [&] { return LBL_DrawLineOr(40, 80, 740, 3); }},
            {"LBL_DrawBarcode(40, 100, ...)",
             [&] {
                 return LBL_DrawBarcode(40, 100, 0, T("1").c_str(), 2, 4, 80, static_cast<tavlen_char16>('B'),
                                        T("0123456789").c_str());
             }},
            {"LBL_DrawBar2D_QR(420, 100, ...)",
             [&] { return LBL_DrawBar2D_QR(420, 100, 2, 4, 0, 1, 2, 0, 0, T("printer-drawn QR").c_str()); }},
            {"LBL_DrawBar2D_QREx(600, 100, ...)",
             [&] {
                 return LBL_DrawBar2D_QREx(600, 100, 0, 6, 1, 0, 8, T("DEMOQR").c_str(),
                                           T("https://example.com/tavlen").c_str());
             }},
            {"LBL_DrawTextTrueTypeW(40, 270, ...)",
             [&] {
                 return LBL_DrawTextTrueTypeW(40, 270, -40, 0, T("DejaVu Sans").c_str(), 1, 700, 0, 0, 0,
                                              T("DEMOTT").c_str(), T("TrueType text, drawn on the host").c_str());
             }},
            // Arabic, shaped and read right to left ("Arabic text, read from right to left").
            {"LBL_DrawTextTrueTypeW(40, 340, ...)",
             [&] {
                 return LBL_DrawTextTrueTypeW(
                     40, 340, -36, 0, T("DejaVu Sans").c_str(), 1, 0, 0, 0, 0, T("DEMORTL").c_str(),
                     T("\u0646\u0635 \u0639\u0631\u0628\u064a\u060c \u064a\u064f\u0642\u0631\u0623 \u0645\u0646 \u0627\u0644\u064a\u0645\u064a\u0646 \u0625\u0644\u0649 \u0627\u0644\u064a\u0633\u0627\u0631")
                         .c_str());
             }},
            {"LBL_BmpGraphicsDownload(\"LOGO\", logo.bmp, 0)",
             [&] { return LBL_BmpGraphicsDownload(T("LOGO").c_str(), logoPath.c_str(), 0); }},
            {"LBL_DrawPcxGraphics(700, 330, \"LOGO\")",
             [&] { return LBL_DrawPcxGraphics(700, 330, T("LOGO").c_str()); }},
            {"LBL_GetInfo()", [&] { return LBL_GetInfo(); }},
            {"LBL_PrintLabel(1, 1)", [&] { return LBL_PrintLabel(1, 1); }},
        };
        for (const Step& s : steps) {
            // The first failure ends the demo; leaving the block destroys the connection, and no
            // success message is printed.
            if (const std::int32_t r = s.run(); r != 0) return ReportFailure(s.call, r);
        }
    }
    // The connection is closed: the capture file holds everything now.
    if (port.kind == Port::Kind::kFile) {
        std::error_code ec;
        const std::string name = port.path.empty() ? "PBuffi.txt" : port.path;
        const fs::path capture = fs::absolute(fs::u8path(name), ec);
        // file_size clears or sets ec itself, so ec tells afterwards whether the size is usable;
        // on failure the message shows 0 bytes.
        const auto size = fs::file_size(capture, ec);
        std::printf("The demo label went to the capture file %s (%llu bytes).\n", capture.string().c_str(),
                    static_cast<unsigned long long>(ec ? 0 : size));
        std::printf("Look at it with: tavlen inspect %s --png-dir .   (its commands, and the label drawn)\n",
                    name.c_str());
    } else {
        std::printf("The demo label went to %s.\n", port.text.c_str());
        std::printf("To see every byte, run it again as: tavlen --trace trace.txt demo --port %s\n", port.text.c_str());
    }
    return 0;
}

}  // namespace

Run AddDemoCommand(CLI::App& app) {
    auto* sub = app.add_subcommand(
        "demo",
        "Print one sample label: box, printer-font text, line, barcode, printer-drawn and host-drawn QR "
        "symbols, TrueType text (a line of it right to left) and a BMP logo");
    // Shared with the returned lambda, because the option's text arrives only when the command
    // line is parsed.
    auto port = std::make_shared<std::string>();
    AddPortOption(*sub, *port);
    return [port] { return RunDemo(*port); };
}

}  // namespace tavlen::cli
