// The tool's PDF module, libtavlen-pdf.so: the poppler-cpp side of
// pdf_pages.h. Poppler and the libraries it brings (FreeType, fontconfig,
// the picture codecs, NSS, ...) are loaded with the first PDF file the tool
// reads, not at every start of the tool; and a tool built without the module
// links no GPL code. The module hands over one table of operations, from the
// same build as the tool (checked by its size and the build's version).
#pragma once

#include <cstdint>
#include <string>

#include "pdf_pages.h"

namespace tavlen::cli {

struct PdfTable {
    std::uint32_t size;
    const char* build;
    // A document, or null with the reason in `why`.
    void* (*open)(const char* path, std::string& why);
    void (*close)(void* document);
    int (*pages)(void* document);
    bool (*pageSize)(void* document, int index, double& width, double& height);
    bool (*render)(void* document, int index, double dotsPerPoint, int quarterTurns, int x, int y, int width,
                   int height, GreyPicture& out, std::string& why);
};

// The one symbol the module exports: a function returning its table.
inline constexpr char kPdfEntry[] = "tavlen_pdf_table";
using PdfEntry = const PdfTable* (*)();

}  // namespace tavlen::cli
