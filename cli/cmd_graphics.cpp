// tavlen qr, tavlen text, tavlen bmp2pcx and tavlen image: the host
// graphics of the library as PNG previews. The graphic is made by the library's own call
// against a capture file in a directory of the tool's own, and read back
// from that file with the stream reader: the preview shows exactly the dots
// a printer receives. --send then makes the same call on a real port.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#if defined(__linux__)
#  include <sys/mman.h>
#  include <unistd.h>
#endif

#include "capture.h"
#include "commands.h"
#include "ports.h"
#include "vprint/bitmap.h"
#include "vprint/pcx.h"
#include "vprint/png_writer.h"
#include "tool.h"

namespace tavlen::cli {

namespace {

namespace fs = std::filesystem;

// The stream that `calls` writes to a capture file of its own, and the
// graphics in it. Reports a failure itself and returns its exit code.
int Capture(const std::function<int()>& calls, Captured& out, const fs::path& scratch) {
    {
        // The capture file has a relative name, so it must be opened, written and read inside this
        // block, while the scratch directory is the current one.
        InDirectory in(scratch);
        if (!in.ok()) return ReportProblem("cannot enter " + scratch.string());
        if (const std::int32_t r = OpenPort(0); r != 0) return ReportFailure("OpenPort(0)", r);
        const int r = calls();
        // Closed whether or not `calls` succeeded, and before the file is read, so that the stream
        // is complete and no port stays open after a failure.
        ClosePort();
        // `calls` has reported its own failure, so only the code is passed on. The half-written
        // stream is not read.
        if (r != 0) return r;
        if (!ReadWholeFile("PBuffi.txt", out.stream)) return ReportProblem("cannot read the capture file");
    }
    // Fills the graphics fields from out.stream. It hands back no result, so each caller tests the
    // field it needs: RunQr and RunImage binaryGraphic, RunText pcxFile.
    ReadCapturedGraphics(out);
    return 0;
}

// Writes the PNG and prints its size in dots. The margin is added on both sides of each direction:
// a picture of 84 x 84 with a margin of 16 gives 116 x 116, and the line then names both sizes.
// Callers convert their margin to dots first.
int WritePreview(const std::string& path, const vprint::BitmapView& picture, std::uint32_t margin) {
    std::string error;
    if (!vprint::WritePng(path, picture, margin, error)) return ReportProblem("cannot write " + path + ": " + error);
    std::printf("%s: %u x %u dots", path.c_str(), picture.width + 2 * margin, picture.height + 2 * margin);
    if (margin != 0) std::printf(" (%u x %u and a margin of %u)", picture.width, picture.height, margin);
    std::printf("\n");
    return 0;
}

// Capture() in a scratch directory of its own, removed afterwards.
int CaptureInScratch(const std::function<int()>& calls, Captured& out) {
    // Must outlive Capture(), which works inside the directory; `out` holds the results in memory,
    // so they remain after the directory is gone.
    ScratchDir scratch;
    if (!scratch.ok()) return ReportProblem("cannot make a temporary directory");
    return Capture(calls, out, scratch.path());
}

#if defined(__linux__)
// Capture() with the capture file in memory: a memfd that LBL_OpenFile
// opens through /proc, so that nothing is made on disk, the calls need no
// directory, and TAVLEN_CAPTURE_FILE is neither read nor changed. -1 when
// this system cannot (no memfd or no /proc): the caller then captures in a
// scratch directory.
int CaptureInMemory(const std::function<int()>& calls, Captured& out) {
    // The close-on-exec flag keeps the descriptor out of any program started while the capture
    // runs.
    const int fd = ::memfd_create("tavlen-capture", MFD_CLOEXEC);
    if (fd < 0) return -1;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // Tested before the library is asked to open the path, so a system without /proc leads to the
    // scratch directory and not to a reported failure. Both returns of -1 come before `calls`
    // runs, so the fallback does not repeat a call already made.
    if (::access(path.c_str(), R_OK | W_OK) != 0) {
        ::close(fd);
        return -1;
    }
    // Opening the /proc path gives the library a descriptor of its own on the same memory. This
    // function's `fd` keeps the contents alive after ClosePort.
    if (const std::int32_t opened = LBL_OpenFile(PathText(path).c_str()); opened != 0) {
        ::close(fd);
        return ReportFailure("LBL_OpenFile", opened);
    }
    const int r = calls();
    // The port is closed before reading, so what the library wrote is complete. A failure of
    // `calls` is returned only after `fd` is closed as well.
    ClosePort();
    char piece[65536];
    for (off_t at = 0;;) {
        // pread takes its offset from `at`, not from the descriptor's position, and a short read
        // just moves `at` less far. A stream of 100000 bytes comes as 65536 and at most 34464,
        // then 0 ends the loop.
        const ssize_t n = ::pread(fd, piece, sizeof piece, at);
        if (n < 0) {
            ::close(fd);
            return ReportProblem("cannot read the capture file");
        }
        if (n == 0) break;
        // Appends, so `out` must come in with an empty stream; RunQr passes a fresh Captured.
        out.stream.append(piece, static_cast<std::size_t>(n));
        at += n;
    }
    ::close(fd);
    if (r != 0) return r;
    ReadCapturedGraphics(out);
    return 0;
}
#endif

// Runs `calls` with the port `portText` open (already checked by --port).
int OnPort(const std::string& portText, const std::function<int()>& calls) {
    std::string why;
    // Dereferenced without a test because the text has been parsed once already; `why` is there
    // only for the signature.
    const Port port = *ParsePort(portText, why);
    // The port belongs to this object for the length of the function, so `calls` runs while it
    // exists. When it could not open, result() is the exit code and `calls` is not run.
    Connection connection(port);
    if (connection.result() != 0) return connection.result();
    return calls();
}

// ---- qr --------------------------------------------------------------------

struct QrOptions {
    std::string text;
    std::string level = "M";
    // Version 0 and mask 8 are not real QR values: they leave the choice to the encoder. `size` is
    // dots per module.
    int version = 0, mask = 8, size = 4, rotate = 0;
    // RunQr multiplies this by `size`: the default of 4 modules at 4 dots is 16 dots on each side.
    // The other commands give their margin in dots.
    int margin = 4;  // modules
    std::string png;
    bool send = false;
    std::string port;
    // The position goes into the preview's call too, but the PNG shows just the graphic, wherever
    // it is placed.
    int x = 0, y = 0;
    std::string name = "QR";
};

// The library's number for an error correction level, from its letter in either case or its digit:
// "m" and "1" both give 1, "H" and "3" both give 3. Anything else, the empty string included,
// gives -1, which the check on --level turns into a usage error.
int LevelNumber(const std::string& level) {
    static const char kLevels[] = "LMQH";
    if (level.size() == 1) {
        // toupper is undefined for negative values, and a char outside ASCII may be negative,
        // hence the cast to unsigned char.
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(level[0])));
        for (int i = 0; i < 4; ++i) {
            if (kLevels[i] == c || c == '0' + i) return i;
        }
    }
    return -1;
}

// Makes the symbol up to twice with the same `draw`: once into a capture for the PNG, once on the
// port for --send. Preview and print therefore share their arguments. A failure in the preview
// returns before anything is sent.
int RunQr(const QrOptions& o) {
    // These strings must live as long as `call`, which holds them by reference and passes their
    // c_str() to the library.
    const Text16 name = ToText16(o.name);
    const Text16 data = ToText16(o.text);
    const int level = LevelNumber(o.level);
    const auto call = [&](std::int32_t x, std::int32_t y) {
        return LBL_DrawBar2D_QREx(x, y, static_cast<std::uint32_t>(o.rotate), static_cast<std::uint32_t>(o.size), level,
                                  o.version, o.mask, name.c_str(), data.c_str());
    };
    // Spells the call out for the failure message. Arguments added to `call` belong here too, or
    // the message shows a call that was not made.
    const std::string callText = "LBL_DrawBar2D_QREx(" + std::to_string(o.x) + ", " + std::to_string(o.y) + ", " +
                                 std::to_string(o.rotate) + ", " + std::to_string(o.size) + ", " +
                                 std::to_string(level) + ", " + std::to_string(o.version) + ", " +
                                 std::to_string(o.mask) + ", \"" + o.name + "\", ...)";
    const auto draw = [&] {
        const std::int32_t c = call(o.x, o.y);
        return c == 0 ? 0 : ReportFailure(callText, c);
    };
    if (!o.png.empty()) {
        Captured captured;
        // -1 means not captured yet. Where the memory capture is not compiled in, or cannot be
        // used, the value is still -1 and the scratch directory takes over.
        int r = -1;
#if defined(__linux__)
        r = CaptureInMemory(draw, captured);
#endif
        if (r == -1) r = CaptureInScratch(draw, captured);
        if (r != 0) return r;
        // The call can succeed and still leave no graphic of this kind in the stream, so the
        // optional is tested before it is used.
        if (!captured.binaryGraphic) return ReportProblem("the library sent no binary graphic");
        vprint::BitmapView symbol = captured.binaryGraphic->View();
        // A QR symbol is square: its width is its height (the rest of the
        // last byte of each row is padding).
        if (symbol.height > symbol.width) return ReportProblem("the binary graphic is not a QR symbol");
        // Only the view is narrowed; its rows stay whole bytes apart. A version 1 symbol has 21
        // modules, at 4 dots 84: its rows take 11 bytes, or 88 dots, and the last 4 are dropped.
        // The test above ensures that this never widens the view past the row.
        symbol.width = symbol.height;
        if (const int w = WritePreview(o.png, symbol, static_cast<std::uint32_t>(o.margin * o.size)); w != 0) return w;
    }
    return o.send ? OnPort(o.port, draw) : 0;
}

// ---- text ------------------------------------------------------------------

struct TextOptions {
    std::string text;
    std::string font = "DejaVu Sans";
    // Orientation counts from 1, where 1 is upright, unlike the `rotate` fields of the other
    // commands, which start at 0.
    int height = 40, width = 0, weight = 400, orientation = 1;
    bool italic = false, underline = false, strikeOut = false;
    int margin = 4;  // dots
    std::string png;
    bool send = false;
    std::string port;
    int x = 0, y = 0;
    std::string name = "TEXT";
};

// Follows the same plan as RunQr, with one `draw` for preview and port, but the graphic arrives as
// a PCX file within the stream and has to be decoded before it can become a PNG.
int RunText(const TextOptions& o) {
    const Text16 face = ToText16(o.font);
    const Text16 name = ToText16(o.name);
    const Text16 text = ToText16(o.text);
    const auto call = [&] {
        return LBL_DrawTextTrueTypeW(o.x, o.y, o.height, o.width, face.c_str(), o.orientation, o.weight,
                                     o.italic ? 1 : 0, o.underline ? 1 : 0, o.strikeOut ? 1 : 0, name.c_str(),
                                     text.c_str());
    };
    const std::string callText = "LBL_DrawTextTrueTypeW(" + std::to_string(o.x) + ", " + std::to_string(o.y) + ", " +
                                 std::to_string(o.height) + ", " + std::to_string(o.width) + ", \"" + o.font + "\", " +
                                 std::to_string(o.orientation) + ", ...)";
    const auto draw = [&] {
        const std::int32_t c = call();
        return c == 0 ? 0 : ReportFailure(callText, c);
    };
    if (!o.png.empty()) {
        Captured captured;
        // This command captures in a scratch directory on every system; the memory capture is used
        // by RunQr alone.
        if (const int r = CaptureInScratch(draw, captured); r != 0) return r;
        // An empty or damaged PCX is caught here through `ok`, so no separate test for a missing
        // graphic is needed.
        const vprint::PcxResult pcx = vprint::DecodePcx(captured.pcxFile);
        if (!pcx.ok) return ReportProblem("the library's PCX graphic does not read back: " + pcx.error);
        if (const int w = WritePreview(o.png, pcx.picture.View(), static_cast<std::uint32_t>(o.margin)); w != 0)
            return w;
    }
    return o.send ? OnPort(o.port, draw) : 0;
}

// ---- bmp2pcx ---------------------------------------------------------------

struct BmpOptions {
    // `in` and `out` are required by the command line; an empty `png` means that no picture is
    // asked for.
    std::string in, out, png;
    int rotate = 0;
    int margin = 4;
};

// Copies the user's BMP to `copy` through the library: LBL_SendFile to a
// capture file in the scratch directory. So the file is taken as `send` and
// `image` take theirs: a directory, FIFO or device (/dev/zero) is refused at
// once, without blocking or reading it, and the copy is exactly the size the
// file had when it was opened, never held in memory whole.
int CopyIn(const std::string& in, const fs::path& scratch, const fs::path& copy) {
    // Made absolute before the working directory changes below; a relative name would otherwise be
    // looked up in the scratch directory.
    const Text16 path = PathText(fs::absolute(fs::u8path(in)));
    {
        InDirectory there(scratch);
        if (!there.ok()) return ReportProblem("cannot enter " + scratch.string());
        if (const std::int32_t r = OpenPort(0); r != 0) return ReportFailure("OpenPort(0)", r);
        const std::int32_t r = LBL_SendFile(path.c_str());
        // Closed before the rename, so that the copy is complete and no longer open under its old
        // name.
        ClosePort();
        if (r != 0) return ReportFailure("LBL_SendFile(\"" + in + "\")", r);
    }
    std::error_code ec;
    // Both names lie in the same directory, so the file is moved without being copied. It also
    // frees the name PBuffi.txt for the capture that RunBmp2Pcx makes next in that directory.
    fs::rename(scratch / "PBuffi.txt", copy, ec);
    return ec ? ReportProblem("cannot write " + copy.string()) : 0;
}

// Runs in two captures in one scratch directory: CopyIn brings the BMP in, then the download call
// converts it. The captured stream is not used. The result is the PCX file that the library leaves
// beside the copy, written to `out` and, on request, decoded for the PNG.
int RunBmp2Pcx(const BmpOptions& o) {
    ScratchDir scratch;
    if (!scratch.ok()) return ReportProblem("cannot make a temporary directory");
    // The library writes "<path>.pcx" beside the BMP: the BMP goes into the
    // scratch directory, so nothing appears beside the user's file.
    const fs::path copy = scratch.path() / "picture.bmp";
    // Must come first: the download below reads the copy, not the user's file.
    if (const int r = CopyIn(o.in, scratch.path(), copy); r != 0) return r;
    const Text16 copyPath = PathText(copy);
    const Text16 name = ToText16("BMP");
    Captured captured;
    const int r = Capture(
        [&] {
            const std::int32_t c =
                LBL_BmpGraphicsDownload(name.c_str(), copyPath.c_str(), static_cast<std::uint32_t>(o.rotate));
            // The message names the user's file, since the scratch path passed to the library
            // would mean nothing to the reader.
            return c == 0
                       ? 0
                       : ReportFailure(
                             "LBL_BmpGraphicsDownload(\"BMP\", \"" + o.in + "\", " + std::to_string(o.rotate) + ")", c);
        },
        captured, scratch.path());
    if (r != 0) return r;
    std::string pcxFile;
    // The library appends to the whole file name, so picture.bmp becomes picture.bmp.pcx.
    if (!ReadWholeFile(scratch.path() / "picture.bmp.pcx", pcxFile)) return ReportProblem("no converted file");
    if (!WriteWholeFile(fs::u8path(o.out), pcxFile)) return ReportProblem("cannot write " + o.out);
    std::printf("%s: %zu bytes\n", o.out.c_str(), pcxFile.size());
    if (!o.png.empty()) {
        // Decodes the bytes just written, so the preview also shows that the output reads back.
        // `out` stays in place if this fails.
        const vprint::PcxResult pcx = vprint::DecodePcx(pcxFile);
        if (!pcx.ok) return ReportProblem("the converted file does not read back: " + pcx.error);
        return WritePreview(o.png, pcx.picture.View(), static_cast<std::uint32_t>(o.margin));
    }
    return 0;
}

// ---- image -----------------------------------------------------------------

struct ImageOptions {
    std::string in;
    // A width or height of 0 is derived from the other side, or from the picture when both are 0.
    int width = 0, height = 0, rotate = 0;
    std::string mode = "floyd-steinberg";
    int margin = 4;  // dots
    std::string png;
    bool send = false;
    std::string port;
    int x = 0, y = 0;
    std::string name = "IMAGE";
};

int RunImage(const ImageOptions& o) {
    const Text16 name = ToText16(o.name);
    // The capture runs in a directory of its own: the path is made absolute first.
    const Text16 path = PathText(fs::absolute(fs::u8path(o.in)));
    // An invalid mode was refused by the check on --mode. The default does not pass through that
    // check, so a new default must itself be a name that ImageMode knows.
    const int mode = *ImageMode(o.mode);
    const std::string callText = "LBL_ImageDownload(\"" + o.name + "\", \"" + o.in + "\", " + std::to_string(o.width) +
                                 ", " + std::to_string(o.height) + ", " + std::to_string(o.rotate) + ", " +
                                 std::to_string(mode) + ")";
    // Stores the picture under `name` without placing it, which is enough for a preview.
    const auto store = [&] {
        const std::int32_t c = LBL_ImageDownload(name.c_str(), path.c_str(), o.width, o.height, o.rotate, mode);
        return c == 0 ? 0 : ReportFailure(callText, c);
    };
    if (!o.png.empty()) {
        Captured captured;
        if (const int r = CaptureInScratch(store, captured); r != 0) return r;
        if (!captured.binaryGraphic) return ReportProblem("the library sent no binary graphic");
        // The bitmap as the printer receives it: rows of whole bytes, so up
        // to 7 white dots may follow the picture on the right.
        if (const int w = WritePreview(o.png, captured.binaryGraphic->View(), static_cast<std::uint32_t>(o.margin));
            w != 0) {
            return w;
        }
    }
    // The preview, if any, is finished by now; without --send no port is opened.
    if (!o.send) return 0;
    return OnPort(o.port, [&] {
        if (const int r = store(); r != 0) return r;
        // Placing is a separate step here, unlike in RunQr and RunText, whose single call takes
        // the position. It must follow the store on the same connection and use the same name.
        if (const std::int32_t c = LBL_RecallBinGraphics(o.x, o.y, name.c_str()); c != 0) {
            return ReportFailure(
                "LBL_RecallBinGraphics(" + std::to_string(o.x) + ", " + std::to_string(o.y) + ", \"" + o.name + "\")",
                c);
        }
        return 0;
    });
}

// The options that qr, text and image share. CLI11 keeps references to these variables and fills
// them when the command line is parsed, so they must live beyond this call; the callers pass
// fields of their shared options object.
void AddSendOptions(CLI::App& sub, bool& send, std::string& port, int& x, int& y, std::string& name) {
    sub.add_flag("--send", send, "Also send the graphic to the printer, placed at --x, --y");
    AddPortOption(sub, port);
    sub.add_option("--x", x, "Where the graphic goes on the label")->capture_default_str();
    sub.add_option("--y", y, "Where the graphic goes on the label")->capture_default_str();
    sub.add_option("--name", name, "The graphic's name in the printer (1 to 16 bytes)")->capture_default_str();
}

// What runs a previewing command: --png, --send or both must be given.
template <typename Options>
Run PreviewOrSend(CLI::App* sub, std::shared_ptr<Options> o, int (*run)(const Options&)) {
    return [sub, o, run] {
        // Tested when the command runs and not while parsing, because either option alone is
        // enough and CLI11's required() speaks for a single option.
        if (o->png.empty() && !o->send) {
            std::fprintf(stderr, "%s: give --png OUT.png, --send, or both\n%s", sub->get_name().c_str(),
                         sub->help().c_str());
            return kExitUsage;
        }
        return run(*o);
    };
}

}  // namespace

Run AddQrCommand(CLI::App& app) {
    auto* sub = app.add_subcommand("qr", "Encode a QR symbol on the host as LBL_DrawBar2D_QREx does; PNG preview");
    // Shared, because this function returns before the command line is parsed: the options below
    // write into the object through references, and the returned function keeps it alive and reads
    // it.
    auto o = std::make_shared<QrOptions>();
    sub->add_option("text", o->text, "The data to encode")->required();
    // A CLI11 check returns an empty string to accept a value and the error text to refuse it.
    // RunQr can then pass on LevelNumber's result without testing for -1.
    sub->add_option("--level", o->level, "Error correction: L, M, Q or H (or 0 to 3)")
        ->capture_default_str()
        ->check([](const std::string& s) { return LevelNumber(s) >= 0 ? std::string() : "L, M, Q or H"; });
    sub->add_option("--version", o->version, "1 to 40, or 0 for the smallest that holds the data")
        ->capture_default_str()
        ->check(CLI::Range(0, 40));
    sub->add_option("--mask", o->mask, "0 to 7, or 8 for the best")->capture_default_str()->check(CLI::Range(0, 8));
    // At least 1: RunQr also multiplies the margin by this value.
    sub->add_option("--size", o->size, "Dots per module")->capture_default_str()->check(CLI::Range(1, 99));
    sub->add_option("--rotate", o->rotate, "Quarter turns clockwise")->capture_default_str()->check(CLI::Range(0, 3));
    sub->add_option("--margin", o->margin, "White margin of the PNG in modules (0: the bare graphic)")
        ->capture_default_str()
        ->check(CLI::Range(0, 1000));
    sub->add_option("--png", o->png, "Write the symbol as a PNG, one pixel per dot")->type_name("OUT.png");
    AddSendOptions(*sub, o->send, o->port, o->x, o->y, o->name);
    return PreviewOrSend(sub, o, RunQr);
}

Run AddTextCommand(CLI::App& app) {
    auto* sub =
        app.add_subcommand("text", "Render TrueType text on the host as LBL_DrawTextTrueTypeW does; PNG preview");
    auto o = std::make_shared<TextOptions>();
    sub->add_option("text", o->text, "The text")->required();
    sub->add_option("--font", o->font, "The font's face name")->capture_default_str();
    sub->add_option("--height", o->height, "Font height in dots (negative: the character height)")
        ->capture_default_str();
    sub->add_option("--width", o->width, "Character width in dots (0: the face's proportions)")->capture_default_str();
    sub->add_option("--weight", o->weight, "100 to 900 (400 normal, 700 bold)")->capture_default_str();
    // The range is 1 to 8 because 5 to 8 repeat the four turns with another point of placement.
    sub->add_option("--orientation", o->orientation,
                    "1 none, 2 a quarter turn clockwise, 3 half a turn, 4 a quarter turn counter-clockwise; 5 to 8 "
                    "the same, placed by the centre")
        ->capture_default_str()
        ->check(CLI::Range(1, 8));
    sub->add_flag("--italic", o->italic, "Italic");
    sub->add_flag("--underline", o->underline, "Underlined");
    sub->add_flag("--strikeout", o->strikeOut, "Struck out");
    sub->add_option("--margin", o->margin, "White margin of the PNG in dots")
        ->capture_default_str()
        ->check(CLI::Range(0, 10000));
    sub->add_option("--png", o->png, "Write the graphic as a PNG, one pixel per dot")->type_name("OUT.png");
    AddSendOptions(*sub, o->send, o->port, o->x, o->y, o->name);
    return PreviewOrSend(sub, o, RunText);
}

Run AddBmp2PcxCommand(CLI::App& app) {
    auto* sub = app.add_subcommand("bmp2pcx", "Convert a BMP file to the PCX file the library stores in the printer");
    auto o = std::make_shared<BmpOptions>();
    sub->add_option("in", o->in, "The BMP file (1 or 24 bits per pixel, uncompressed)")
        ->required()
        ->type_name("IN.bmp");
    sub->add_option("out", o->out, "The PCX file to write")->required()->type_name("OUT.pcx");
    sub->add_option("--rotate", o->rotate,
                    "1 a quarter turn clockwise, 2 half a turn, 3 a quarter turn counter-clockwise, 0 none")
        ->capture_default_str()
        ->check(CLI::Range(0, 3));
    sub->add_option("--png", o->png, "Also write the converted picture as a PNG")->type_name("OUT.png");
    sub->add_option("--margin", o->margin, "White margin of the PNG in dots")
        ->capture_default_str()
        ->check(CLI::Range(0, 10000));
    // Returned directly and not through PreviewOrSend: the PCX file is always written, so --png is
    // an extra here and there is nothing to send.
    return [o] { return RunBmp2Pcx(*o); };
}

Run AddImageCommand(CLI::App& app) {
    auto* sub = app.add_subcommand(
        "image", "Scale and dither a picture file (PNG, JPEG, GIF, TIFF, BMP) as LBL_ImageDownload does; PNG preview");
    auto o = std::make_shared<ImageOptions>();
    sub->add_option("file", o->in, "The picture file")->required()->type_name("FILE");
    // 0 is let through on purpose, as the request to derive this side.
    sub->add_option("--width", o->width, "Width on the label in dots (0: from the height or the picture)")
        ->capture_default_str()
        ->check(CLI::Range(0, 65535));
    sub->add_option("--height", o->height, "Height on the label in dots (0: from the width or the picture)")
        ->capture_default_str()
        ->check(CLI::Range(0, 65535));
    sub->add_option("--rotate", o->rotate, "Quarter turns clockwise")->capture_default_str()->check(CLI::Range(0, 3));
    // The check and RunImage use the same ImageMode, so a mode accepted here has a number there.
    sub->add_option("--mode", o->mode,
                    "floyd-steinberg, atkinson, ordered, otsu (an automatic threshold), or a threshold 1 to 255")
        ->capture_default_str()
        ->check([](const std::string& m) {
            return ImageMode(m) ? std::string() : "floyd-steinberg, atkinson, ordered, otsu or 1 to 255";
        });
    sub->add_option("--margin", o->margin, "White margin of the PNG in dots")
        ->capture_default_str()
        ->check(CLI::Range(0, 10000));
    sub->add_option("--png", o->png, "Write the graphic as a PNG, one pixel per dot")->type_name("OUT.png");
    AddSendOptions(*sub, o->send, o->port, o->x, o->y, o->name);
    return PreviewOrSend(sub, o, RunImage);
}

}  // namespace tavlen::cli
