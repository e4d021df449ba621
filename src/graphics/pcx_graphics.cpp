// Stored PCX graphics: list, delete, store a file, place, and the call that
// does delete, store and place in one go.
#include <cstdint>

#include "commands/command.h"
#include "commands/text.h"
#include "graphics/pcx_store.h"
#include "tavlen.h"

namespace platform = tavlen::platform;
using tavlen::CommandText;
using tavlen::OemText;
using tavlen::RunCommand;
using tavlen::State;
using tavlen::StoreError;
using tavlen::graphics::IsValidGraphicName;

namespace {

const char16_t* Units(const tavlen_char16* text) { return reinterpret_cast<const char16_t*>(text); }

}  // namespace

namespace tavlen::graphics {

std::int32_t StorePcxFile(std::string_view oemName, const char16_t* path, const StoreCodes& codes) {
    const platform::FileOpenResult opened = platform::OpenFileForReading(path);
    if (opened.status == platform::FileOpenResult::Status::kNoMemory) return StoreError(codes.pathNoMemory);
    if (opened.status != platform::FileOpenResult::Status::kOpened) return StoreError(codes.cannotOpen);
    const tavlen::graphics::ScopedFile file(opened.file);
    return StoreOpenPcxFile(oemName, file.get(), codes);
}

std::int32_t StoreOpenPcxFile(std::string_view oemName, platform::Handle file, const StoreCodes& codes) {
    ConnectionState& s = State();
    // The printer reads the size as a signed 32-bit number.
    const std::int64_t size = platform::FileSize(file);
    if (size < 0 || size > INT32_MAX) return StoreError(codes.cannotOpen);
    if (!IsValidGraphicName(oemName)) return StoreError(codes.badName);

    CommandText text(s.commandBuffer, kCommandBufferSize);
    text.Format("GM\"%s\"%d\r\n", oemName, size);
    s.commandLength = text.size();
    if (SendCommandBuffer() < 0) return StoreError(codes.headerFailed);

    s.commandBuffer[0] = 0;
    s.commandLength = 0;
    const auto total = static_cast<std::uint64_t>(size);
    for (std::uint64_t offset = 0; offset < total;) {
        const auto piece = static_cast<std::uint32_t>(
            total - offset < kCommandBufferSize ? total - offset : kCommandBufferSize);
        if (!tavlen::ReadFilePiece(file, offset, s.commandBuffer, piece)) return StoreError(codes.dataFailed);
        s.commandLength = piece;
        if (SendCommandBuffer() < 0) return StoreError(codes.dataFailed);
        offset += piece;
    }
    return 0;
}

}  // namespace tavlen::graphics

extern "C" TAVLEN_API int32_t LBL_PcxGraphicsList(void) { return tavlen::SendFormatted({-3021, -2040}, "GI\r\n"); }

extern "C" TAVLEN_API int32_t LBL_PcxGraphicsDel(const tavlen_char16* graphicName) {
    constexpr std::int32_t kBadName = -2042;
    return RunCommand({-3022, -2043}, [&](CommandText& t) -> std::int32_t {
        if (graphicName == nullptr) return kBadName;
        OemText name;
        if (!name.Convert(graphicName)) return -2041;
        if (!IsValidGraphicName(name.view())) return kBadName;
        t.Format("GK\"%s\"\r\n", name.view());
        return 0;
    });
}

// The path names the file as it is, in UTF-16; it is not passed through the
// OEM code page, so every file that exists can be sent.
extern "C" TAVLEN_API int32_t LBL_PcxGraphicsDownload(const tavlen_char16* graphicName, const tavlen_char16* path) {
    if (!tavlen::ConnectionIsOpen()) return StoreError(-3023);
    tavlen::ConnectionState& s = State();
    if (s.commandBuffer == nullptr) return StoreError(-3023);
    s.commandBuffer[0] = 0;
    s.commandLength = 0;

    constexpr tavlen::graphics::StoreCodes kCodes{-2045, -2046, -2047, -2048, -2049};
    if (graphicName == nullptr) return StoreError(kCodes.badName);
    OemText name;
    if (!name.Convert(graphicName)) return StoreError(-2044);
    if (path == nullptr) return StoreError(kCodes.pathNoMemory);
    return tavlen::graphics::StorePcxFile(name.view(), Units(path), kCodes);
}

extern "C" TAVLEN_API int32_t LBL_DrawPcxGraphics(int32_t x, int32_t y, const tavlen_char16* graphicName) {
    constexpr std::int32_t kBadName = -2051;
    return RunCommand({-3024, -2052}, [&](CommandText& t) -> std::int32_t {
        if (graphicName == nullptr) return kBadName;
        OemText name;
        if (!name.Convert(graphicName)) return -2050;
        if (!IsValidGraphicName(name.view())) return kBadName;
        t.Format("GG%d,%d,\"%s\"\r\n", x, y, name.view());
        return 0;
    });
}

// The graphic is named after the file: the whole path when it is shorter
// than 16 UTF-16 units, else its last 15, folders and extension included.
extern "C" TAVLEN_API int32_t LBL_PrintPCX(int32_t x, int32_t y, const tavlen_char16* path) {
    constexpr std::int32_t kFailed = -2053;
    if (!tavlen::ConnectionIsOpen()) return StoreError(-3025);
    if (path == nullptr) return StoreError(kFailed);
    std::size_t length = 0;
    while (path[length] != 0) ++length;
    tavlen_char16 name[16] = {};
    const std::size_t from = length < 16 ? 0 : length - 15;
    for (std::size_t i = from; i < length; ++i) name[i - from] = path[i];

    if (LBL_PcxGraphicsDel(name) < 0 || LBL_PcxGraphicsDownload(name, path) < 0 ||
        LBL_DrawPcxGraphics(x, y, name) < 0) {
        return StoreError(kFailed);
    }
    return 0;
}
