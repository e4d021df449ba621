#include "pdf_pages.h"

#include <cstring>
#include <fstream>
#include <string_view>

#if defined(TAVLEN_PDF_MODULE)
#  include <dlfcn.h>

#  include "pdf_module.h"
#  include "tavlen.h"
#endif

namespace tavlen::cli {

namespace fs = std::filesystem;

bool LooksLikePdf(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    char head[1024];
    in.read(head, sizeof head);
    return std::string_view(head, static_cast<std::size_t>(in.gcount())).find("%PDF-") != std::string_view::npos;
}

#if defined(TAVLEN_PDF_MODULE)

namespace {

// The module, from the folder of the library the tool runs on: it lies in
// the folder tavlen-tools beside it, in the build tree as installed
// (TAVLEN_PDF_MODULE is the path from there). The loader's own record names
// the library's file, with no need of /proc (a chroot may have none).
const PdfTable* LoadPdf(std::string& why) {
    Dl_info info{};
    std::string path;
    if (::dladdr(reinterpret_cast<void*>(&LBL_GetVersion), &info) != 0 && info.dli_fname != nullptr) {
        path = info.dli_fname;
    }
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        why = "the folder of the tavlen library is not known, so the tool's PDF module is not found";
        return nullptr;
    }
    path = path.substr(0, slash + 1) + TAVLEN_PDF_MODULE;
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* said = ::dlerror();
        why = "the PDF module of tavlen cannot be loaded (" + std::string(said != nullptr ? said : path) + ")";
        return nullptr;
    }
    const auto entry = reinterpret_cast<PdfEntry>(::dlsym(module, kPdfEntry));
    const PdfTable* table = entry != nullptr ? entry() : nullptr;
    if (table == nullptr || table->size != sizeof(PdfTable) || std::strcmp(table->build, TAVLEN_PDF_BUILD) != 0) {
        ::dlclose(module);
        why = "the PDF module " + path + " is not of this build of tavlen";
        return nullptr;
    }
    // Kept for the life of the process.
    return table;
}

const PdfTable* Pdf(std::string& why) {
    static std::string failed;
    static const PdfTable* const table = LoadPdf(failed);
    if (table == nullptr) why = failed;
    return table;
}

}  // namespace

bool PdfSupported() { return true; }

struct PdfDocument::Impl {
    const PdfTable* table = nullptr;
    void* document = nullptr;
    ~Impl() {
        if (document != nullptr) table->close(document);
    }
};

PdfDocument::PdfDocument() : impl_(std::make_unique<Impl>()) {}
PdfDocument::~PdfDocument() = default;

std::unique_ptr<PdfDocument> PdfDocument::Open(const fs::path& path, std::string& why) {
    const PdfTable* table = Pdf(why);
    if (table == nullptr) return nullptr;
    void* document = table->open(path.string().c_str(), why);
    if (document == nullptr) return nullptr;
    std::unique_ptr<PdfDocument> d(new PdfDocument());
    d->impl_->table = table;
    d->impl_->document = document;
    return d;
}

int PdfDocument::pages() const { return impl_->table->pages(impl_->document); }

bool PdfDocument::PageSize(int index, double& width, double& height) const {
    return impl_->table->pageSize(impl_->document, index, width, height);
}

bool PdfDocument::Render(int index, double dotsPerPoint, int quarterTurns, int x, int y, int width, int height,
                         GreyPicture& out, std::string& why) const {
    return impl_->table->render(impl_->document, index, dotsPerPoint, quarterTurns, x, y, width, height, out, why);
}

#else  // no PDF module in this build

bool PdfSupported() { return false; }

struct PdfDocument::Impl {};
PdfDocument::PdfDocument() = default;
PdfDocument::~PdfDocument() = default;

std::unique_ptr<PdfDocument> PdfDocument::Open(const fs::path&, std::string& why) {
#  if defined(_WIN32)
    why = "the Windows build of tavlen reads no PDF files (poppler, which renders them, is not built for Windows)";
#  else
    why = "this build of tavlen reads no PDF files (it was built with TAVLEN_PDF=OFF, without poppler)";
#  endif
    why += ": print the pages as pictures, made for example with pdftoppm -r 203 -png";
    return nullptr;
}

int PdfDocument::pages() const { return 0; }
bool PdfDocument::PageSize(int, double&, double&) const { return false; }
bool PdfDocument::Render(int, double, int, int, int, int, int, GreyPicture&, std::string& why) const {
    why = "this build of tavlen reads no PDF files";
    return false;
}

#endif

}  // namespace tavlen::cli
