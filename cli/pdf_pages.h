// PDF pages for `tavlen print`, rendered with poppler-cpp in the tool's PDF
// module (pdf_module.h), which the tool loads with the first PDF file it
// reads. Poppler is GPL: only that module links it (the library does not),
// and a build without it (the Windows build, or TAVLEN_PDF=OFF) reads no PDF
// files and says so.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tavlen::cli {

// Whether this build of the tool reads PDF files.
bool PdfSupported();

// Whether the regular file at `path` is a PDF file: "%PDF-" within its
// first 1024 bytes, where PDF readers look for it.
bool LooksLikePdf(const std::filesystem::path& path);

// A page rendered in 8-bit grey, rows from the top, `stride` bytes a row.
struct GreyPicture {
    std::vector<std::uint8_t> pixels;
    int width = 0, height = 0, stride = 0;
};

class PdfDocument {
public:
    // The document at `path`; null with the reason in `why` when it cannot
    // be read (damaged, locked with a password, or this build reads no PDF).
    static std::unique_ptr<PdfDocument> Open(const std::filesystem::path& path, std::string& why);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    int pages() const;
    // The size in points (1/72 in) of page `index` (from 0) as it is shown:
    // its crop box, with the page's own turn applied. False when the page
    // cannot be read.
    bool PageSize(int index, double& width, double& height) const;
    // Renders page `index` at `dotsPerPoint`, turned `quarterTurns`
    // clockwise, and keeps the part of `width` x `height` dots from `x`, `y`
    // (in the turned page). Without smoothing: text and bars come out as
    // black and white dots with sharp edges, which a threshold keeps as they
    // are, so barcodes scan. False with the reason in `why`.
    bool Render(int index, double dotsPerPoint, int quarterTurns, int x, int y, int width, int height, GreyPicture& out,
                std::string& why) const;

private:
    PdfDocument();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavlen::cli
