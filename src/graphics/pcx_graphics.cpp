// Stored PCX graphics: list, delete, store a file, place, and the call that
// does delete, store and place in one go.
#include <cstdint>

#include "commands/command.h"
#include "commands/text.h"
#include "graphics/named_graphic.h"
#include "graphics/pcx_graphics.h"
#include "tavlen.h"

namespace platform = tavlen::platform;
using tavlen::CodesOf;
using tavlen::CommandText;
using tavlen::OemText;
using tavlen::State;
using tavlen::StoreError;
using tavlen::codes::Role;
using tavlen::graphics::DeleteNamedGraphic;
using tavlen::graphics::NamedGraphicCodesOf;
using tavlen::graphics::PlaceNamedGraphic;

namespace {

const char16_t* Units(const tavlen_char16* text) { return reinterpret_cast<const char16_t*>(text); }

}  // namespace

namespace tavlen::graphics {

std::int32_t StorePcxFile(std::string_view oemName, const tavlen_char16* nameText, const char16_t* path,
                          const StoreCodes& codes) {
    const platform::Result<platform::FileHandle> opened = platform::OpenFileForReading(path);
    if (opened.error == platform::kNoMemoryError) return StoreError(codes.pathNoMemory);
    if (!platform::IsValid(opened.value)) {
        ArgumentNote note = PathNote(path);
        if (opened.error == 0) note.Text(": not a regular file");
        return StoreNoted(codes.cannotOpen, note, opened.error);
    }
    const tavlen::graphics::ScopedFile file(opened.value);
    const std::int64_t size = platform::FileSize(file.get());
    if (size > INT32_MAX) {
        return StoreNoted(codes.cannotOpen, PathNote(path).Text(": ").Number(size).Text(" bytes, 2 GiB or more"));
    }
    return StoreOpenPcxFile(oemName, nameText, file.get(), codes);
}

std::int32_t StoreOpenPcxFile(std::string_view oemName, const tavlen_char16* nameText, platform::FileHandle file,
                              const StoreCodes& codes) {
    ConnectionState& s = State();
    // The printer reads the size as a signed 32-bit number.
    const std::int64_t size = platform::FileSize(file);
    if (size < 0 || size > INT32_MAX) return StoreError(codes.cannotOpen);
    if (const Refusal r = CheckStoredName("graphicName", nameText, oemName, codes.badName)) return r.Store();

    CommandText text = CommandBufferText();
    text.Format("GM\"%s\"%d\r\n", oemName, size);
    s.commandLength = text.size();
    // Once the header is out, the printer reads the next `size` bytes as the
    // file: a transfer cut short ends the connection (see Transfer).
    const Transfer transfer;
    if (SendCommandBuffer() < 0) return transfer.Fail(codes.headerFailed);

    s.commandBuffer[0] = 0;
    s.commandLength = 0;
    if (SendPieces(&FileSource, &file, static_cast<std::uint64_t>(size), false) != PiecesResult::kSent) {
        return transfer.Fail(codes.dataFailed);
    }
    return 0;
}

}  // namespace tavlen::graphics

extern "C" TAVLEN_API int32_t LBL_PcxGraphicsList(void) {
    const tavlen::ContextLock contextLock;
    return tavlen::SendFormatted(CodesOf("LBL_PcxGraphicsList"), "GI\r\n");
}

extern "C" TAVLEN_API int32_t LBL_PcxGraphicsDel(const tavlen_char16* graphicName) {
    const tavlen::ContextLock contextLock;
    return DeleteNamedGraphic(NamedGraphicCodesOf("LBL_PcxGraphicsDel"), "GK", graphicName);
}

// The path names the file as it is, in UTF-16; it is not passed through the
// OEM code page, so every file that exists can be sent.
extern "C" TAVLEN_API int32_t LBL_PcxGraphicsDownload(const tavlen_char16* graphicName, const tavlen_char16* path) {
    const tavlen::ContextLock contextLock;
    constexpr auto kCall = tavlen::OpeningCodesOf("LBL_PcxGraphicsDownload");
    constexpr auto kCodes = tavlen::graphics::StoreCodesOf(kCall.call);
    const tavlen::CallName callName(kCall.call);
    if (const std::int32_t r = tavlen::OpenCommand(kCall); r != 0) return r;

    OemText name;
    if (const tavlen::Refusal r = tavlen::ConvertArgument(
            "graphicName", graphicName, name, {kCodes.badName, kCodes.badName, kCall.Code(Role::kNoMemory)})) {
        return r.Store();
    }
    if (path == nullptr) return tavlen::StoreNoted(kCodes.pathNoMemory, tavlen::NullNote("path"));
    return tavlen::graphics::StorePcxFile(name.view(), graphicName, Units(path), kCodes);
}

extern "C" TAVLEN_API int32_t LBL_DrawPcxGraphics(int32_t x, int32_t y, const tavlen_char16* graphicName) {
    const tavlen::ContextLock contextLock;
    return PlaceNamedGraphic(NamedGraphicCodesOf("LBL_DrawPcxGraphics"), "GG", x, y, graphicName);
}

// The graphic is named after the file: the whole path when it is shorter
// than 16 UTF-16 units, else its last 15, folders and extension included.
extern "C" TAVLEN_API int32_t LBL_PrintPCX(int32_t x, int32_t y, const tavlen_char16* path) {
    const tavlen::ContextLock contextLock;
    constexpr auto kCodes = CodesOf("LBL_PrintPCX");
    constexpr std::int32_t kFailed = kCodes.sendFailed;
    const tavlen::CallName callName(kCodes.call);
    if (!tavlen::ConnectionIsOpen()) return StoreError(kCodes.notOpen);
    if (path == nullptr) return tavlen::StoreNoted(kFailed, tavlen::NullNote("path"));
    std::size_t length = 0;
    while (path[length] != 0) ++length;
    tavlen_char16 name[16] = {};
    const std::size_t from = length < 16 ? 0 : length - 15;
    for (std::size_t i = from; i < length; ++i) name[i - from] = path[i];

    if (LBL_PcxGraphicsDel(name) < 0 || LBL_PcxGraphicsDownload(name, path) < 0 ||
        LBL_DrawPcxGraphics(x, y, name) < 0) {
        return tavlen::StoreKeepingStepReason(kFailed);
    }
    return 0;
}
