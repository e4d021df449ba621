// Pictures on Windows: the Windows Imaging Component decodes the first frame
// of any picture it has a codec for, converted to 32-bit pixels with alpha
// and copied out in bands of rows.
#include <windows.h>
#include <wincodec.h>

#include <new>

#include "platform/platform.h"

namespace tavlen::platform {

namespace {

constexpr HRESULT kComponentNotFound = static_cast<HRESULT>(0x88982F50);   // WINCODEC_ERR_COMPONENTNOTFOUND
constexpr HRESULT kUnknownImageFormat = static_cast<HRESULT>(0x88982F07);  // WINCODEC_ERR_UNKNOWNIMAGEFORMAT

template <class T>
void ReleaseCom(T*& p) {
    if (p != nullptr) p->Release();
    p = nullptr;
}

struct WicPicture {
    bool uninitialize = false;  // this open started COM on the thread
    IWICImagingFactory* factory = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    UINT width = 0, height = 0;
    // First row of the next band; it only moves forward, so rows cannot be read twice.
    UINT next = 0;
    bool failed = false;

    // Also cleans up after an open that stopped halfway, as ReleaseCom skips null pointers. The
    // interfaces must go before CoUninitialize, which may unload the code behind them.
    ~WicPicture() {
        ReleaseCom(converter);
        ReleaseCom(frame);
        ReleaseCom(decoder);
        ReleaseCom(factory);
        // Balances the start made in Open, which counts per thread, so the picture must be closed
        // on the thread that opened it.
        if (uninitialize) CoUninitialize();
    }
};

PictureOpenResult::Status Open(WicPicture& p, FileHandle file) {
    using Status = PictureOpenResult::Status;
    // COM for this call: a thread that already runs a single-threaded
    // apartment keeps it (RPC_E_CHANGED_MODE), and works as well.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // S_FALSE means that COM was already running on the thread, yet it too needs a matching
    // CoUninitialize; RPC_E_CHANGED_MODE must not get one.
    if (init == S_OK || init == S_FALSE) {
        p.uninitialize = true;
    } else if (init != RPC_E_CHANGED_MODE) {
        return Status::kNoMemory;
    }
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&p.factory)))) {
        return Status::kNoMemory;
    }
    const HANDLE h = reinterpret_cast<HANDLE>(file.value);
    LARGE_INTEGER zero{};
    // Earlier reads may have moved the file pointer, so it returns to the first byte. The decoder
    // keeps using the handle without owning it: the caller leaves the file open until
    // ClosePicture.
    if (!SetFilePointerEx(h, zero, nullptr, FILE_BEGIN)) return Status::kDamaged;
    const HRESULT created = p.factory->CreateDecoderFromFileHandle(reinterpret_cast<ULONG_PTR>(h), nullptr,
                                                                   WICDecodeMetadataCacheOnDemand, &p.decoder);
    if (created == kComponentNotFound || created == kUnknownImageFormat) return Status::kNotPicture;
    if (created == E_OUTOFMEMORY) return Status::kNoMemory;
    if (FAILED(created)) return Status::kDamaged;
    if (FAILED(p.decoder->GetFrame(0, &p.frame))) return Status::kDamaged;
    if (FAILED(p.frame->GetSize(&p.width, &p.height)) || p.width == 0 || p.height == 0) return Status::kDamaged;
    return Status::kOpened;
}

}  // namespace

PictureOpenResult OpenPicture(FileHandle file) {
    using Status = PictureOpenResult::Status;
    auto* p = new (std::nothrow) WicPicture;
    if (p == nullptr) return {Status::kNoMemory, kInvalidHandle, 0, 0};
    const Status s = Open(*p, file);
    if (s != Status::kOpened) {
        delete p;
        return {s, kInvalidHandle, 0, 0};
    }
    return {s, PictureHandle{reinterpret_cast<std::intptr_t>(p)}, p->width, p->height};
}

PictureRead ReadPictureRows(PictureHandle picture, std::uint8_t* rgba, std::uint32_t rows) {
    if (!IsValid(picture)) return PictureRead::kDamaged;
    auto* p = reinterpret_cast<WicPicture*>(picture.value);
    if (p->failed || p->next + rows > p->height) return PictureRead::kDamaged;
    // Made at the first read and kept for later bands, so opening a picture just for its size
    // needs no converter.
    if (p->converter == nullptr) {
        if (FAILED(p->factory->CreateFormatConverter(&p->converter))) return PictureRead::kNoMemory;
        if (FAILED(p->converter->Initialize(p->frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr,
                                            0.0, WICBitmapPaletteTypeCustom))) {
            // The converter now exists but is unusable; without this mark the next call would skip
            // Initialize and copy from it.
            p->failed = true;
            return PictureRead::kDamaged;
        }
    }
    // Four bytes per pixel without padding: at width 100 the stride is 400, and a band of 8 rows
    // needs 3200 bytes in `rgba`.
    const UINT stride = 4 * p->width;
    const WICRect rect{0, static_cast<INT>(p->next), static_cast<INT>(p->width), static_cast<INT>(rows)};
    const HRESULT copied = p->converter->CopyPixels(&rect, stride, stride * rows, rgba);
    if (FAILED(copied)) {
        p->failed = true;
        return copied == E_OUTOFMEMORY ? PictureRead::kNoMemory : PictureRead::kDamaged;
    }
    p->next += rows;
    // Blue, green, red, alpha to red, green, blue, alpha.
    for (std::size_t i = 0; i < std::size_t{stride} * rows; i += 4) {
        // Swaps the first and third byte in place: 10, 20, 30, 255 becomes 30, 20, 10, 255.
        const std::uint8_t b = rgba[i];
        rgba[i] = rgba[i + 2];
        rgba[i + 2] = b;
    }
    return PictureRead::kRead;
}

void ClosePicture(PictureHandle picture) {
    if (IsValid(picture)) delete reinterpret_cast<WicPicture*>(picture.value);
}

}  // namespace tavlen::platform
