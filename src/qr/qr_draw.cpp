// LBL_DrawBar2D_QREx: a QR symbol encoded here, sent to the printer as a
// stored binary graphic and placed on the label.
#include <bit>
#include <cstring>

#include "base/codes.h"
#include "commands/command.h"
#include "transport/argument_note.h"
#include "platform/platform.h"
#include "qr/qr_draw.h"
#include "qr/qr_encoder.h"
#include "qr/qr_symbol.h"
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
            const tavlen::DotPlace to = tavlen::TurnedInPicture(quarterTurns, static_cast<std::uint32_t>(n),
                                                                static_cast<std::uint32_t>(n), x, y);
            e.modules[to.x][to.y] = column[y];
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

// kWiden.v[k - 1][g]: bit i of g (module i of eight) as k dots, in the k
// bytes b = 0..k-1 of the value (byte b at bits 8b..8b+7), leftmost dot in
// the most significant bit of byte 0.
struct WidenTable {
    std::uint64_t v[8][256];
};
constexpr WidenTable MakeWiden() {
    WidenTable t{};
    for (int k = 1; k <= 8; ++k) {
        for (int g = 0; g < 256; ++g) {
            std::uint64_t bytes = 0;
            for (int dot = 0; dot < 8 * k; ++dot) {
                if (g >> (dot / k) & 1) bytes |= std::uint64_t{0x80u >> (dot % 8)} << (8 * (dot / 8));
            }
            t.v[k - 1][g] = bytes;
        }
    }
    return t;
}
constexpr WidenTable kWiden = MakeWiden();

// The eight modules y0..y0+7 of `column` as the bytes of a number, byte j
// 1 where module y0 + j is dark; those past `count` are 0.
std::uint64_t DarkBytes(const std::uint8_t* column, std::int32_t y0, std::int32_t count) {
    std::uint64_t v = 0;
    if (std::endian::native == std::endian::little && count == 8 && y0 + 8 <= kMaxModules) {
        std::memcpy(&v, column + y0, sizeof v);
    } else {
        for (int j = 0; j < count; ++j) v |= std::uint64_t{column[y0 + j]} << (8 * j);
    }
    // Any bit of a byte makes it dark: its bits folded into the lowest.
    v |= v >> 4;
    v |= v >> 2;
    v |= v >> 1;
    return v & 0x0101010101010101u;
}

}  // namespace

void PackBitmap(const QrEncoder& e, std::int32_t k, Bitmap& out) {
    const std::int32_t n = e.moduleCount;
    std::uint8_t* const bitmap = out.bits();
    const std::size_t rowBytes = out.rowBytes();
    // groups[y][g]: bit i is module 8g + i of row y. Eight columns of eight
    // modules are read at a time and their bytes shifted into one number,
    // whose byte j is then the group of row y0 + j.
    std::uint8_t groups[kMaxModules][(kMaxModules + 7) / 8];
    for (std::int32_t x0 = 0; x0 < n; x0 += 8) {
        const std::int32_t across = n - x0 < 8 ? n - x0 : 8;
        for (std::int32_t y0 = 0; y0 < n; y0 += 8) {
            const std::int32_t down = n - y0 < 8 ? n - y0 : 8;
            std::uint64_t block = 0;
            for (std::int32_t i = 0; i < across; ++i) block |= DarkBytes(e.modules[x0 + i], y0, down) << i;
            for (std::int32_t j = 0; j < down; ++j)
                groups[y0 + j][x0 / 8] = static_cast<std::uint8_t>(block >> (8 * j));
        }
    }
    auto dark = [&](std::int32_t x, std::int32_t y) { return (groups[y][x >> 3] >> (x & 7) & 1u) != 0; };
    const std::int32_t groupCount = (n + 7) / 8;
    for (std::int32_t y = 0; y < n; ++y) {
        // One dot row per module row, then k - 1 copies of it.
        std::uint8_t* first = bitmap + static_cast<std::size_t>(y) * static_cast<std::size_t>(k) * rowBytes;
        if (k <= 8) {
            // Eight modules make k whole bytes: one table look-up each. The
            // modules past the last are light, so their bytes are 0.
            std::uint8_t line[(kMaxModules + 7) / 8 * 8 + 8];
            std::int32_t at = 0;
            for (std::int32_t g = 0; g < groupCount; ++g) {
                const std::uint64_t bytes = kWiden.v[k - 1][groups[y][g]];
                if constexpr (std::endian::native == std::endian::little) {
                    std::memcpy(line + at, &bytes, sizeof bytes);
                    at += k;
                } else {
                    for (std::int32_t b = 0; b < k; ++b) line[at++] = static_cast<std::uint8_t>(bytes >> (8 * b));
                }
            }
            // Rows this short are copied in words of 8 bytes, the last word
            // ending with the row, which costs less than a call per row.
            for (std::int32_t copy = 0; copy < k; ++copy) {
                std::uint8_t* to = first + static_cast<std::size_t>(copy) * rowBytes;
                if (rowBytes < 8) {
                    for (std::size_t b = 0; b < rowBytes; ++b) to[b] = line[b];
                    continue;
                }
                for (std::size_t b = 0; b + 8 < rowBytes; b += 8) std::memcpy(to + b, line + b, 8);
                std::memcpy(to + rowBytes - 8, line + rowBytes - 8, 8);
            }
            continue;
        }
        if (k <= 56) {
            // Each module shifts k equal dots into an accumulator, and whole
            // bytes leave it from the top; fewer than 8 dots wait there, so
            // k + 7 bits are enough.
            const std::uint64_t dots = (std::uint64_t{1} << k) - 1;
            std::uint64_t pending = 0;
            std::int32_t held = 0;
            std::uint8_t* to = first;
            for (std::int32_t x = 0; x < n; ++x) {
                pending = pending << k | (dark(x, y) ? dots : 0);
                held += k;
                while (held >= 8) {
                    held -= 8;
                    *to++ = static_cast<std::uint8_t>(pending >> held);
                }
            }
            if (held > 0) *to = static_cast<std::uint8_t>(pending << (8 - held));
            for (std::int32_t copy = 1; copy < k; ++copy) std::memcpy(first + copy * rowBytes, first, rowBytes);
            continue;
        }
        std::int32_t x = 0;
        while (x < n) {
            if (!dark(x, y)) {
                ++x;
                continue;
            }
            std::int32_t end = x + 1;
            while (end < n && dark(end, y)) ++end;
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
    tavlen::WorkBlock record(sizeof(qr::QrEncoder));
    if (!record) return StoreError(kNoMemory);
    qr::QrEncoder& encoder = *record.as<qr::QrEncoder>();

    // What the encoder refuses, said by argument.
    using tavlen::ArgumentNote;
    using tavlen::StoreNoted;
    if (ecLevel < 0 || ecLevel > 3) return StoreNoted(kNotEncoded, tavlen::RangeNote("ecLevel", ecLevel, 0, 3));
    if (version < 0 || version > 40) return StoreNoted(kNotEncoded, tavlen::RangeNote("version", version, 0, 40));
    if (mask < 0 || mask > 8) return StoreNoted(kNotEncoded, tavlen::RangeNote("mask", mask, 0, 8));
    tavlen::OemText text;
    if (const tavlen::Refusal r = tavlen::ConvertArgument("data", data, text, {kNotEncoded, kNotEncoded, kNoMemory})) {
        return r.Store();
    }
    if (text.size() == 0) return StoreNoted(kNotEncoded, ArgumentNote("data").Text("empty"));
    const bool encoded = qr::QrEncodeText(encoder, ecLevel, version, mask, text.view().data(), text.view().size()) == 1;
    const std::uint32_t turns = rotation > 3 ? 0 : rotation;
    const std::int32_t k = moduleSize == 0 || moduleSize > 99 ? 1 : static_cast<std::int32_t>(moduleSize);
    if (!encoded) {
        ArgumentNote note("data");
        note.Number(static_cast<std::int64_t>(text.size())).Text(" bytes do not fit ");
        if (version == 0) {
            note.Text("a symbol of version 40");
        } else {
            note.Text("a symbol of version ").Number(version);
        }
        return StoreNoted(kNotEncoded, note.Text(" at this error correction level"));
    }

    const std::int32_t n = encoder.moduleCount;
    if (turns != 0) {
        HeapBlock scratch(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
        if (!scratch) return StoreError(kNoMemory);
        qr::RotateModules(encoder, turns, scratch.as<std::uint8_t>());
    }

    // At most 177 x 99 = 17523 dots square, 2191 x 17523 bytes: well inside
    // the 32-bit sizes of the download call.
    const auto side = static_cast<std::uint32_t>(n * k);
    tavlen::Bitmap bitmap;
    if (!bitmap.Allocate(tavlen::kProcessHeap, side, side)) return StoreError(kNoMemory);
    qr::PackBitmap(encoder, k, bitmap);
    record.Release();

    // The three graphics calls store their own codes.
    if (const std::int32_t r = LBL_BinGraphicsDel(graphicName); r != 0) return r;
    if (const std::int32_t r = LBL_BinGraphicsDownload(graphicName, static_cast<std::int32_t>(bitmap.rowBytes()),
                                                       static_cast<std::int32_t>(side), bitmap.bits());
        r != 0) {
        return r;
    }
    return LBL_RecallBinGraphics(x, y, graphicName);
}
