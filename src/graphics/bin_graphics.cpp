// Binary graphics: one-bit bitmaps stored in the printer under a name,
// recalled, deleted, listed, or drawn once with the bitmap in the command.
#include <cstdint>

#include "commands/command.h"
#include "commands/text.h"
#include "graphics/named_graphic.h"
#include "tavlen.h"

using tavlen::CallCodes;
using tavlen::CodesOf;
using tavlen::CommandText;
using tavlen::OemText;
using tavlen::codes::Role;
using tavlen::graphics::DeleteNamedGraphic;
using tavlen::graphics::NamedGraphicCodesOf;
using tavlen::graphics::PlaceNamedGraphic;

namespace {

// The frame of the two bitmap-carrying commands. `header(text)` formats the
// command that precedes the bitmap and returns 0 or a refusal code. A header
// that fails to go out ends the call with the header code: the bitmap alone
// would be read as commands. A failed data piece ends the call with the data
// code. Once any byte of the header went out, a failure also ends the
// connection, as the printer is left reading the bitmap. The bitmap goes
// straight from the caller's buffer through the command buffer, with no
// other copy. A header too long for the buffer gets the header code, a size
// that cannot be sent the data code.
template <class Header>
std::int32_t SendBitmapCommand(const CallCodes& codes, std::int32_t rowBytes, std::int32_t rows, const void* bitmap,
                               Header&& header) {
    const std::int32_t headerFailed = codes.sendFailed;
    const std::int32_t dataFailed = codes.tooLong;
    const tavlen::CallName name(codes.call);
    if (const std::int32_t r = tavlen::OpenCommand(codes); r != 0) return r;

    // rowBytes x rows bytes follow the header; a negative count, or a size
    // past the 32-bit range that the printer reads, cannot be sent.
    const std::int64_t size = static_cast<std::int64_t>(rowBytes) * rows;
    using tavlen::ArgumentNote;
    if (rowBytes < 0)
        return tavlen::StoreNoted(dataFailed, ArgumentNote("rowBytes").Number(rowBytes).Text(" is negative"));
    if (rows < 0) return tavlen::StoreNoted(dataFailed, ArgumentNote("rows").Number(rows).Text(" is negative"));
    if (size > INT32_MAX) {
        return tavlen::StoreNoted(dataFailed,
                                  ArgumentNote("rowBytes x rows").Number(size).Text(" bytes, above 2147483647"));
    }
    if (size > 0 && bitmap == nullptr) return tavlen::StoreNoted(dataFailed, tavlen::NullNote("bitmap"));

    CommandText text = tavlen::CommandBufferText();
    if (const tavlen::Refusal refused = header(text)) return refused.Store();
    // A bitmap without its header would be read as commands: send neither.
    if (text.overflowed()) return tavlen::StoreError(headerFailed);
    tavlen::State().commandLength = text.size();

    const tavlen::Transfer transfer;
    if (tavlen::SendCommandBuffer() < 0) return transfer.Fail(headerFailed);
    if (tavlen::SendPieces(&tavlen::MemorySource, bitmap, static_cast<std::uint64_t>(size), true) !=
        tavlen::PiecesResult::kSent) {
        return transfer.Fail(dataFailed);
    }
    return 0;
}

// The frame codes of a bitmap call: the header code as the send-failed code,
// the data code for a bitmap that cannot go out.
consteval CallCodes BitmapCodes(std::string_view call) {
    using tavlen::codes::Of;
    return {tavlen::codes::NameOf(call), Of(call, Role::kNotOpen), Of(call, Role::kHeaderFailed),
            Of(call, Role::kDataFailed), 0};
}

}  // namespace

extern "C" TAVLEN_API int32_t LBL_BinGraphicsList(void) {
    const tavlen::ContextLock contextLock;
    return tavlen::SendFormatted(CodesOf("LBL_BinGraphicsList"), "BI\r\n");
}

extern "C" TAVLEN_API int32_t LBL_BinGraphicsDel(const tavlen_char16* graphicName) {
    const tavlen::ContextLock contextLock;
    return DeleteNamedGraphic(NamedGraphicCodesOf("LBL_BinGraphicsDel"), "BK", graphicName);
}

// The name's length is not limited here: the printer decides what it keeps.
// A name that cannot stand between the quotes is refused as a null one is.
extern "C" TAVLEN_API int32_t LBL_BinGraphicsDownload(const tavlen_char16* graphicName, int32_t rowBytes, int32_t rows,
                                                      const uint8_t* bitmap) {
    const tavlen::ContextLock contextLock;
    constexpr CallCodes kCodes = BitmapCodes("LBL_BinGraphicsDownload");
    constexpr std::int32_t kNoMemory = kCodes.Code(Role::kNoMemory);
    return SendBitmapCommand(kCodes, rowBytes, rows, bitmap, [&](CommandText& t) -> tavlen::Refusal {
        OemText name;
        if (tavlen::Refusal r =
                tavlen::ConvertArgument("graphicName", graphicName, name, {kNoMemory, kNoMemory, kNoMemory})) {
            return r;
        }
        constexpr std::size_t kAnyLength = ~std::size_t{0};
        if (tavlen::Refusal r =
                tavlen::CheckLineText("graphicName", graphicName, name.view(), kAnyLength, kNoMemory, true)) {
            return r;
        }
        t.Format("GD\"%s\"%d,%d,", name.view(), rowBytes, rows);
        return 0;
    });
}

extern "C" TAVLEN_API int32_t LBL_RecallBinGraphics(int32_t x, int32_t y, const tavlen_char16* graphicName) {
    const tavlen::ContextLock contextLock;
    return PlaceNamedGraphic(NamedGraphicCodesOf("LBL_RecallBinGraphics"), "GC", x, y, graphicName);
}

extern "C" TAVLEN_API int32_t LBL_DrawBinGraphics(int32_t x, int32_t y, int32_t rowBytes, int32_t rows,
                                                  const uint8_t* bitmap) {
    const tavlen::ContextLock contextLock;
    return SendBitmapCommand(BitmapCodes("LBL_DrawBinGraphics"), rowBytes, rows, bitmap,
                             [&](CommandText& t) -> std::int32_t {
                                 t.Format("GW%d,%d,%d,%d", x, y, rowBytes, rows);
                                 return 0;
                             });
}
