// tavlen print: picture files and PDF pages printed in one step, one label
// each, on one connection: the label set up, each picture scaled to the
// label (turned to its orientation), placed in its middle and printed.
//
// Pictures (PNG, JPEG, GIF, TIFF, BMP) go through the library's picture
// calls. PDF pages are rendered with poppler at the printer's resolution,
// without smoothing, and go out through the calls for pictures in memory.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture.h"
#include "commands.h"
#include "pdf_pages.h"
#include "ports.h"
#include "tool.h"

namespace tavlen::cli {

namespace {

namespace fs = std::filesystem;

// kFit shows the whole picture and may leave white edges, kFill covers the label and may cut the
// picture, kActual keeps its own size and may do either.
enum class Scaling { kFit, kFill, kActual };

struct PrintOptions {
    std::vector<std::string> files;
    std::string port;
    std::string size = "4x6in";
    int dpi = 203;
    // The command line lets at most one of these through; RunPrint turns the pair into a Scaling.
    bool fill = false, actual = false;  // neither: fit
    std::string rotate = "auto";
    std::string mode;  // empty: floyd-steinberg for pictures, a threshold of 128 for PDF pages
    int copies = 1;
    std::string pages;
    std::string gap = "3mm";
    bool quiet = false;
};

// ---- Lengths, sizes and pages on the command line ----------------------------

// A decimal number ("4", "101.6"), nothing else.
std::optional<double> Decimal(std::string_view s) {
    // The length limit bounds the value below 10^12, so the product with the resolution in Dots()
    // still fits 64 bits.
    if (s.empty() || s.size() > 12) return std::nullopt;
    // `scale` is 0 before the point, then the weight of the last digit read. "101.6" builds 101,
    // the point sets 1, and the 6 adds 6 x 0.1. A second point finds `scale` above 0 and is
    // refused as a stray character.
    double value = 0, scale = 0;
    for (const char c : s) {
        if (c == '.' && scale == 0) {
            scale = 1;
        } else if (c >= '0' && c <= '9') {
            if (scale != 0) {
                scale /= 10;
                value += (c - '0') * scale;
            } else {
                value = value * 10 + (c - '0');
            }
        } else {
            return std::nullopt;
        }
    }
    // A point with digits on one side only is accepted: ".5" is 0.5 and "4." is 4. A lone point
    // has no digits and is refused.
    return s != "." ? std::optional<double>(value) : std::nullopt;
}

// Inches from "N in" or "N mm" (the unit written right after the number).
std::optional<double> Inches(std::string_view s) {
    // One digit and a unit of two letters is the shortest length, and the test also keeps the
    // substr calls below within the text.
    if (s.size() < 3) return std::nullopt;
    const std::string_view unit = s.substr(s.size() - 2);
    const std::optional<double> n = Decimal(s.substr(0, s.size() - 2));
    if (!n) return std::nullopt;
    if (unit == "in") return *n;
    if (unit == "mm") return *n / 25.4;
    return std::nullopt;
}

// "WxHin" or "WxHmm": the label's width and height in inches.
std::optional<std::pair<double, double>> LabelInches(std::string_view s) {
    const std::size_t x = s.find('x');
    // At least three characters must follow the x, as in "6in"; this also makes sure that the last
    // two are not part of the width.
    if (x == std::string_view::npos || s.size() < x + 4) return std::nullopt;
    const std::string_view unit = s.substr(s.size() - 2);
    // The unit is written once, after the height, so it is added to the width for parsing: "4x6in"
    // is read as "4in" and "6in".
    const std::optional<double> w = Inches(std::string(s.substr(0, x)) + std::string(unit));
    const std::optional<double> h = Inches(s.substr(x + 1));
    if (!w || !h) return std::nullopt;
    return std::make_pair(*w, *h);
}

// Rounded to the nearest dot, not cut: 3 mm at 203 dpi is 23.98 and becomes 24 dots. A label of 4
// x 6 inches is 812 x 1218.
std::int64_t Dots(double inches, int dpi) { return std::llround(inches * dpi); }

// Pages from 1: "N", "N-M", "N-" (to the last), joined by commas.
struct PageRange {
    int first = 1, last = 0;  // last 0: to the document's last page
};

std::optional<std::vector<PageRange>> ParsePages(std::string_view s) {
    // Ranges stay in the order written and are not merged, so "3,1,1" prints page 3 and then page
    // 1 twice.
    std::vector<PageRange> ranges;
    while (!s.empty()) {
        const std::size_t comma = s.find(',');
        const std::string_view part = s.substr(0, comma);
        s = comma == std::string_view::npos ? std::string_view() : s.substr(comma + 1);
        // A comma with nothing after it would otherwise end the loop unnoticed. An empty part
        // elsewhere, as in "1,,3", fails as a number below.
        if (comma != std::string_view::npos && s.empty()) return std::nullopt;
        const std::size_t dash = part.find('-');
        const auto number = [](std::string_view n) -> int {
            // Returns 0 for anything that is not a plain number. No page has that number, so the
            // tests on first and last refuse it. Six digits at most keep stoi from overflowing.
            if (n.empty() || n.size() > 6 || n.find_first_not_of("0123456789") != std::string_view::npos) return 0;
            return std::stoi(std::string(n));
        };
        PageRange r;
        r.first = number(part.substr(0, dash));
        if (r.first < 1) return std::nullopt;
        if (dash == std::string_view::npos) {
            // No dash means a single page: "1,3-5,7-" gives 1 to 1, 3 to 5, and 7 with `last` left
            // at 0 for an open end.
            r.last = r.first;
        } else if (dash + 1 < part.size()) {
            r.last = number(part.substr(dash + 1));
            if (r.last < r.first) return std::nullopt;
        }
        ranges.push_back(r);
    }
    if (ranges.empty()) return std::nullopt;
    return ranges;
}

// ---- Where a picture goes on the label ---------------------------------------

struct Placement {
    int turns = 0;                       // quarter turns clockwise
    std::int64_t width = 0, height = 0;  // the picture on the label, after the turn, in dots
    std::int64_t x = 0, y = 0;           // its top left corner (negative: cut off there)

    // True when no dot of the picture falls off the label; touching the edge counts as inside.
    // DrawPicture picks its way of drawing by this, and RunPrint its "cut to the label" note.
    bool Inside(std::int64_t labelWidth, std::int64_t labelHeight) const {
        return x >= 0 && y >= 0 && x + width <= labelWidth && y + height <= labelHeight;
    }
};

// The part of a placed picture that falls on the label: from `left`, `top`
// of the picture, `width` x `height` dots, at `x`, `y` on the label.
struct Shown {
    std::int64_t left, top, width, height, x, y;
};

// Intersects the picture with the label. With a label 1218 dots high and a picture 1624 high at y
// = -203, y becomes 0, `top` 203 and `height` min(1218, 1421) - 0 = 1218. The two must overlap for
// the sizes to be positive, which centring in Place() ensures.
Shown ShownPart(const Placement& p, std::int64_t labelWidth, std::int64_t labelHeight) {
    Shown s{};
    s.x = std::max<std::int64_t>(0, p.x);
    s.y = std::max<std::int64_t>(0, p.y);
    s.left = s.x - p.x;
    s.top = s.y - p.y;
    s.width = std::min(labelWidth, p.x + p.width) - s.x;
    s.height = std::min(labelHeight, p.y + p.height) - s.y;
    return s;
}

// The picture of `width` x `height` units (pixels, or points for PDF pages)
// on the label: turned (`turns`, or with -1 a quarter turn when the
// picture's orientation is not the label's), scaled to fit inside it, to
// cover it, or at `actualDots` dots a unit, and centred.
Placement Place(double width, double height, double actualDots, Scaling scaling, int turns, std::int64_t labelWidth,
                std::int64_t labelHeight) {
    Placement p;
    if (turns < 0) {
        const bool pictureWide = width > height, labelWide = labelWidth > labelHeight;
        // A square has no orientation, so neither a square picture nor a square label causes an
        // automatic turn.
        const bool square = width == height || labelWidth == labelHeight;
        turns = !square && pictureWide != labelWide ? 1 : 0;
    }
    p.turns = turns;
    // From here on the sizes are those after the turn, matching how the label sees the picture;
    // only odd turns swap the sides.
    if (turns % 2 == 1) std::swap(width, height);
    const double across = static_cast<double>(labelWidth) / width, down = static_cast<double>(labelHeight) / height;
    // A picture of 1000 x 500 on a label of 812 x 1218 is turned to 500 x 1000, so across is 1.624
    // and down 1.218. Fit takes the smaller and gives 609 x 1218; fill takes the larger and gives
    // 812 x 1624.
    const double scale = scaling == Scaling::kFit    ? std::min(across, down)
                         : scaling == Scaling::kFill ? std::max(across, down)
                                                     : actualDots;
    // A very thin picture would round to nothing: 1 x 5000 fitted to 1218 dots is 0.24 dots wide.
    // One dot is the least.
    p.width = std::max<std::int64_t>(1, std::llround(width * scale));
    p.height = std::max<std::int64_t>(1, std::llround(height * scale));
    // Negative when the picture is larger than the label, which ShownPart turns into the dots to
    // skip. An odd remainder is halved towards zero: (812 - 609) / 2 is 101.
    p.x = (labelWidth - p.width) / 2;
    p.y = (labelHeight - p.height) / 2;
    return p;
}

// ---- The labels -------------------------------------------------------------

struct Job {
    std::string file;
    // Not owned: the document belongs to the vector in RunPrint, which must live as long as the
    // jobs.
    const PdfDocument* pdf = nullptr;  // null: a picture
    int page = 0;                      // from 0
    // Read before any turn or scaling. Place() needs only the ratio for fit and fill; for the
    // actual size it also gets the dots per unit.
    double width = 0, height = 0;      // pixels, or points
};

// The name used in messages and in the list of labels, with the page counted from 1 as the user
// counts it.
std::string Describe(const Job& job) {
    return job.pdf != nullptr ? job.file + " page " + std::to_string(job.page + 1) : job.file;
}

// -1 asks Place() to decide; otherwise the degrees become quarter turns, so "270" gives 3. stoi
// needs no guard because --rotate accepts just five values.
int TurnsOf(const std::string& rotate) {
    if (rotate == "auto") return -1;
    return std::stoi(rotate) / 90;
}

// The bitmap the library makes of the picture, cut to what the label shows,
// and sent with LBL_DrawBinGraphics: for a picture larger than the label
// (--fill, --actual).
int DrawCut(const Job& job, const Placement& p, int mode, std::int64_t labelWidth, std::int64_t labelHeight,
            const fs::path& scratch) {
    const Text16 path = PathText(fs::absolute(fs::u8path(job.file)));
    const Text16 name = ToText16("PRINT");
    const auto w = static_cast<std::int32_t>(p.width), h = static_cast<std::int32_t>(p.height);
    Captured captured;
    // The printer's connection is already open while this runs, so the picture is stored in a
    // capture file instead and only the cut part goes out afterwards.
    const int r = CaptureOnOwnContext(
        scratch / "picture.prn",
        [&] {
            const std::int32_t c = LBL_ImageDownload(name.c_str(), path.c_str(), w, h, p.turns, mode);
            return c == 0 ? 0
                          : ReportFailure("LBL_ImageDownload(\"PRINT\", \"" + job.file + "\", " + std::to_string(w) +
                                              ", " + std::to_string(h) + ", " + std::to_string(p.turns) + ", " +
                                              std::to_string(mode) + ")",
                                          c);
        },
        captured);
    if (r != 0) return r;
    if (!captured.binaryGraphic) return ReportProblem("the library sent no binary graphic for " + job.file);
    const vprint::BitmapView full = captured.binaryGraphic->View();
    // The part of the picture that falls on the label, in rows of whole
    // bytes from its left edge.
    const Shown shown = ShownPart(p, labelWidth, labelHeight);
    // Guards the row copies below, which would read past the bitmap if it were smaller than
    // planned. The 64-bit factor keeps the product of row bytes and 8 from wrapping.
    if (full.height < shown.top + shown.height || full.rowBytes * std::int64_t{8} < shown.left + shown.width) {
        return ReportProblem("the library's binary graphic of " + job.file + " is not the size asked for");
    }
    // Rounded up to whole bytes: 812 dots need 102 bytes, which is 816 dots, and the last 4 stay
    // zero.
    const std::size_t rowBytes = static_cast<std::size_t>((shown.width + 7) / 8);
    std::vector<std::uint8_t> cut(rowBytes * static_cast<std::size_t>(shown.height), 0);
    for (std::int64_t y = 0; y < shown.height; ++y) {
        // The picture's first visible dot may lie in the middle of a byte, so the row is moved by
        // dots and not by bytes. OrDots adds to what is there, which is why the buffer starts as
        // zeros.
        OrDots(cut.data() + static_cast<std::size_t>(y) * rowBytes, 0,
               full.Row(static_cast<std::uint32_t>(shown.top + y)), static_cast<std::size_t>(shown.left),
               static_cast<std::size_t>(shown.width));
    }
    const auto x = static_cast<std::int32_t>(shown.x), y = static_cast<std::int32_t>(shown.y);
    const std::int32_t c = LBL_DrawBinGraphics(x, y, static_cast<std::int32_t>(rowBytes),
                                               static_cast<std::int32_t>(shown.height), cut.data());
    return c == 0 ? 0
                  : ReportFailure("LBL_DrawBinGraphics(" + std::to_string(x) + ", " + std::to_string(y) +
                                      ", ...) for " + job.file,
                                  c);
}

// A picture wholly on the label goes to the library in one call that scales, turns and places it.
// One that sticks out takes the longer way through DrawCut.
int DrawPicture(const Job& job, const Placement& p, int mode, std::int64_t labelWidth, std::int64_t labelHeight,
                const fs::path& scratch) {
    if (!p.Inside(labelWidth, labelHeight)) return DrawCut(job, p, mode, labelWidth, labelHeight, scratch);
    const Text16 path = PathText(fs::u8path(job.file));
    const auto x = static_cast<std::int32_t>(p.x), y = static_cast<std::int32_t>(p.y);
    const auto w = static_cast<std::int32_t>(p.width), h = static_cast<std::int32_t>(p.height);
    const std::int32_t c = LBL_DrawImage(x, y, path.c_str(), w, h, p.turns, mode);
    return c == 0 ? 0
                  : ReportFailure("LBL_DrawImage(" + std::to_string(x) + ", " + std::to_string(y) + ", \"" + job.file +
                                      "\", " + std::to_string(w) + ", " + std::to_string(h) + ", " +
                                      std::to_string(p.turns) + ", " + std::to_string(mode) + ")",
                                  c);
}

// The part of the page that falls on the label, rendered at the size it
// has there: nothing is scaled again after poppler drew it.
int DrawPage(const Job& job, const Placement& p, int mode, std::int64_t labelWidth, std::int64_t labelHeight) {
    // After an odd turn the placed width came from the page's height, so the scale must be taken
    // from that side. A page of 432 x 288 points turned to 812 dots across has 812 / 288 = 2.82
    // dots a point.
    const bool turned = p.turns % 2 == 1;
    const double dotsPerPoint = static_cast<double>(p.width) / (turned ? job.height : job.width);
    const Shown shown = ShownPart(p, labelWidth, labelHeight);
    GreyPicture grey;
    std::string why;
    // Turn, scale and cut all happen in this rendering; the origin and size are in dots of the
    // turned page.
    if (!job.pdf->Render(job.page, dotsPerPoint, p.turns, static_cast<int>(shown.left), static_cast<int>(shown.top),
                         static_cast<int>(shown.width), static_cast<int>(shown.height), grey, why)) {
        return ReportProblem(Describe(job) + ": " + why);
    }
    const auto x = static_cast<std::int32_t>(shown.x), y = static_cast<std::int32_t>(shown.y);
    // Only the position and the mode are left to apply: the grey pixels already have one pixel per
    // dot.
    const std::int32_t c = LBL_DrawPixels(x, y, grey.pixels.data(), grey.width, grey.height, grey.stride,
                                          TAVLEN_PIXELS_GREY, 0, 0, 0, mode);
    return c == 0 ? 0
                  : ReportFailure("LBL_DrawPixels(" + std::to_string(x) + ", " + std::to_string(y) + ", ...) for " +
                                      Describe(job),
                                  c);
}

// Works in three stages: the options become dots and page ranges, each file becomes jobs with
// known sizes, and then the jobs are printed on one connection. The first failure ends the run;
// labels printed before it stay printed and later ones are not sent.
int RunPrint(const PrintOptions& o) {
    // Everything is read and checked before the connection opens: a file
    // that cannot be printed sends nothing.
    const auto inches = *LabelInches(o.size);
    const std::int64_t labelWidth = Dots(inches.first, o.dpi), labelHeight = Dots(inches.second, o.dpi);
    // Tested after rounding, in dots, because the same size may be possible at one resolution and
    // not at another: 110 inches are 22330 dots at 203 dpi but 66000 at 600.
    if (labelWidth < 1 || labelHeight < 1 || labelWidth > 65535 || labelHeight > 65535) {
        std::fprintf(stderr, "tavlen: print: --size %s is %lld x %lld dots at %d dpi; each side is 1 to 65535 dots\n",
                     o.size.c_str(), static_cast<long long>(labelWidth), static_cast<long long>(labelHeight), o.dpi);
        return kExitUsage;
    }
    // The limit depends on the resolution as well: at 203 dpi 30 mm is 240 dots and passes, 31 mm
    // is 248 and is refused.
    const std::int64_t gap = Dots(*Inches(o.gap), o.dpi);
    if (gap > 240) {
        std::fprintf(stderr, "tavlen: print: --gap %s is %lld dots at %d dpi; the printer takes at most 240\n",
                     o.gap.c_str(), static_cast<long long>(gap), o.dpi);
        return kExitUsage;
    }
    const Scaling scaling = o.fill ? Scaling::kFill : o.actual ? Scaling::kActual : Scaling::kFit;
    // Without --pages, one open range from page 1 stands for the whole document. A given list has
    // passed the same parser as an option check, so it can be dereferenced below.
    const std::optional<std::vector<PageRange>> pages =
        o.pages.empty() ? std::vector<PageRange>{PageRange{1, 0}} : ParsePages(o.pages);

    std::vector<std::unique_ptr<PdfDocument>> documents;
    std::vector<Job> jobs;
    for (const std::string& file : o.files) {
        const fs::path path = fs::u8path(file);
        if (LooksLikePdf(path)) {
            std::string why;
            std::unique_ptr<PdfDocument> document = PdfDocument::Open(path, why);
            if (!document) return ReportProblem(file + ": " + why);
            for (const PageRange& r : *pages) {
                const int last = r.last == 0 ? document->pages() : r.last;
                // A page asked for by number must exist in each PDF given. The error comes before
                // the connection opens, so "3-5" on a document of 4 pages prints nothing at all.
                if (last > document->pages()) {
                    return ReportProblem(file + " has " + std::to_string(document->pages()) +
                                         (document->pages() == 1 ? " page" : " pages") + "; --pages asks for page " +
                                         std::to_string(last));
                }
                for (int page = r.first; page <= last; ++page) {
                    // The page number changes here from the user's count from 1 to the document's
                    // count from 0.
                    Job job{file, document.get(), page - 1, 0, 0};
                    if (!document->PageSize(page - 1, job.width, job.height)) {
                        return ReportProblem(Describe(job) + ": the page cannot be read");
                    }
                    jobs.push_back(job);
                }
            }
            // Moving the pointer leaves the document where it is, so the jobs made above still
            // point to it.
            documents.push_back(std::move(document));
            continue;
        }
        std::int32_t width = 0, height = 0;
        const Text16 text = PathText(path);
        // Gives Place() the size in pixels, and makes a file that the library cannot measure fail
        // before the printer is touched.
        if (const std::int32_t c = LBL_GetImageSize(text.c_str(), &width, &height); c != 0) {
            return ReportFailure("LBL_GetImageSize(\"" + file + "\")", c);
        }
        jobs.push_back({file, nullptr, 0, static_cast<double>(width), static_cast<double>(height)});
    }

    // Used by DrawCut alone, but made ahead of the connection so that a failure here sends
    // nothing.
    ScratchDir scratch;
    if (!scratch.ok()) return ReportProblem("cannot make a temporary directory");
    std::string why;
    const Port port = *ParsePort(o.port, why);
    Connection connection(port);
    if (connection.result() != 0) return connection.result();
    // Sent once for the whole run, since each label has the same size, gap and origin. The
    // placements from Place() count from the label's corner, so the origin must be 0,0.
    const auto setUp = [&]() -> int {
        if (const std::int32_t c = LBL_SetLabelWidth(static_cast<std::int32_t>(labelWidth)); c != 0) {
            return ReportFailure("LBL_SetLabelWidth(" + std::to_string(labelWidth) + ")", c);
        }
        if (const std::int32_t c =
                LBL_SetLabelHeight(static_cast<std::int32_t>(labelHeight), static_cast<std::int32_t>(gap), 0, 0);
            c != 0) {
            return ReportFailure(
                "LBL_SetLabelHeight(" + std::to_string(labelHeight) + ", " + std::to_string(gap) + ", 0, 0)", c);
        }
        if (const std::int32_t c = LBL_SetCoordinateOrigin(0, 0); c != 0) {
            return ReportFailure("LBL_SetCoordinateOrigin(0, 0)", c);
        }
        return 0;
    };
    if (const int r = setUp(); r != 0) return r;
    int number = 0;
    for (const Job& job : jobs) {
        // Computed for each job, because pictures and pages may differ in size and orientation. At
        // the actual size a picture has one dot per pixel and a page dpi / 72 dots per point: 288
        // points at 203 dpi are 812 dots.
        const Placement p = Place(job.width, job.height, job.pdf != nullptr ? o.dpi / 72.0 : 1.0, scaling,
                                  TurnsOf(o.rotate), labelWidth, labelHeight);
        const int mode =
            o.mode.empty() ? (job.pdf != nullptr ? 128 : TAVLEN_IMAGE_FLOYD_STEINBERG) : *ImageMode(o.mode);
        // Comes before each drawing, so that nothing drawn for the label before shows on this one.
        if (const std::int32_t c = LBL_ClearBuffer(); c != 0) return ReportFailure("LBL_ClearBuffer()", c);
        const int r = job.pdf != nullptr ? DrawPage(job, p, mode, labelWidth, labelHeight)
                                         : DrawPicture(job, p, mode, labelWidth, labelHeight, scratch.path());
        if (r != 0) return r;
        if (const std::int32_t c = LBL_PrintLabel(1, o.copies); c != 0) {
            return ReportFailure("LBL_PrintLabel(1, " + std::to_string(o.copies) + ")", c);
        }
        // Counts labels, not copies, and only after the print call succeeded.
        ++number;
        if (!o.quiet) {
            std::printf("label %d: %s, %lld x %lld dots at %lld,%lld, turned %d", number, Describe(job).c_str(),
                        static_cast<long long>(p.width), static_cast<long long>(p.height), static_cast<long long>(p.x),
                        static_cast<long long>(p.y), p.turns * 90);
            if (!p.Inside(labelWidth, labelHeight)) std::printf(", cut to the label");
            std::printf("\n");
        }
    }
    if (!o.quiet) {
        std::printf("%d %s of %lld x %lld dots (%s at %d dpi), %d %s each, to %s\n", number,
                    number == 1 ? "label" : "labels", static_cast<long long>(labelWidth),
                    static_cast<long long>(labelHeight), o.size.c_str(), o.dpi, o.copies,
                    o.copies == 1 ? "copy" : "copies", port.text.c_str());
    }
    return 0;
}

}  // namespace

Run AddPrintCommand(CLI::App& app) {
    auto* sub = app.add_subcommand(
        "print", "Print picture files (PNG, JPEG, GIF, TIFF, BMP) and PDF pages, one label each, scaled to the label");
    // The option references and the returned function share this object, which has to outlive this
    // call because parsing happens later.
    auto o = std::make_shared<PrintOptions>();
    sub->add_option("files", o->files, "The pictures and PDF files, printed in order")->required()->type_name("FILE");
    AddPortOption(*sub, o->port);
    // RunPrint dereferences the result of LabelInches without a test and relies on this check. The
    // default is not checked, so a changed default must parse too; the same holds for --gap.
    sub->add_option("--size", o->size, "The label's width x height: 4x6in, 100x150mm, 2.25x1.25in")
        ->capture_default_str()
        ->check([](const std::string& s) { return LabelInches(s) ? std::string() : "WIDTHxHEIGHT with in or mm"; });
    sub->add_option("--dpi", o->dpi, "The printer's resolution: 203, 300 or 600 dots an inch")
        ->capture_default_str()
        ->check(CLI::IsMember({203, 300, 600}));
    // Stores nothing, since fit is what remains when the other two flags are off. It exists so
    // that the default can be written out and so that it conflicts with them.
    auto* fit = sub->add_flag_callback(
        "--fit", [] {}, "Scale the picture to fit inside the label (the default)");
    auto* fill =
        sub->add_flag("--fill", o->fill, "Scale the picture to cover the label, cutting off what is beyond it");
    auto* actual = sub->add_flag("--actual", o->actual,
                                 "No scaling: a picture's pixel a dot, a PDF page at its own size; cut to the label");
    // Together these two lines cover all three pairs, so two scalings on one command line are a
    // usage error and the order of tests in RunPrint does not matter.
    fit->excludes(fill)->excludes(actual);
    fill->excludes(actual);
    sub->add_option("--rotate", o->rotate,
                    "Clockwise turn: auto (a quarter turn when the picture's orientation is not the label's), 0, 90, "
                    "180 or 270")
        ->capture_default_str()
        ->check(CLI::IsMember({"auto", "0", "90", "180", "270"}));
    // No default is shown from the field because it is empty: the mode then depends on each file's
    // kind, decided in RunPrint.
    sub->add_option("--mode", o->mode,
                    "floyd-steinberg, atkinson, ordered, otsu or a threshold 1 to 255 (default: floyd-steinberg for "
                    "pictures, 128 for PDF pages, whose text and barcodes then stay sharp)")
        ->check([](const std::string& m) {
            return ImageMode(m) ? std::string() : "floyd-steinberg, atkinson, ordered, otsu or 1 to 255";
        });
    sub->add_option("--copies", o->copies, "Copies of each label")->capture_default_str()->check(CLI::Range(1, 65535));
    // Checks only the form of the list; whether the pages exist is known once each document is
    // open.
    sub->add_option("--pages", o->pages, "The pages of each PDF file: 1,3-5,7- (from 1; default all)")
        ->type_name("LIST")
        ->check([](const std::string& s) { return ParsePages(s) ? std::string() : "N, N-M or N- joined by commas"; });
    sub->add_option("--gap", o->gap, "The gap between labels: 3mm, 0.12in")
        ->capture_default_str()
        ->check([](const std::string& s) { return Inches(s) ? std::string() : "a length with in or mm"; });
    sub->add_flag("--quiet", o->quiet, "Print nothing but failures");
    return [o] { return RunPrint(*o); };
}

}  // namespace tavlen::cli
