// Fuzz target for the QR encoder: any level, version, mask and byte string.
// The first three bytes choose the settings (valid and invalid ones), the
// rest is the text. A symbol that comes out must be well formed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "qr/qr_encoder.h"
#include "qr/qr_symbol.h"

namespace {

using tavlen::qr::QrEncoder;
using tavlen::qr::QrEncodeText;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void CheckSymbol(const QrEncoder& e, int requestedVersion, int mask) {
    Check(e.version >= 1 && e.version <= 40);
    Check(requestedVersion == 0 || e.version == requestedVersion);
    Check(e.moduleCount == 4 * e.version + 17);
    Check(e.mask >= 0 && e.mask <= 7);
    Check(mask == 8 || e.mask == mask);
    const int n = e.moduleCount;
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) Check(e.modules[x][y] <= 1);
    Check(e.modules[8][n - 8] == 1);
    // The three finder corners are dark, their separators light.
    Check(e.modules[0][0] == 1 && e.modules[n - 1][0] == 1 && e.modules[0][n - 1] == 1);
    Check(e.modules[7][7] == 0 && e.modules[n - 8][7] == 0 && e.modules[7][n - 8] == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    // -1 to 4, -1 to 41, -1 to 9: every valid value and one beyond each end.
    const int level = data[0] % 6 - 1;
    const int version = data[1] % 43 - 1;
    const int mask = data[2] % 11 - 1;
    const bool valid = level >= 0 && level <= 3 && version >= 0 && version <= 40 && mask >= 0 && mask <= 8;
    const char* text = reinterpret_cast<const char*>(data + 3);
    const std::size_t length = size - 3;

    static QrEncoder* const encoder = new QrEncoder;
    // Garbage in the record must not matter.
    std::memset(encoder, data[0] ^ data[1], sizeof(QrEncoder));

    // The bytes as given, not NUL-terminated: nothing past them may be read.
    const std::int32_t r = QrEncodeText(*encoder, level, version, mask, text, length);
    if (!valid || length == 0 || text[0] == '\0') Check(r == 0);
    if (r == 1) CheckSymbol(*encoder, version, mask);

    // The same text NUL-terminated gives the same symbol.
    std::unique_ptr<char[]> copy(new char[length + 1]);
    std::memcpy(copy.get(), text, length);
    copy[length] = '\0';
    static QrEncoder* const second = new QrEncoder;
    const std::int32_t r2 = QrEncodeText(*second, level, version, mask, copy.get());
    Check(r2 == r);
    if (r == 1) {
        Check(second->version == encoder->version && second->mask == encoder->mask);
        for (int x = 0; x < encoder->moduleCount; ++x)
            Check(std::memcmp(second->modules[x], encoder->modules[x],
                              static_cast<std::size_t>(encoder->moduleCount)) == 0);
    }
    return 0;
}
