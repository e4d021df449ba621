// The virtual printer as users run it: labels made through the library
// against `tavlen serve`, the library's read-back calls answered by it,
// several connections at once, and `tavlen inspect` on capture files.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Has to stand before the ZXing header: it makes Result::text() a UTF-8 std::string, which the
// tests compare with plain literals.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "serve_process.h"
#include "support/bmp_files.h"
#include "support/library.h"
#include "support/wide.h"

extern char** environ;

namespace tavlen::test {
namespace {

// The white margin that the label pictures have on every side.
constexpr int kMargin = 8;

// A picture as one byte per pixel, row after row without padding. Dark takes values below 128 as
// dark and does not check its coordinates, so a caller must know the picture's size first. A
// default Grey, 0 x 0, stands for a picture that could not be read.
struct Grey {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    bool Dark(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x] < 128; }
};

// A PNG file read with libpng.
Grey ReadPng(const std::filesystem::path& path) {
    Grey g;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return g;
    // Chosen before the size is computed: PNG_IMAGE_SIZE depends on the format, and libpng
    // converts whatever the file holds to 8-bit grey.
    image.format = PNG_FORMAT_GRAY;
    g.width = static_cast<int>(image.width);
    g.height = static_cast<int>(image.height);
    g.pixels.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, which is what Dark counts on. A failure halfway
    // drops the size as well, so that no half-filled picture is compared.
    if (!png_image_finish_read(&image, nullptr, g.pixels.data(), 0, nullptr)) g = Grey();
    return g;
}

class VirtualPrinterTest : public LibraryTest {
protected:
    // Text in code page 437 (the C locale) for the library and the tool
    // alike; tag answers in 1252.
    void SetUp() override {
        // These settings are made before a test's body starts its first tool process, which gets
        // the environment at its spawn.
        LibraryTest::SetUp();
        SetEnv("LC_ALL", "C");
        SetEnv("TAVLEN_OEMCP", nullptr);
        SetEnv("TAVLEN_ACP", nullptr);
    }
    // Both `serve --out` and `inspect --png-dir` are pointed here, so Json and Png can read what
    // either of them wrote.
    std::filesystem::path Out() const { return dir.path() / "labels"; }
    // Label 1 is label-000001.json. The tests take an empty result to mean that no such file was
    // written.
    std::string Json(int label) const {
        char name[32];
        std::snprintf(name, sizeof name, "label-%06d.json", label);
        return ReadFile(Out() / name);
    }
    Grey Png(int label) const {
        char name[32];
        std::snprintf(name, sizeof name, "label-%06d.png", label);
        return ReadPng(Out() / name);
    }
    // Connects the library to the serving printer.
    void Connect(const ServeProcess& serve) { ASSERT_EQ(lib->LBL_Connect(TX("127.0.0.1"), serve.port()), 0); }
};

// Sends one label of three elements and checks its JSON, then its picture. With --once the server
// ends by itself after the connection closes, so no signal is sent before Wait.
TEST_F(VirtualPrinterTest, LabelThroughTheLibraryGivesItsJson) {
    ServeProcess serve(Out(), {"--once"});
    ASSERT_NE(serve.port(), 0);
    Connect(serve);
    ASSERT_EQ(lib->LBL_ClearBuffer(), 0);
    ASSERT_EQ(lib->LBL_SetLabelWidth(400), 0);
    ASSERT_EQ(lib->LBL_SetLabelHeight(300, 24, 0, 0), 0);
    // The origin is added to the elements' boxes but not to their fields: the text at 10,20 keeps
    // these as x and y, while its box starts at 15,26.
    ASSERT_EQ(lib->LBL_SetCoordinateOrigin(5, 6), 0);
    ASSERT_EQ(lib->LBL_DrawText(10, 20, 0, 3, 1, 1, u'N', TX("Hello")), 0);
    ASSERT_EQ(lib->LBL_DrawBarcode(30, 60, 0, TX("1"), 2, 6, 50, u'B', TX("12345")), 0);
    // The last two numbers are the far corner, not a size: from 1,2 to 300,200 gives a box 299
    // wide and 198 high, moved by the origin to 6,8.
    ASSERT_EQ(lib->LBL_DrawRectangle(1, 2, 3, 300, 200), 0);
    // Two labels of three copies each: "count" is 2 and "copies" is 3 in the JSON.
    ASSERT_EQ(lib->LBL_PrintLabel(2, 3), 0);
    lib->LBL_CloseConnect();
    // Waits for the end before any file is read, so the label's files are complete.
    ASSERT_NE(serve.WaitFor("stopped"), "");
    EXPECT_EQ(serve.Wait(), 0);

    const std::string first = Json(1);
    const char* expected[] = {
        "\"label\": 1,",
        "\"connection\": 1,",
        "\"command\": \"W\",",
        "\"copies\": 3,",
        "\"width\": 400,",
        "\"height\": 300,",
        "\"origin\": [5, 6],",
        "\"png\": \"label-000001.png\"",
        "{\"command\": \"T\", \"x\": 10, \"y\": 20, \"fields\": [\"10\", \"20\", \"0\", \"3\", \"1\", \"1\", \"N\", "
        "\"Hello\"], \"text\": \"Hello\", \"drawn\": \"box\", \"box\": [15, 26, 60, 20]}",
        "{\"command\": \"B\", \"x\": 30, \"y\": 60, \"fields\": [\"30\", \"60\", \"0\", \"1\", \"2\", \"6\", \"50\", "
        "\"B\", \"12345\"], \"text\": \"12345\", \"drawn\": \"box\"",
        "{\"command\": \"X\", \"x\": 1, \"y\": 2, \"fields\": [\"1\", \"2\", \"3\", \"300\", \"200\"], \"text\": \"\", "
        "\"drawn\": \"box\", \"box\": [6, 8, 299, 198]}",
    };
    for (const char* e : expected) EXPECT_NE(first.find(e), std::string::npos) << e << "\n" << first;
    // W2: two labels that no counter tells apart, one picture for both.
    EXPECT_NE(first.find("\"copies\": 3,\n  \"count\": 2,"), std::string::npos) << first;
    // The set of two takes a single label number, so there is no file for a label 2.
    EXPECT_EQ(Json(2), "");
    const Grey png = Png(1);
    EXPECT_EQ(png.width, 400 + 2 * kMargin);
    EXPECT_EQ(png.height, 300 + 2 * kMargin);
    // The rectangle's outline, drawn where it lies.
    EXPECT_TRUE(png.Dark(kMargin + 6, kMargin + 8));
    // The far corner is the last dot inside the box: 6 + 299 - 1 = 304 across and 8 + 198 - 1 =
    // 205 down, plus the margin.
    EXPECT_TRUE(png.Dark(kMargin + 6 + 298, kMargin + 8 + 197));
}

// Compares graphics dot by dot with their sources. The BMP's source is a formula; that of the
// TrueType text is the library's own output, captured from the same call that is later sent to the
// server.
TEST_F(VirtualPrinterTest, HostDrawnGraphicsSitDotForDot) {
    // A converted BMP: 24 x 10 pixels, dark where (x + 2y) % 7 == 0.
    auto dark = [](int x, int y) { return (x + 2 * y) % 7 == 0; };
    // The dots run in slanting lines, for example (0,0), (7,0) and (5,1), so a picture moved by
    // one dot sideways or down does not match.
    BmpLayout layout;
    layout.width = 24;
    layout.height = 10;
    WriteFile(dir.path() / "pattern.bmp", MakeBmp(layout, [&](int x, int y) {
                  return dark(x, y) ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
              }));
    // The TrueType text graphic as the library stores it, from a capture
    // file of the same call.
    ASSERT_EQ(lib->OpenPort(0), 0);
    ASSERT_EQ(lib->LBL_DrawTextTrueTypeW(100, 150, -32, 0, TX("DejaVu Sans"), 1, 0, 0, 0, 0, TX("tt"), TX("Tag")), 0);
    lib->ClosePort();
    const std::string captured = Captured();
    const std::size_t gm = captured.find("GM\"tt\"");
    ASSERT_NE(gm, std::string::npos);
    const std::size_t lf = captured.find('\n', gm);
    // Cuts the PCX data out by its declared length. In GM"tt"500 with CR LF, the digits start at
    // gm + 6 and the line feed is at gm + 10, so lf - gm - 7 = 3 digits; the data begins right
    // after the line feed.
    const PcxImage text = ReadPcx(captured.substr(lf + 1, std::stoul(captured.substr(gm + 6, lf - gm - 7))));
    ASSERT_TRUE(text.ok);
    const std::size_t gg = captured.find("GG");
    ASSERT_NE(gg, std::string::npos);
    int gx = 0, gy = 0;
    // The position is read from the capture instead of assumed to be 100,150, since the library
    // decides where its graphic goes.
    ASSERT_EQ(std::sscanf(captured.c_str() + gg, "GG%d,%d", &gx, &gy), 2);

    ServeProcess serve(Out(), {"--once"});
    Connect(serve);
    ASSERT_EQ(lib->LBL_ClearBuffer(), 0);
    ASSERT_EQ(lib->LBL_SetLabelWidth(600), 0);
    ASSERT_EQ(lib->LBL_SetLabelHeight(400, 0, 0, 0), 0);
    ASSERT_EQ(lib->LBL_DrawBar2D_QREx(40, 40, 0, 4, 1, 0, 8, TX("qr"), TX("https://example.com/label")), 0);
    ASSERT_EQ(lib->LBL_BmpGraphicsDownload(TX("pat"), (dir.path() / "pattern.bmp").u16string().c_str(), 0), 0);
    ASSERT_EQ(lib->LBL_DrawPcxGraphics(300, 50, TX("pat")), 0);
    // The arguments must stay the same as in the captured call above, or the two graphics could
    // not be compared.
    ASSERT_EQ(lib->LBL_DrawTextTrueTypeW(100, 150, -32, 0, TX("DejaVu Sans"), 1, 0, 0, 0, 0, TX("tt"), TX("Tag")), 0);
    ASSERT_EQ(lib->LBL_PrintLabel(1, 1), 0);
    lib->LBL_CloseConnect();
    ASSERT_NE(serve.WaitFor("stopped"), "");

    const std::string json = Json(1);
    EXPECT_NE(json.find("{\"command\": \"GC\", \"x\": 40, \"y\": 40, \"fields\": [\"40\", \"40\", \"qr\"], \"text\": "
                        "\"qr\", \"drawn\": \"exact\""),
              std::string::npos)
        << json;
    const Grey png = Png(1);
    // An assertion that stops the test: the loops below index the pixels without a check, and an
    // unread picture has none.
    ASSERT_EQ(png.width, 600 + 2 * kMargin);

    // The QR symbol decodes from the label picture.
    ZXing::DecodeHints hints;
    // Looks for QR symbols only, so nothing else on the label can be taken for the result.
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::Result qr =
        ZXing::ReadBarcode({png.pixels.data(), png.width, png.height, ZXing::ImageFormat::Lum}, hints);
    ASSERT_TRUE(qr.isValid());
    EXPECT_EQ(qr.text(), "https://example.com/label");

    // The converted BMP, dot for dot at (300, 50), and light around it.
    for (int y = -2; y < 12; ++y) {
        for (int x = -2; x < 26; ++x) {
            // The loops go two dots beyond the 24 x 10 pattern on each side; out there a dot has
            // to be light, which catches a graphic that was drawn too large.
            const bool inside = x >= 0 && y >= 0 && x < 24 && y < 10;
            // Dot 0,0 of the pattern is looked for at 308,58 in the picture, the margin of 8
            // included. The assertion stops at the first wrong dot instead of reporting hundreds.
            ASSERT_EQ(png.Dark(kMargin + 300 + x, kMargin + 50 + y), inside && dark(x, y)) << x << "," << y;
        }
    }
    // The TrueType text graphic, dot for dot where the library placed it.
    int darkDots = 0;
    for (int y = 0; y < text.height; ++y) {
        for (int x = 0; x < text.width; ++x) {
            ASSERT_EQ(png.Dark(kMargin + gx + x, kMargin + gy + y), text.Dark(x, y)) << x << "," << y;
            darkDots += text.Dark(x, y);
        }
    }
    // A blank graphic would match a blank area of the label, so the comparison counts only if
    // there was some text in it.
    EXPECT_GT(darkDots, 50);
}

TEST_F(VirtualPrinterTest, ReadBackCallsGetTheConfiguredAnswers) {
    // Started without --once, since two connections follow one another; the test ends it with a
    // signal.
    ServeProcess serve(Out(), {"--status", "07", "--tag", "E200 Grüße"});
    ASSERT_NE(serve.port(), 0);
    tavlen_char16 tag[1024] = {};
    ASSERT_EQ(lib->LBL_ReadRFTagDataNet(TX("127.0.0.1"), serve.port(), 1, 2, 3, tag), 0);
    EXPECT_EQ(Text16(tag), Text16(TX("E200 Grüße")));
    // The status request: the library's network connection has no status
    // read, so a client asks as the serial read-back does.
    Client client(serve.port());
    ASSERT_TRUE(client.Send("^ee\r\n"));
    // Two digits and a line end, four bytes in all. Receive returns as soon as they are there.
    EXPECT_EQ(client.Receive(4), "07\r\n");
    client.Close();
    // The log shows the bytes that were sent: ü and ß are the single bytes FC and DF in code page
    // 1252, and a zero byte ends the answer.
    EXPECT_NE(serve.WaitFor("answer to RR: E200 Gr\\xFC\\xDFe\\x00"), "");
    EXPECT_NE(serve.WaitFor("answer to ^ee: 07\\x0D\\x0A"), "");
    serve.Signal(SIGINT);
    EXPECT_EQ(serve.Wait(), 0);
    // One connection was the library's tag call and the other the client's status request; neither
    // printed anything.
    EXPECT_NE(serve.WaitFor("stopped after 2 connections and 0 labels"), "");
}

// The serial read-back calls, with a serial line whose far end socat joins
// to the serving printer's TCP port.
TEST_F(VirtualPrinterTest, SerialReadBackCallsThroughALineToServe) {
    ServeProcess serve(Out(), {"--status", "42", "--tag", "E2801170"});
    ASSERT_NE(serve.port(), 0);
    const std::string line = (dir.path() / "com1").string();
    // socat makes a pseudo terminal and puts a link to it at `line`. Raw mode without echo keeps
    // the terminal from changing line ends or sending the printer's answers back to it.
    std::string a = "pty,raw,echo=0,link=" + line, b = "tcp:127.0.0.1:" + std::to_string(serve.port());
    std::string socat = "socat";
    // The array points into the three strings above, which have to live until the spawn has
    // returned.
    char* argv[] = {socat.data(), a.data(), b.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawnp(&pid, "socat", nullptr, nullptr, argv, environ), 0);
    // Up to 3000 steps of 10 ms, so 30 seconds, because the spawn returns before socat has made
    // the link.
    for (int i = 0; i < 3000 && !std::filesystem::exists(line); ++i) ::usleep(10000);  // socat made its pty
    ASSERT_TRUE(std::filesystem::exists(line));
    SetEnv("TAVLEN_COM1", line.c_str());
    // The answer's two digits come back as the number 42.
    EXPECT_EQ(lib->LBL_ErrorReport(4, 1, 9600, 0, 50), 42);
    tavlen_char16 tag[1024] = {};
    EXPECT_EQ(lib->LBL_ReadRFTagData(4, 1, 9600, 0, 50, 1, 2, 3, tag), 0);
    EXPECT_EQ(Text16(tag), Text16(TX("E2801170")));
    // Takes back the setting, which belongs to the whole test process and not to this test. After
    // that socat is ended and reaped, since it would not stop by itself for the test.
    SetEnv("TAVLEN_COM1", nullptr);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    EXPECT_NE(serve.WaitFor("answer to ^ee: 42"), "");
    EXPECT_NE(serve.WaitFor("answer to RR: E2801170\\x00"), "");
}

// Stores a form with one variable and one fixed text, prints it with two names, then deletes it
// and recalls it again. The library reports success for that last recall too; only the server's
// output shows that the form was gone.
TEST_F(VirtualPrinterTest, FormRecalledTwiceThenDeleted) {
    ServeProcess serve(Out(), {"--once"});
    Connect(serve);
    // Deleting a form that was never stored must succeed as well.
    ASSERT_EQ(lib->LBL_FormDel(TX("card")), 0);
    ASSERT_EQ(lib->LBL_FormDownload(TX("card")), 0);
    ASSERT_EQ(lib->LBL_DefineVariable(0, 20, u'N', TX("Name")), 0);
    // Draws the value of variable 00 and not the letters "V00": label 1 shows "Ada" in this place.
    ASSERT_EQ(lib->LBL_DrawTextEx(10, 10, 0, 2, 1, 1, u'N', TX("V00"), 1), 0);
    ASSERT_EQ(lib->LBL_DrawText(10, 40, 0, 2, 1, 1, u'N', TX("Guest")), 0);
    // What was drawn since FormDownload belongs to the form; it reaches a label only through
    // ExecForm.
    ASSERT_EQ(lib->LBL_FormEnd(), 0);
    for (const auto* name : {TX("Ada"), TX("Émile")}) {
        ASSERT_EQ(lib->LBL_ClearBuffer(), 0);
        ASSERT_EQ(lib->LBL_ExecForm(TX("card")), 0);
        // The variable's value follows the recall and has to be there before the print.
        ASSERT_EQ(lib->LBL_Download(), 0);
        ASSERT_EQ(lib->LBL_DownloadInitVar(name), 0);
        ASSERT_EQ(lib->LBL_PrintLabel(1, 1), 0);
    }
    ASSERT_EQ(lib->LBL_FormDel(TX("card")), 0);
    ASSERT_EQ(lib->LBL_ClearBuffer(), 0);
    ASSERT_EQ(lib->LBL_ExecForm(TX("card")), 0);
    // Still makes a label, the third, although nothing is on it.
    ASSERT_EQ(lib->LBL_PrintLabel(1, 1), 0);
    lib->LBL_CloseConnect();
    ASSERT_NE(serve.WaitFor("stopped"), "");

    EXPECT_NE(Json(1).find("\"form\": \"card\""), std::string::npos);
    EXPECT_NE(Json(1).find("\"text\": \"Ada\""), std::string::npos);
    EXPECT_NE(Json(1).find("\"text\": \"Guest\""), std::string::npos);
    // Decoded from the code page the library wrote it in (437 here).
    EXPECT_NE(Json(2).find("\"text\": \"Émile\""), std::string::npos) << Json(2);
    // A failed recall leaves no form name and no elements behind, only the note about the unknown
    // form.
    EXPECT_NE(Json(3).find("\"form\": null"), std::string::npos);
    EXPECT_NE(Json(3).find("\"elements\": []"), std::string::npos);
    EXPECT_NE(Json(3).find("unknown form \\\"card\\\""), std::string::npos) << Json(3);
    EXPECT_NE(serve.WaitFor("unknown form \"card\""), "");
}

// Four clients send three labels each at the same time. Every label carries its client's name
// twice, so bytes that strayed between connections would show as two different names or as a wrong
// number of texts.
TEST_F(VirtualPrinterTest, SeveralConnectionsAtOnceKeepTheirLabelsApart) {
    ServeProcess serve(Out(), {});
    ASSERT_NE(serve.port(), 0);
    constexpr int kClients = 4;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        // `c` is copied because the loop changes it while the threads run; `serve` can be a
        // reference since the threads are joined before it goes away.
        clients.emplace_back([&serve, c] {
            Client client(serve.port());
            const std::string me = "client " + std::to_string(c);
            // Each label goes out in small pieces with pauses, so that the
            // connections' bytes arrive interleaved.
            for (int label = 0; label < 3; ++label) {
                const std::string stream =
                    "N\r\nT10,10,0,1,1,1,N,\"" + me + "\"\r\nT10,40,0,1,1,1,N,\"" + me + "\"\r\nW1,1\r\n";
                // Seven bytes cut the commands at changing places, so the server has to keep an
                // unfinished command for each connection.
                for (std::size_t i = 0; i < stream.size(); i += 7) {
                    client.Send(stream.substr(i, 7));
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            }
        });
    }
    for (std::thread& t : clients) t.join();
    for (int i = 0; i < kClients; ++i) ASSERT_NE(serve.WaitFor("closed after"), "");
    // Labels are numbered across the connections, so 4 x 3 labels end with number 12. The blank
    // after it keeps the number from matching the start of a longer one.
    ASSERT_NE(serve.WaitFor("label " + std::to_string(3 * kClients) + " "), "");
    serve.Signal(SIGTERM);
    EXPECT_EQ(serve.Wait(), 0);

    std::map<std::string, std::set<std::string>> clientsOfConnection;
    for (int label = 1; label <= 3 * kClients; ++label) {
        const std::string json = Json(label);
        const std::size_t at = json.find("\"connection\": ");
        ASSERT_NE(at, std::string::npos);
        // The key with its colon and blank is 14 characters long; the number runs from there to
        // the next comma.
        const std::string connection = json.substr(at + 14, json.find(',', at) - at - 14);
        // Both elements of a label come from one client.
        std::vector<std::string> texts;
        // The key and the opening quote are 9 characters. Each search starts one character after
        // the last hit, so the same text is not found twice.
        for (std::size_t t = json.find("\"text\": \""); t != std::string::npos; t = json.find("\"text\": \"", t + 1)) {
            texts.push_back(json.substr(t + 9, json.find('"', t + 9) - t - 9));
        }
        // Stops here if the count is wrong, because the next lines read both entries.
        ASSERT_EQ(texts.size(), 2u) << json;
        EXPECT_EQ(texts[0], texts[1]);
        clientsOfConnection[connection].insert(texts[0]);
    }
    // The connections were numbered in the order they were taken, which the threads do not fix. So
    // the test counts the connections and the names on each, not which client got which number.
    EXPECT_EQ(clientsOfConnection.size(), static_cast<std::size_t>(kClients));
    for (const auto& [connection, names] : clientsOfConnection) EXPECT_EQ(names.size(), 1u) << connection;
}

// Checks that the reader finds its way back to commands after unreadable bytes, and that a
// connection cut inside a bitmap does not cost the label finished before it.
TEST_F(VirtualPrinterTest, MalformedBytesOnAConnection) {
    ServeProcess serve(Out(), {"--once"});
    Client client(serve.port());
    // Garbage, a line end missing, then a status request that must still
    // be answered, then a label and a bitmap cut short by the close.
    ASSERT_TRUE(client.Send("\x01\x02garbage\r\nNT1,1,0,1,1,1,N,\"x\"\r\n^ee\r\n"));
    // The answer without --status. It also shows that the bytes before the request did not swallow
    // it.
    EXPECT_EQ(client.Receive(4), "00\r\n");
    // The bitmap declares 10 bytes a row and 10 rows, so 100 bytes, of which 2 are sent before the
    // close.
    ASSERT_TRUE(client.Send("T1,1,0,1,1,1,N,\"ok\"\r\nW1,1\r\nGW0,0,10,10\x01\x02"));
    client.Close();
    ASSERT_NE(serve.WaitFor("stopped"), "");
    // The garbage and the glued line: one run of 11 + 21 bytes.
    EXPECT_NE(serve.WaitFor("at 0: not a command (32 bytes in 2 pieces)"), "");
    EXPECT_NE(serve.WaitFor("GW: the stream ends after 2 of 100 payload bytes"), "");
    EXPECT_NE(Json(1).find("\"text\": \"ok\""), std::string::npos);
}

// Lists a capture made by the library with two damaged parts added at the end. The offsets follow
// from the sizes: N and its line end take 3 bytes, the next command starts at 3 and takes 13, and
// the one after it starts at 16.
TEST_F(VirtualPrinterTest, InspectListsACaptureFile) {
    ASSERT_EQ(lib->OpenPort(0), 0);
    ASSERT_EQ(lib->LBL_ClearBuffer(), 0);
    const std::uint8_t bitmap[4] = {0xFF, 0x00, 0x81, 0x42};
    ASSERT_EQ(lib->LBL_BinGraphicsDownload(TX("b"), 2, 2, bitmap), 0);
    ASSERT_EQ(lib->LBL_RecallBinGraphics(7, 8, TX("b")), 0);
    ASSERT_EQ(lib->LBL_DrawText(40, 2, 0, 1, 1, 1, u'N', TX("Hi")), 0);
    ASSERT_EQ(lib->LBL_PrintLabel(1, 1), 0);
    lib->ClosePort();
    // First a line that is no command, then a graphic that declares 500 bytes while the file ends
    // after 5. Those 5 are listed twice: as the payload that came, and again as unreadable bytes
    // at 61 + 10 = 71.
    WriteFile(dir.path() / "capture.txt", Captured() + "junk\r\nGM\"p\"500\r\nshort");

    std::string out;
    ASSERT_EQ(RunTool({"inspect", (dir.path() / "capture.txt").string(), "--png-dir", Out().string()}, out), 0);
    const std::string expected =
        "0 N\n"
        "3 GD \"b\",2,2 [payload 4 bytes]\n"
        "16 GC 7,8,\"b\"\n"
        "27 T 40,2,0,1,1,1,N,\"Hi\"\n"
        "49 W 1,1\n"
        "  label 1: 2 elements, 1 copies, 56 x 14 dots -> label-000001.png\n"
        "55 unknown 6 bytes: junk\\x0D\\x0A -- not a command\n"
        "  note: not a command (6 bytes)\n"
        "61 GM \"p\",500 [payload 500 bytes, 5 came] -- the stream ends after 5 of 500 payload bytes; those bytes "
        "are read again as commands\n"
        "  note: GM: the stream ends after 5 of 500 payload bytes; those bytes are read again as commands\n"
        "  note: PCX graphic \"p\" not stored: its data did not come whole\n"
        "71 unknown 5 bytes: short -- not a command; the stream ends without a line end\n"
        "  note: not a command; the stream ends without a line end (5 bytes)\n";
    EXPECT_EQ(out, expected);
    const Grey png = Png(1);
    // No label size was set, so the picture reaches as far as its elements do. The text starts at
    // 40 and ends at 56, beyond the graphic's right edge at 7 + 16 = 23.
    ASSERT_EQ(png.width, 56 + 2 * kMargin);
    // The binary graphic's dots at (7, 8): 0xFF 0x00, then 0x81 0x42.
    for (int x = 0; x < 16; ++x) {
        // Each row is two bytes, so 16 dots, with the highest bit on the left and a set bit dark:
        // FF fills the first eight dots and 00 leaves the rest light.
        EXPECT_EQ(png.Dark(kMargin + 7 + x, kMargin + 8), x < 8) << x;
        // 81 sets the first and last dot of its byte, 0 and 7; 42 sets the second and seventh of
        // the next byte, 8 + 1 = 9 and 8 + 6 = 14.
        EXPECT_EQ(png.Dark(kMargin + 7 + x, kMargin + 9), x == 0 || x == 7 || x == 9 || x == 14) << x;
    }

    std::string json;
    ASSERT_EQ(RunTool({"inspect", (dir.path() / "capture.txt").string(), "--json"}, json), 0);
    // The JSON output has one object to a line; the size of 3 counts the line end with the
    // command.
    EXPECT_EQ(json.substr(0, json.find('\n')), "{\"offset\": 0, \"size\": 3, \"command\": \"N\", \"fields\": []}");
    EXPECT_NE(json.find("{\"offset\": 3, \"size\": 13, \"command\": \"GD\", \"fields\": [\"b\", \"2\", \"2\"], "
                        "\"payload\": {\"declared\": 4, \"received\": 4, \"kept\": true}}"),
              std::string::npos);

    // Only the exit status matters here: a file that cannot be read gives 1.
    EXPECT_EQ(RunTool({"inspect", (dir.path() / "missing.txt").string()}, out), 1);
}

// The listing shows the fields as they were sent: a letter that names a
// field stays with it, in text and in JSON.
TEST_F(VirtualPrinterTest, InspectKeepsTheLettersThatNameFields) {
    ASSERT_EQ(lib->OpenPort(0), 0);
    ASSERT_EQ(lib->LBL_DrawBar2D_QR(420, 100, 2, 4, 0, 1, 2, 0, 0, TX("data")), 0);
    lib->ClosePort();
    // The capture has no such line, so it is added by hand. "+5" follows B24 without a comma and
    // must still come out as a field of its own.
    WriteFile(dir.path() / "capture.txt", Captured() + "Q400,B24+5\r\n");
    std::string out, json;
    ASSERT_EQ(RunTool({"inspect", (dir.path() / "capture.txt").string()}, out), 0);
    // The blank in front is the one after the offset, so the test does not depend on where in the
    // file the command stands.
    EXPECT_NE(out.find(" b 420,100,QR,2,4,o0,r1,m2,g0,s0,\"data\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" Q 400,B24,+5\n"), std::string::npos) << out;
    ASSERT_EQ(RunTool({"inspect", (dir.path() / "capture.txt").string(), "--json"}, json), 0);
    EXPECT_NE(
        json.find(
            "\"fields\": [\"420\", \"100\", \"QR\", \"2\", \"4\", \"o0\", \"r1\", \"m2\", \"g0\", \"s0\", \"data\"]"),
        std::string::npos)
        << json;
    EXPECT_NE(json.find("\"fields\": [\"400\", \"B24\", \"+5\"]"), std::string::npos) << json;
}

// --strict: any bytes that are no command make the exit status 1; without
// it, a file that was read is a success whatever it holds.
TEST_F(VirtualPrinterTest, InspectStrictFailsOnBytesThatAreNoCommands) {
    ASSERT_EQ(lib->OpenPort(0), 0);
    ASSERT_EQ(lib->LBL_DrawText(1, 2, 0, 1, 1, 1, u'N', TX("x")), 0);
    ASSERT_EQ(lib->LBL_PrintLabel(1, 1), 0);
    lib->ClosePort();
    std::string random;
    std::uint32_t x = 12345;
    // A fixed start value gives the same bytes on every run. The arithmetic wraps at 32 bits, and
    // the top eight bits are the ones taken.
    for (int i = 0; i < 5000; ++i) random += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    const struct {
        const char* name;
        // A std::string, because contents may include zero bytes: the PNG case gives its length of
        // 16, without which it would end at the first zero.
        std::string bytes;
        // The exit status expected with --strict.
        int strict;
    } cases[] = {
        {"capture", Captured(), 0},
        {"capture with junk", Captured() + "junk\r\n", 1},
        {"PNG file", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), 1},
        {"random bytes", random, 1},
        {"empty", "", 0},
    };
    for (const auto& c : cases) {
        // Puts the case's name into a failure message, since all cases share the same two checks.
        SCOPED_TRACE(c.name);
        const auto file = (dir.path() / "input.bin").string();
        WriteFile(file, c.bytes);
        std::string out;
        EXPECT_EQ(RunTool({"inspect", file}, out), 0);
        EXPECT_EQ(RunTool({"inspect", file, "--strict"}, out), c.strict);
    }
}

// However many lines a run of bytes that are no command spans, serve
// logs it once, with its length, and answers what comes after it.
TEST_F(VirtualPrinterTest, ServeLogsEachRunOfUnreadableBytesOnce) {
    ServeProcess serve(Out(), {"--once"});
    Client client(serve.port());
    std::string junk;
    std::uint32_t x = 99;
    // A seeded generator again, so the size and content of the run are the same each time. About
    // one byte in 16 is a line feed, where the top four bits are zero; the others have their high
    // bit set.
    while (junk.size() < (3u << 20)) {
        x = x * 1103515245 + 12345;
        // Bytes no command starts with, and now and then a line end.
        junk += (x >> 28) == 0 ? '\n' : static_cast<char>(0x80 | (x >> 24));
    }
    // Ends the last line of the run, so that the request after it starts a line of its own.
    junk += "\r\n";
    ASSERT_TRUE(client.Send(junk + "^ee\r\n"));
    // Read before more is sent: the answer shows that the whole first run has been passed over by
    // then.
    EXPECT_EQ(client.Receive(4), "00\r\n");
    ASSERT_TRUE(client.Send("more junk\r\n"));
    client.Close();
    ASSERT_NE(serve.WaitFor("stopped"), "");
    std::vector<std::string> runs;
    for (const std::string& line : serve.Lines()) {
        if (line.find("not a command") != std::string::npos) runs.push_back(line);
    }
    ASSERT_EQ(runs.size(), 2u);
    // The text stops before the number of pieces, so only the offset and the length are tested.
    EXPECT_NE(runs[0].find("at 0: not a command (" + std::to_string(junk.size()) + " bytes in "), std::string::npos)
        << runs[0];
    // The second run starts after the first and the five bytes of the request with its line end;
    // "more junk" and its line end make 11 bytes.
    EXPECT_NE(runs[1].find("at " + std::to_string(junk.size() + 5) + ": not a command (11 bytes)"), std::string::npos)
        << runs[1];
}

// The demo label as the virtual printer draws it: no element overlaps
// another (the frame around them all aside), and its picture shows the
// host-drawn QR symbol.
TEST_F(VirtualPrinterTest, TheDemoLabelsElementsDoNotOverlap) {
    std::string out;
    ASSERT_EQ(RunTool({"demo"}, out), 0);
    // The demo leaves its capture in the working directory, which both child processes share with
    // the test, so a bare file name is enough.
    ASSERT_EQ(RunTool({"inspect", "PBuffi.txt", "--png-dir", Out().string()}, out), 0);
    const std::string json = Json(1);
    struct Box {
        std::string command;
        long left, top, width, height;
    };
    std::vector<Box> boxes;
    // Every element's object opens with its command, so this text marks where one starts; the 13
    // characters of the mark are skipped to reach the name.
    for (std::size_t at = json.find("{\"command\": \""); at != std::string::npos;
         at = json.find("{\"command\": \"", at + 1)) {
        Box b;
        b.command = json.substr(at + 13, json.find('"', at + 13) - at - 13);
        // Searched from the element's own start, so that the box of an earlier element is not
        // taken.
        const std::size_t box = json.find("\"box\": [", at);
        ASSERT_EQ(
            std::sscanf(json.c_str() + box, "\"box\": [%ld, %ld, %ld, %ld]", &b.left, &b.top, &b.width, &b.height), 4);
        boxes.push_back(b);
    }
    // With few or no elements the loops below would have nothing to compare and the test would
    // pass for no reason.
    ASSERT_GE(boxes.size(), 8u);
    ASSERT_EQ(boxes[0].command, "X");  // the frame: everything lies inside it
    // Starts at 1 because the frame surrounds all the others and would overlap each of them.
    for (std::size_t i = 1; i < boxes.size(); ++i) {
        const Box& a = boxes[i];
        // Strictly inside: an element that touches the frame's outer edge fails.
        EXPECT_TRUE(a.left > boxes[0].left && a.top > boxes[0].top &&
                    a.left + a.width < boxes[0].left + boxes[0].width &&
                    a.top + a.height < boxes[0].top + boxes[0].height)
            << a.command << " " << i;
        // Starting after `i` looks at each pair once and never compares an element with itself.
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
            const Box& b = boxes[j];
            // Two boxes are apart if one ends before the other starts, across or down. Touching is
            // allowed: a box at 10 that is 5 wide ends at 15, where the next may start.
            const bool apart = a.left + a.width <= b.left || b.left + b.width <= a.left || a.top + a.height <= b.top ||
                               b.top + b.height <= a.top;
            EXPECT_TRUE(apart) << a.command << " " << i << " and " << b.command << " " << j << "\n" << json;
        }
    }
    const Grey png = Png(1);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::Result qr =
        ZXing::ReadBarcode({png.pixels.data(), png.width, png.height, ZXing::ImageFormat::Lum}, hints);
    // Reading the symbol from the finished picture also shows that nothing drawn later has spoiled
    // it.
    ASSERT_TRUE(qr.isValid());
    EXPECT_EQ(qr.text(), "https://example.com/tavlen");
}

// A bitmap drawn at once whose first bytes are digits: its row count and
// its bitmap run together in the stream.
TEST_F(VirtualPrinterTest, InspectSplitsABitmapThatStartsWithDigits) {
    ASSERT_EQ(lib->OpenPort(0), 0);
    // One byte a row and 12 rows. Behind the row count the stream goes on with 3456789012, so a
    // reader that took all the digits would see 123456789012 rows.
    const std::uint8_t bitmap[12] = {'3', '4', '5', '6', '7', '8', '9', '0', '1', '2', 0x01, 0x80};
    ASSERT_EQ(lib->LBL_DrawBinGraphics(5, 6, 1, 12, bitmap), 0);
    ASSERT_EQ(lib->LBL_PrintLabel(1, 1), 0);
    lib->ClosePort();
    std::string out;
    ASSERT_EQ(RunTool({"inspect", (dir.path() / "PBuffi.txt").string()}, out), 0);
    // The command's 10 characters and its 12 bytes put W at 22, so a wrong split would move that
    // offset. The picture's size comes from the graphic alone: 5 + 8 = 13 by 6 + 12 = 18.
    EXPECT_EQ(out,
              "0 GW 5,6,1,12 [payload 12 bytes]\n"
              "22 W 1,1\n"
              "  label 1: 1 elements, 1 copies, 13 x 18 dots\n");
}

}  // namespace
}  // namespace tavlen::test
