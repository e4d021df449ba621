// LBL_DrawBar2D_QREx: a QR symbol encoded here, sent to the printer as a
// stored binary graphic and placed on the label.
#include <cstring>

#include "base/codes.h"
#include "commands/command.h"
#include "platform/platform.h"
#include "qr/qr_bitmap.h"
#include "qr/qr_encoder.h"
#include "tavlen.h"
#include "transport/connection.h"
#include "transport/oem_text.h"
#include "transport/scoped.h"

namespace tavlen::qr {

void RotateModules(QrEncoder& e, std::uint32_t quarterTurns, std::uint8_t* scratch) {
    const std::int32_t n = e.moduleCount;
    if (quarterTurns == 0 || quarterTurns > 3) return;
    for (std::int32_t x = 0; x < n; ++x) std::memcpy(scratch + x * n, e.modules[x], static_cast<std::size_t>(n));
    for (std::int32_t x = 0; x < n; ++x) {
        const std::uint8_t* column = scratch + x * n;
        for (std::int32_t y = 0; y < n; ++y) {
            switch (quarterTurns) {
                case 1: e.modules[n - 1 - y][x] = column[y]; break;
                case 2: e.modules[n - 1 - x][n - 1 - y] = column[y]; break;
                default: e.modules[y][n - 1 - x] = column[y]; break;
            }
        }
    }
}

namespace {

// Sets bits [first, first + count) of a row, bit 0 being the most
// significant bit of byte 0.
void SetDots(std::uint8_t* row, std::int32_t first, std::int32_t count) {
    std::int32_t end = first + count;
    while (first < end && (first & 7) != 0) {
        row[first >> 3] = static_cast<std::uint8_t>(row[first >> 3] | (0x80u >> (first & 7)));
        ++first;
    }
    const std::int32_t wholeEnd = end & ~7;
    if (first < wholeEnd) {
        std::memset(row + (first >> 3), 0xFF, static_cast<std::size_t>((wholeEnd - first) >> 3));
        first = wholeEnd;
    }
    while (first < end) {
        row[first >> 3] = static_cast<std::uint8_t>(row[first >> 3] | (0x80u >> (first & 7)));
        ++first;
    }
}

}  // namespace

void PackBitmap(const QrEncoder& e, std::int32_t k, std::uint8_t* bitmap) {
    const std::int32_t n = e.moduleCount;
    const std::size_t rowBytes = static_cast<std::size_t>(BitmapRowBytes(n, k));
    for (std::int32_t y = 0; y < n; ++y) {
        // One dot row per module row, then k - 1 copies of it.
        std::uint8_t* first = bitmap + static_cast<std::size_t>(y) * static_cast<std::size_t>(k) * rowBytes;
        std::int32_t x = 0;
        while (x < n) {
            if (e.modules[x][y] == 0) {
                ++x;
                continue;
            }
            std::int32_t end = x + 1;
            while (end < n && e.modules[end][y] != 0) ++end;
            SetDots(first, x * k, (end - x) * k);
            x = end;
        }
        for (std::int32_t copy = 1; copy < k; ++copy) std::memcpy(first + copy * rowBytes, first, rowBytes);
    }
}

}  // namespace tavlen::qr

namespace {

using tavlen::HeapBlock;
using tavlen::codes::Of;
using tavlen::codes::Role;

// The three graphics calls that store and place the symbol report their own
// codes, which the QR call returns as they are.
constexpr const char* kCall = "LBL_DrawBar2D_QREx";
static_assert(Of(kCall, Role::kStepNotOpen) == Of("LBL_BinGraphicsDel", Role::kNotOpen) &&
              Of(kCall, Role::kStepSendFailed) == Of("LBL_BinGraphicsDel", Role::kSendFailed) &&
              Of(kCall, Role::kStepBadName) == Of("LBL_BinGraphicsDel", Role::kBadName) &&
              Of(kCall, Role::kStepNoMemory) == Of("LBL_BinGraphicsDel", Role::kNoMemory));
static_assert(Of(kCall, Role::kStep2NotOpen) == Of("LBL_BinGraphicsDownload", Role::kNotOpen) &&
              Of(kCall, Role::kStep2HeaderFailed) == Of("LBL_BinGraphicsDownload", Role::kHeaderFailed) &&
              Of(kCall, Role::kStep2DataFailed) == Of("LBL_BinGraphicsDownload", Role::kDataFailed) &&
              Of(kCall, Role::kStep2NoMemory) == Of("LBL_BinGraphicsDownload", Role::kNoMemory));
static_assert(Of(kCall, Role::kStep3NotOpen) == Of("LBL_RecallBinGraphics", Role::kNotOpen) &&
              Of(kCall, Role::kStep3SendFailed) == Of("LBL_RecallBinGraphics", Role::kSendFailed) &&
              Of(kCall, Role::kStep3BadName) == Of("LBL_RecallBinGraphics", Role::kBadName) &&
              Of(kCall, Role::kStep3NoMemory) == Of("LBL_RecallBinGraphics", Role::kNoMemory));

}  // namespace

extern "C" TAVLEN_API int32_t LBL_DrawBar2D_QREx(int32_t x, int32_t y, uint32_t rotation, uint32_t moduleSize,
                                                 int32_t ecLevel, int32_t version, int32_t mask,
                                                 const tavlen_char16* graphicName, const tavlen_char16* data) {
    const tavlen::ContextLock contextLock;
    using tavlen::StoreError;
    namespace qr = tavlen::qr;
    constexpr std::int32_t kNoMemory = Of(kCall, Role::kNoMemory);
    constexpr std::int32_t kNotEncoded = Of(kCall, Role::kNotEncoded);
    const tavlen::CallName callName(kCall);

    if (const std::int32_t r = tavlen::OpenCommand(tavlen::OpeningCodesOf(kCall)); r != 0) return r;

    // The encoder clears what it uses of its record.
    HeapBlock record(sizeof(qr::QrEncoder), false);
    if (!record) return StoreError(kNoMemory);
    qr::QrEncoder& encoder = *record.as<qr::QrEncoder>();

    bool encoded = false;
    if (data != nullptr) {
        tavlen::OemText text;
        if (!text.Convert(data)) return StoreError(kNoMemory);
        encoded = qr::QrEncodeText(encoder, ecLevel, version, mask, text.view().data(), text.view().size()) == 1;
    }
    const std::uint32_t turns = rotation > 3 ? 0 : rotation;
    const std::int32_t k = moduleSize == 0 || moduleSize > 99 ? 1 : static_cast<std::int32_t>(moduleSize);
    if (!encoded) return StoreError(kNotEncoded);

    const std::int32_t n = encoder.moduleCount;
    if (turns != 0) {
        HeapBlock scratch(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
        if (!scratch) return StoreError(kNoMemory);
        qr::RotateModules(encoder, turns, scratch.as<std::uint8_t>());
    }

    // At most 177 x 99 = 17523 dots square, 2191 x 17523 bytes: well inside
    // the 32-bit sizes of the download call.
    const std::int32_t rowBytes = qr::BitmapRowBytes(n, k);
    const std::int32_t rows = n * k;
    HeapBlock bitmap(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(rows));
    if (!bitmap) return StoreError(kNoMemory);
    qr::PackBitmap(encoder, k, bitmap.as<std::uint8_t>());
    record.Release();

    // The three graphics calls store their own codes.
    if (const std::int32_t r = LBL_BinGraphicsDel(graphicName); r != 0) return r;
    if (const std::int32_t r = LBL_BinGraphicsDownload(graphicName, rowBytes, rows, bitmap.as<std::uint8_t>()); r != 0) {
        return r;
    }
    return LBL_RecallBinGraphics(x, y, graphicName);
}
