// QR Code (ISO/IEC 18004, Model 2) encoder: data segmentation, version
// choice, Reed-Solomon error correction, module placement, masking and format
// information.  Pure computation on one caller-owned record; nothing is
// allocated and no state is kept outside the record.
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
    std::uint8_t segmentModes[kMaxInputBytes];     // QrMode of each segment
    std::int32_t segmentLengths[kMaxInputBytes];   // input bytes per segment
    std::int32_t totalCodewords;
    std::uint8_t codewords[kMaxTotalCodewords];  // interleaved data + ECC
    std::uint8_t rsBlock[kMaxBlockCodewords];    // one RS division at a time
    QrScoreImages score;                         // mask scoring work area
};

// ---- Entry point ---------------------------------------------------------

// Encodes the NUL-terminated byte string `text`.  ecLevel 0..3,
// requestedVersion 0 (smallest that fits) or 1..40 (exactly that version),
// mask 0..7 or 8 (lowest penalty).  Returns 1 and leaves the finished symbol
// in `modules`, or 0 on any failure (bad setting, empty or too long text).
std::int32_t QrEncodeText(QrEncoder& encoder, std::int32_t ecLevel,
                          std::int32_t requestedVersion, std::int32_t mask,
                          const char* text);
// The same for the bytes of `text` before its first NUL, at most `size`.
std::int32_t QrEncodeText(QrEncoder& encoder, std::int32_t ecLevel,
                          std::int32_t requestedVersion, std::int32_t mask,
                          const char* text, std::size_t size);

// ---- Data encoding and version choice -----------------------------------

// Needs encoder.ecLevel.  Sets version, the data codewords (terminator and
// pad codewords included) and the segment table.  1 on success, else 0.
std::int32_t QrEncodeData(QrEncoder& encoder, std::int32_t requestedVersion,
                          const char* text);
std::int32_t QrEncodeData(QrEncoder& encoder, std::int32_t requestedVersion,
                          const char* text, std::size_t size);
// Smallest version holding the text, searched from the count-indicator group
// of requestedVersion; 0 if none.  Leaves that group's stream in the record.
std::int32_t QrChooseVersion(QrEncoder& encoder, std::int32_t requestedVersion,
                             const char* text, std::int32_t length);
// Segments the text for count-indicator group 0..2 and writes the whole bit
// stream.  1 if the stream fits the largest data capacity, else 0.
std::int32_t QrEncodeSegments(QrEncoder& encoder, const char* text,
                              std::int32_t length, std::int32_t group);
// Encoded length in bits of one segment, or -1 for a bad mode or group.
std::int32_t QrSegmentBits(std::int32_t mode, std::int32_t length,
                           std::int32_t group);
// Appends the low `count` (0..16) bits of `value` at bit `position` of the
// cleared stream buffer.  Returns the position after them, or -1.
std::int32_t QrAppendBits(QrEncoder& encoder, std::int32_t position,
                          std::uint32_t value, std::int32_t count);

// ---- Error correction and placement ---------------------------------------

// `block` holds dataCount data codewords followed by zeros (dataCount +
// eccCount <= kMaxBlockCodewords); afterwards its first eccCount bytes are
// the block's error correction codewords.
void QrComputeEcc(QrEncoder& encoder, std::uint8_t* block,
                  std::int32_t dataCount, std::int32_t eccCount);
// Splits the data codewords into blocks, adds their error correction
// codewords and interleaves everything into `codewords`.
void QrAssembleCodewords(QrEncoder& encoder);
// Draws all function patterns into a cleared matrix and reserves the format
// areas (as light function modules).
void QrDrawFunctionPatterns(QrEncoder& encoder);
void QrDrawFinder(QrEncoder& encoder, std::int32_t x, std::int32_t y);
void QrDrawAlignment(QrEncoder& encoder, std::int32_t x, std::int32_t y);
void QrDrawVersionInfo(QrEncoder& encoder);
// Places the codeword bits into the non-function modules as DataDark.
void QrPlaceCodewords(QrEncoder& encoder);

// ---- Masking and format information -----------------------------------------

// Builds the finished matrix from `codewords` (needs version, moduleCount,
// ecLevel and mask); chooses the mask when mask is 8.
void QrBuildSymbol(QrEncoder& encoder);
// Sets MaskedDark of every data module from DataDark and pattern 0..7.
void QrApplyMask(QrEncoder& encoder, std::int32_t pattern);
// Writes both copies of the format information and the dark module.
void QrDrawFormatInfo(QrEncoder& encoder, std::int32_t pattern);
// Penalty score of the current (flagged) matrix.
std::int32_t QrPenalty(QrEncoder& encoder);
// Penalty scores of all eight masks on the matrix left by QrPlaceCodewords,
// each with its own format information, without touching `modules`.
void QrMaskScores(QrEncoder& encoder, std::int32_t scores[8]);
// 15-bit format information for level 0..3 and pattern 0..7.
std::uint32_t QrFormatBits(std::int32_t ecLevel, std::int32_t pattern);
// 18-bit version information for version 7..40.
std::uint32_t QrVersionBits(std::int32_t version);

}  // namespace tavlen::qr

#endif  // TAVLEN_QR_QR_ENCODER_H
