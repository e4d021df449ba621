// Binary graphics: one-bit bitmaps stored in the printer under a name,
// recalled, deleted, listed, or drawn once with the bitmap in the command.
#include <cstdint>

#include "commands/command.h"
#include "commands/text.h"
#include "tavlen.h"

using tavlen::CallCodes;
using tavlen::CommandText;
using tavlen::OemText;
using tavlen::RunCommand;

namespace {

// A stored graphic's name is 1 to 16 bytes once converted.
bool IsValidName(const OemText& name) { return name.size() >= 1 && name.size() <= 16; }

struct BitmapCodes {
    std::int32_t notOpen;
    std::int32_t headerFailed;  // also: a header too long for the buffer
    std::int32_t dataFailed;    // also: a size that cannot be sent
};

// The frame of the two bitmap-carrying commands. `header(text)` formats the
// command that precedes the bitmap and returns 0 or a refusal code. A header
// that fails to go out is reported but the bitmap is still sent; a failed
// data piece ends the call. The bitmap goes straight from the caller's
// buffer through the command buffer, with no other copy.
template <class Header>
std::int32_t SendBitmapCommand(const BitmapCodes& codes, std::int32_t rowBytes, std::int32_t rows,
                               const void* bitmap, Header&& header) {
    if (!tavlen::ConnectionIsOpen()) return tavlen::StoreError(codes.notOpen);
    tavlen::ConnectionState& s = tavlen::State();
    if (s.commandBuffer == nullptr) return tavlen::StoreError(codes.notOpen);
    s.commandBuffer[0] = 0;
    s.commandLength = 0;

    // rowBytes x rows bytes follow the header; a negative count, or a size
    // past the 32-bit range that the printer reads, cannot be sent.
    const std::int64_t size = static_cast<std::int64_t>(rowBytes) * rows;
    if (rowBytes < 0 || rows < 0 || size > INT32_MAX) return tavlen::StoreError(codes.dataFailed);
    if (size > 0 && bitmap == nullptr) return tavlen::StoreError(codes.dataFailed);

    CommandText text(s.commandBuffer, tavlen::kCommandBufferSize);
    if (const std::int32_t refused = header(text); refused != 0) return tavlen::StoreError(refused);
    // A bitmap without its header would be read as commands: send neither.
    if (text.overflowed()) return tavlen::StoreError(codes.headerFailed);
    s.commandLength = text.size();

    std::int32_t result = 0;
    if (tavlen::SendCommandBuffer() < 0) result = tavlen::StoreError(codes.headerFailed);
    if (tavlen::SendDataPieces(bitmap, static_cast<std::uint64_t>(size)) < 0) {
        return tavlen::StoreError(codes.dataFailed);
    }
    return result;
}

}  // namespace

extern "C" TAVLEN_API int32_t LBL_BinGraphicsList(void) {
    return tavlen::SendFormatted({-3027, -2060}, "BI\r\n");
}

extern "C" TAVLEN_API int32_t LBL_BinGraphicsDel(const tavlen_char16* graphicName) {
    constexpr std::int32_t kBadName = -2062;
    return RunCommand({-3028, -2063}, [&](CommandText& t) -> std::int32_t {
        if (graphicName == nullptr) return kBadName;
        OemText name;
        if (!name.Convert(graphicName)) return -2061;
        if (!IsValidName(name)) return kBadName;
        t.Format("BK\"%s\"\r\n", name.view());
        return 0;
    });
}

// The name's length is not limited here: the printer decides what it keeps.
extern "C" TAVLEN_API int32_t LBL_BinGraphicsDownload(const tavlen_char16* graphicName, int32_t rowBytes,
                                                      int32_t rows, const uint8_t* bitmap) {
    constexpr std::int32_t kNoMemory = -2142;
    return SendBitmapCommand({-3029, -2064, -2065}, rowBytes, rows, bitmap, [&](CommandText& t) -> std::int32_t {
        if (graphicName == nullptr) return kNoMemory;
        OemText name;
        if (!name.Convert(graphicName)) return kNoMemory;
        t.Format("GD\"%s\"%d,%d,", name.view(), rowBytes, rows);
        return 0;
    });
}

extern "C" TAVLEN_API int32_t LBL_RecallBinGraphics(int32_t x, int32_t y, const tavlen_char16* graphicName) {
    constexpr std::int32_t kBadName = -2068;
    return RunCommand({-3030, -2067}, [&](CommandText& t) -> std::int32_t {
        if (graphicName == nullptr) return kBadName;
        OemText name;
        if (!name.Convert(graphicName)) return -2066;
        t.Format("GC%d,%d,\"%s\"\r\n", x, y, name.view());
        return IsValidName(name) ? 0 : kBadName;
    });
}

extern "C" TAVLEN_API int32_t LBL_DrawBinGraphics(int32_t x, int32_t y, int32_t rowBytes, int32_t rows,
                                                  const uint8_t* bitmap) {
    return SendBitmapCommand({-3031, -2069, -2070}, rowBytes, rows, bitmap, [&](CommandText& t) -> std::int32_t {
        t.Format("GW%d,%d,%d,%d", x, y, rowBytes, rows);
        return 0;
    });
}
