// Reed-Solomon error correction and codeword interleaving of the QR encoder.
#include <cstring>

#include "qr/qr_encoder.h"
#include "qr/qr_ecc.h"
#include "qr/qr_tables.h"

namespace tavlen::qr {

void QrComputeEcc(QrEncoder& /*encoder*/, std::uint8_t* block, std::int32_t dataCount, std::int32_t eccCount) {
    if (dataCount < 0 || eccCount <= 0 || eccCount > 30 || dataCount + eccCount > kMaxBlockCodewords) {
        return;
    }
    const std::uint8_t* g = QrGenerators[eccCount];
    // Long division of data(x) * x^k by the generator.  Instead of moving the
    // whole block down by one place per step, the window of the running
    // remainder slides up: after step t it is block[t + 1 .. t + k].
    for (std::int32_t t = 0; t < dataCount; ++t) {
        const std::uint8_t lead = block[t];
        if (lead == 0) continue;
        const std::uint32_t e = GfLog[lead];
        std::uint8_t* r = block + t + 1;
        for (std::int32_t i = 0; i < eccCount; ++i) {
            std::uint32_t s = g[i] + e;
            if (s >= 255) s -= 255;
            r[i] = static_cast<std::uint8_t>(r[i] ^ GfExp[s]);
        }
    }
    std::memmove(block, block + dataCount, static_cast<std::size_t>(eccCount));
}

void QrAssembleCodewords(QrEncoder& encoder) {
    const QrVersionInfo& info = QrVersionTable[encoder.version];
    const std::int32_t level = encoder.ecLevel;
    encoder.totalCodewords = info.totalCodewords;
    std::memset(encoder.codewords, 0, static_cast<std::size_t>(info.totalCodewords));

    const QrBlockGroup g1 = info.blockGroups[0][level];
    const QrBlockGroup g2 = info.blockGroups[1][level];
    const std::int32_t nb = g1.blocks + g2.blocks;
    const std::int32_t capacity = g1.blocks * g1.data + g2.blocks * g2.data;

    // Data codewords: the i-th codeword of every block in turn; the extra
    // last codewords of the longer blocks follow all the others.
    const std::uint8_t* data = encoder.dataCodewords;
    for (std::int32_t j = 0; j < g1.blocks; ++j) {
        for (std::int32_t i = 0; i < g1.data; ++i) encoder.codewords[j + i * nb] = *data++;
    }
    for (std::int32_t j = 0; j < g2.blocks; ++j) {
        for (std::int32_t i = 0; i < g1.data; ++i) {
            encoder.codewords[g1.blocks + j + i * nb] = *data++;
        }
        encoder.codewords[nb * g1.data + j] = *data++;
    }

    // Error correction codewords, interleaved the same way.
    data = encoder.dataCodewords;
    for (std::int32_t group = 0; group < 2; ++group) {
        const QrBlockGroup& g = group == 0 ? g1 : g2;
        const std::int32_t ecc = g.codewords - g.data;
        const std::int32_t first = group == 0 ? 0 : g1.blocks;
        for (std::int32_t j = 0; j < g.blocks; ++j) {
            std::memset(encoder.rsBlock, 0, sizeof encoder.rsBlock);
            std::memcpy(encoder.rsBlock, data, static_cast<std::size_t>(g.data));
            data += g.data;
            QrComputeEcc(encoder, encoder.rsBlock, g.data, ecc);
            for (std::int32_t i = 0; i < ecc; ++i) {
                encoder.codewords[capacity + first + j + i * nb] = encoder.rsBlock[i];
            }
        }
    }
}

}  // namespace tavlen::qr
