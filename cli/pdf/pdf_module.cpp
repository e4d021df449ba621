// libtavlen-pdf.so (pdf_module.h): PDF pages read and rendered with
// poppler-cpp, for `tavlen print`.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <memory>
#include <string>
#include <utility>

#include "pdf_module.h"

namespace tavlen::cli {

namespace {

// Poppler's own messages (about damaged files) would go to standard error
// beside the tool's; the last one is kept for the tool's message instead.
std::string g_popplerSaid;
void KeepPopplerMessage(const std::string& message, void*) { g_popplerSaid = message; }

std::string WithPopplerMessage(std::string why) {
    if (!g_popplerSaid.empty()) why += " (" + g_popplerSaid + ")";
    g_popplerSaid.clear();
    return why;
}

poppler::document* Document(void* document) { return static_cast<poppler::document*>(document); }

void* Open(const char* path, std::string& why) {
    poppler::set_debug_error_function(&KeepPopplerMessage, nullptr);
    g_popplerSaid.clear();
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path));
    if (!document) {
        why = WithPopplerMessage("not a PDF file that can be read");
        return nullptr;
    }
    if (document->is_locked()) {
        why = "the PDF file is locked with a password";
        return nullptr;
    }
    if (document->pages() < 1) {
        why = "the PDF file has no pages";
        return nullptr;
    }
    return document.release();
}

void Close(void* document) { delete Document(document); }

int Pages(void* document) { return Document(document)->pages(); }

bool PageSize(void* document, int index, double& width, double& height) {
    const std::unique_ptr<poppler::page> page(Document(document)->create_page(index));
    if (!page) return false;
    const poppler::rectf box = page->page_rect(poppler::crop_box);
    width = box.width();
    height = box.height();
    const poppler::page::orientation_enum o = page->orientation();
    if (o == poppler::page::landscape || o == poppler::page::seascape) std::swap(width, height);
    return width > 0 && height > 0;
}

bool Render(void* document, int index, double dotsPerPoint, int quarterTurns, int x, int y, int width, int height,
            GreyPicture& out, std::string& why) {
    const std::unique_ptr<poppler::page> page(Document(document)->create_page(index));
    if (!page) {
        why = "the page cannot be read";
        return false;
    }
    poppler::page_renderer renderer;
    renderer.set_render_hints(0);  // no smoothing of edges, text or lines
    renderer.set_image_format(poppler::image::format_gray8);
    const double dpi = 72.0 * dotsPerPoint;
    static constexpr poppler::rotation_enum kTurns[] = {poppler::rotate_0, poppler::rotate_90, poppler::rotate_180,
                                                        poppler::rotate_270};
    g_popplerSaid.clear();
    const poppler::image image =
        renderer.render_page(page.get(), dpi, dpi, x, y, width, height, kTurns[quarterTurns & 3]);
    if (!image.is_valid() || image.format() != poppler::image::format_gray8 || image.width() < 1 ||
        image.height() < 1) {
        why = WithPopplerMessage("the page cannot be rendered");
        return false;
    }
    out.width = image.width();
    out.height = image.height();
    out.stride = image.bytes_per_row();
    const char* data = image.const_data();
    out.pixels.assign(data, data + static_cast<std::size_t>(out.stride) * static_cast<std::size_t>(out.height));
    return true;
}

constexpr PdfTable kTable{sizeof(PdfTable), TAVLEN_PDF_BUILD, &Open, &Close, &Pages, &PageSize, &Render};

}  // namespace

}  // namespace tavlen::cli

extern "C" __attribute__((visibility("default"))) const tavlen::cli::PdfTable* tavlen_pdf_table() {
    return &tavlen::cli::kTable;
}
