// Text in an installed font: rendered on the host, written as a scratch PCX
// file, stored in the printer under the caller's name and placed.
#include <cstdint>

#include "commands/command.h"
#include "commands/text.h"
#include "graphics/fresh_name.h"
#include "graphics/pcx.h"
#include "graphics/pcx_graphics.h"
#include "graphics/truetype.h"
#include "tavlen.h"
#include "transport/locations.h"

namespace platform = tavlen::platform;
using tavlen::StoreError;

namespace {

using tavlen::HeapBlock;
using tavlen::ScopedFont;

// "varnel-<16 random hex digits>.pcx" in the current directory: a name
// nobody can guess, so none can be planted there in advance. A name that
// exists (a file or link of someone else's, or a rare collision) is skipped,
// never opened, and a new one drawn.
platform::ScratchFileResult CreateScratch() {
    constexpr int kAttempts = 100;
    platform::ScratchFileResult r{platform::ScratchFileResult::Status::kFailed, platform::kInvalidHandle};
    for (int i = 0; i < kAttempts; ++i) {
        char16_t name[] = u"varnel-0000000000000000.pcx";
        if (!tavlen::graphics::RandomDigits(name + 7)) return r;
        char16_t path[tavlen::kEnvironmentPathUnits];
        if (!tavlen::ScratchPath(name, path)) return r;
        r = platform::CreateScratchFile(path);
        if (r.status != platform::ScratchFileResult::Status::kExists) return r;
    }
    return r;
}

// Writes the PCX file: the text-graphic header, then each row encoded.
std::int32_t WritePcx(platform::FileHandle file, const tavlen::Bitmap& bitmap) {
    namespace pcx = tavlen::pcx;
    namespace textgfx = tavlen::textgfx;
    const auto rowBytes = static_cast<std::int32_t>(bitmap.rowBytes());
    pcx::HeaderFields fields{};
    fields.version = pcx::kVersionTextGraphic;
    fields.width = bitmap.width();
    fields.height = bitmap.height();
    fields.bytesPerLine = static_cast<std::uint16_t>(rowBytes);
    std::uint8_t header[pcx::kHeaderSize];
    pcx::WriteHeader(header, fields);
    if (!platform::WriteToFile(file, header, sizeof header)) return textgfx::kCannotCreateFile;

    // Encoded rows are gathered and written in blocks of about 16 KiB.
    constexpr std::size_t kBlock = 16384;
    const HeapBlock block(kBlock + 2 * static_cast<std::size_t>(rowBytes), false);
    auto* const lines = block.as<std::uint8_t>();
    if (lines == nullptr) return textgfx::kNoLineMemory;
    std::size_t used = 0;
    for (std::uint32_t y = 0; y < bitmap.height(); ++y) {
        const std::int32_t n = pcx::EncodeRow(lines + used, bitmap.Row(y), rowBytes, pcx::kEscapeFromTextGraphic);
        if (n > textgfx::kMaxEncodedRow) return textgfx::kRowTooLong;
        used += static_cast<std::size_t>(n);
        if (used >= kBlock) {
            if (!platform::WriteToFile(file, lines, used)) return textgfx::kCannotCreateFile;
            used = 0;
        }
    }
    if (used != 0 && !platform::WriteToFile(file, lines, used)) return textgfx::kCannotCreateFile;
    return 0;
}

}  // namespace

namespace tavlen::textgfx {

// The storing and placing steps run the PCX calls, whose codes the TrueType
// call reports as its own.
namespace {
using codes::Of;
using codes::Role;
constexpr const char* kStore = "LBL_PcxGraphicsDownload";
constexpr const char* kPlace = "LBL_DrawPcxGraphics";
static_assert(Of(kCall, Role::kStep2NotOpen) == Of(kStore, Role::kNotOpen) &&
              Of(kCall, Role::kStep2NoMemory) == Of(kStore, Role::kNoMemory) &&
              Of(kCall, Role::kCannotOpen) == Of(kStore, Role::kCannotOpen) &&
              Of(kCall, Role::kStep2BadName) == Of(kStore, Role::kBadName) &&
              Of(kCall, Role::kStep2HeaderFailed) == Of(kStore, Role::kHeaderFailed) &&
              Of(kCall, Role::kStep2DataFailed) == Of(kStore, Role::kDataFailed));
static_assert(Of(kCall, Role::kStep3NotOpen) == Of(kPlace, Role::kNotOpen) &&
              Of(kCall, Role::kStep3NoMemory) == Of(kPlace, Role::kNoMemory) &&
              Of(kCall, Role::kStep3BadName) == Of(kPlace, Role::kBadName) &&
              Of(kCall, Role::kStep3SendFailed) == Of(kPlace, Role::kSendFailed));
}  // namespace

std::int32_t StoreTextGraphic(const Bitmap& bitmap, const tavlen_char16* graphicName) {
    const platform::ScratchFileResult scratch = CreateScratch();
    if (scratch.status != platform::ScratchFileResult::Status::kCreated) return StoreError(kCannotCreateFile);
    // Closing the file removes it, on every way out.
    const graphics::ScopedFile file(scratch.file);
    if (const std::int32_t r = WritePcx(file.get(), bitmap); r != 0) return StoreError(r);

    // The graphic may not exist yet, so a refused delete does not matter;
    // one that did not go out does: the printer holds a cut command.
    if (LBL_PcxGraphicsDel(graphicName) == Of("LBL_PcxGraphicsDel", Role::kSendFailed)) {
        return StoreError(Of(kCall, Role::kStepSendFailed));
    }

    // The storing step of LBL_PcxGraphicsDownload, with its codes, on the
    // file just written: it is read back through the handle that wrote it,
    // so nobody can swap it in between.
    constexpr auto kStep = OpeningCodesOf("LBL_PcxGraphicsDownload");
    constexpr graphics::StoreCodes kCodes = graphics::StoreCodesOf(kStep.call);
    if (const std::int32_t r = OpenCommand(kStep); r != 0) return r;
    OemText name;
    if (const Refusal r = ConvertArgument("graphicName", graphicName, name,
                                          {kCodes.badName, kCodes.badName, kStep.Code(codes::Role::kNoMemory)})) {
        return r.Store();
    }
    const std::int32_t stored = graphics::StoreOpenPcxFile(name.view(), graphicName, file.get(), kCodes);
    // The success of the storing step is stored, as the call's is.
    return stored == 0 ? StoreError(0) : stored;
}

}  // namespace tavlen::textgfx

extern "C" TAVLEN_API int32_t LBL_DrawTextTrueTypeW(int32_t x, int32_t y, int32_t fontHeight, int32_t fontWidth,
                                                    const tavlen_char16* faceName, int32_t orientation, int32_t weight,
                                                    uint32_t italic, uint32_t underline, uint32_t strikeOut,
                                                    const tavlen_char16* graphicName, const tavlen_char16* text) {
    const tavlen::ContextLock contextLock;
    namespace textgfx = tavlen::textgfx;
    constexpr auto kCodes = tavlen::OpeningCodesOf(textgfx::kCall);
    const tavlen::CallName callName(kCodes.call);
    if (const std::int32_t r = tavlen::OpenCommand(kCodes); r != 0) return r;

    using tavlen::StoreNoted;
    if (faceName == nullptr) return StoreNoted(textgfx::kNothingToDraw, tavlen::NullNote("faceName"));
    if (text == nullptr) return StoreNoted(textgfx::kNothingToDraw, tavlen::NullNote("text"));
    if (text[0] == 0) return StoreNoted(textgfx::kNothingToDraw, tavlen::ArgumentNote("text").Text("empty"));
    if (orientation < 1 || orientation > 8) {
        return StoreNoted(textgfx::kNothingToDraw, tavlen::RangeNote("orientation", orientation, 1, 8));
    }
    std::size_t units = 0;
    while (text[units] != 0) ++units;
    const platform::FontRequest request{fontHeight,
                                        fontWidth,
                                        textgfx::EscapementFor(orientation),
                                        weight == 0 ? 400 : weight,
                                        italic != 0,
                                        underline != 0,
                                        strikeOut != 0,
                                        reinterpret_cast<const char16_t*>(faceName)};
    const ScopedFont font(platform::OpenTextFont(request));
    if (!platform::IsValid(font.get())) return StoreError(textgfx::kNoDeviceContext);

    const auto* units16 = reinterpret_cast<const char16_t*>(text);
    std::int32_t cx = 0, cy = 0;
    // A long text is measured in growing prefixes first, and refused as soon
    // as one is longer than any side a graphic can have: the work stays in
    // proportion to what could be sent, however long the text.
    constexpr std::size_t kFirstPrefix = 1024;
    for (std::size_t n = kFirstPrefix; n < units; n *= 4) {
        // A prefix never ends between the two halves of a surrogate pair.
        const std::size_t cut = units16[n - 1] >= 0xD800 && units16[n - 1] <= 0xDBFF ? n + 1 : n;
        if (!platform::MeasureText(font.get(), units16, cut, cx, cy)) return StoreError(textgfx::kNothingToDraw);
        if (cx > textgfx::kMaxSide || cy > textgfx::kMaxSide) return StoreError(textgfx::kNothingToDraw);
    }
    textgfx::Layout layout{};
    if (!platform::MeasureText(font.get(), units16, units, cx, cy) ||
        !textgfx::ComputeLayout(orientation, x, y, cx, cy, layout)) {
        return StoreError(textgfx::kNothingToDraw);
    }

    // The sides are multiples of 16, so the rows are width / 8 bytes.
    tavlen::Bitmap bitmap;
    if (!bitmap.Allocate(tavlen::kProcessHeap, static_cast<std::uint32_t>(layout.width),
                         static_cast<std::uint32_t>(layout.height))) {
        return StoreError(textgfx::kNoBitmapMemory);
    }
    bitmap.Fill(0xFF);
    if (!platform::DrawTextBits(font.get(), units16, units, bitmap, layout.tx, layout.ty)) {
        return StoreError(textgfx::kNoDeviceContext);
    }

    if (const std::int32_t stored = textgfx::StoreTextGraphic(bitmap, graphicName); stored < 0) return stored;
    // A draw command that does not go out fails the call with its own code.
    return LBL_DrawPcxGraphics(layout.gx, layout.gy, graphicName);
}
