// QR Code (ISO/IEC 18004, Model 2) encoder: the record of one encoding and
// its limits. The steps are in qr_data.h (data segmentation, version
// choice), qr_ecc.h (Reed-Solomon error correction), qr_layout.h (module
// placement) and qr_symbol.h (masking, format information and the entry
// point). Pure computation on one caller-owned record; nothing is allocated
// and no state is kept outside the record.
#ifndef TAVLEN_QR_QR_ENCODER_H
#define TAVLEN_QR_QR_ENCODER_H

#include <cstddef>
#include <cstdint>

namespace tavlen::qr {

inline constexpr int kMaxModules = 177;          // version 40
inline constexpr int kMaxDataCodewords = 2956;   // version 40, level L
inline constexpr int kMaxTotalCodewords = 3706;  // version 40
inline constexpr int kMaxBlockCodewords = 153;   // longest RS block
inline constexpr int kMaxStreamBits = 8 * kMaxDataCodewords;
// Longest input that can fit any symbol (7089 digits, version 40-L).  The
// segment table has one entry per input byte up to this length.
inline constexpr int kMaxInputBytes = 7089;
// 64-bit words per bit-packed row or column image (177 bits fit in 3).
inline constexpr int kLineWords = 3;

// Segment modes, also the row index of QrCountBits.
enum QrMode : std::uint8_t {
    ModeNumeric = 0,
    ModeAlphanumeric = 1,
    ModeByte = 2,
    ModeKanji = 3,
};

// Flags held by each byte of QrEncoder::modules while the symbol is built.
enum QrModuleFlag : std::uint8_t {
    FunctionModule = 0x20,  // finder, separator, timing, alignment, version,
                            // format or dark module: not data, not masked
    FunctionDark = 0x10,    // dark function module
    DataDark = 0x02,        // data bit 1 before masking
    MaskedDark = 0x01,      // data module dark after masking
};

// Bit-packed images of the matrix used to score the mask candidates.  Bit k
// of a row image (word k / 64, bit k % 64) is module x = k of that row; bit k
// of a column image is module y = k of that column.  Bits at and beyond
// moduleCount are always 0.
struct QrScoreImages {
    std::uint64_t fixedDarkRows[kMaxModules][kLineWords];  // dark function modules
    std::uint64_t dataRows[kMaxModules][kLineWords];       // DataDark modules
    std::uint64_t maskableRows[kMaxModules][kLineWords];   // non-function modules
    std::uint64_t fixedDarkCols[kMaxModules][kLineWords];
    std::uint64_t dataCols[kMaxModules][kLineWords];
    std::uint64_t maskableCols[kMaxModules][kLineWords];
    std::uint64_t rows[kMaxModules][kLineWords];  // candidate symbol, dark = 1
    std::uint64_t cols[kMaxModules][kLineWords];
};

// Working record of one encoding.  The caller owns it (it is about 110 KB,
// so it belongs on the heap rather than on a small thread stack).
struct QrEncoder {
    std::int32_t ecLevel;      // 0 = L, 1 = M, 2 = Q, 3 = H
    std::int32_t version;      // 1 to 40, set by QrEncodeData
    std::int32_t mask;         // 0 to 7, or 8 = automatic; afterwards the one used
    std::int32_t moduleCount;  // 4 * version + 17
    // modules[x][y]: x column (0 = left), y row (0 = top).  Flags while the
    // symbol is built, 1 (dark) or 0 (light) when QrEncodeText returns.
    std::uint8_t modules[kMaxModules][kMaxModules];
    std::int32_t bitCount;  // bits in the data stream, -1 after an overflow
    std::uint8_t dataCodewords[kMaxDataCodewords];
    std::int32_t segmentCount;
    std::uint8_t segmentModes[kMaxInputBytes];    // QrMode of each segment
    std::int32_t segmentLengths[kMaxInputBytes];  // input bytes per segment
    std::int32_t totalCodewords;
    std::uint8_t codewords[kMaxTotalCodewords];  // interleaved data + ECC
    std::uint8_t rsBlock[kMaxBlockCodewords];    // one RS division at a time
    QrScoreImages score;                         // mask scoring work area
};

}  // namespace tavlen::qr

#endif  // TAVLEN_QR_QR_ENCODER_H
