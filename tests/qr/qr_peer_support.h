// Decoding symbols with an independent reader (zxing-cpp), for the peer
// tests only.
#ifndef TAVLEN_TESTS_QR_QR_PEER_SUPPORT_H
#define TAVLEN_TESTS_QR_QR_PEER_SUPPORT_H

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavlen::qr::test {

struct Decoded {
    bool valid = false;
    std::string bytes;
    std::string ecLevel;
};

// Renders a width x height dot image (dark(x, y) true for a printed dot) with
// a light border of `border` dots, `scale` pixels per dot, and decodes it.
inline Decoded DecodeDots(int width, int height, const std::function<bool(int, int)>& dark, int border, int scale) {
    const int w = (width + 2 * border) * scale;
    const int h = (height + 2 * border) * scale;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0xFF);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!dark(x, y)) continue;
            for (int dy = 0; dy < scale; ++dy) {
                std::uint8_t* row = &pixels[static_cast<std::size_t>((y + border) * scale + dy) * w];
                for (int dx = 0; dx < scale; ++dx) row[(x + border) * scale + dx] = 0;
            }
        }
    }
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    const ZXing::Result r = ZXing::ReadBarcode({pixels.data(), w, h, ZXing::ImageFormat::Lum}, hints);
    Decoded d;
    d.valid = r.isValid();
    d.bytes.assign(r.bytes().begin(), r.bytes().end());
    d.ecLevel = r.ecLevel();
    return d;
}

}  // namespace tavlen::qr::test

#endif  // TAVLEN_TESTS_QR_QR_PEER_SUPPORT_H
