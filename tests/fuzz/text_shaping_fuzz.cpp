// Fuzz target for the Linux backend's text in installed fonts: the line laid
// out with FriBidi and HarfBuzz, faces taken for characters the face lacks,
// the glyphs drawn. The first four bytes choose the face, the turn, the size
// and the attributes; the rest is the text, each pair of bytes a UTF-16 unit
// taken mostly from the blocks of scripts that shape, reorder or mix
// directions (bidirectional controls, combining marks and lone surrogates
// among them). The text must measure; a second font of the same request
// (its face from the cache) must measure and draw the same dots.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/text_geometry.h"
#include "platform/platform.h"

namespace {

namespace platform = tavlen::platform;
namespace textgfx = tavlen::textgfx;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void* AllocateZeroed(std::size_t bytes) { return std::calloc(1, bytes); }
void Release(void* block) { std::free(block); }
constexpr tavlen::BitmapMemory kHeap{&AllocateZeroed, &Release};

// A unit from two bytes: the top four bits pick a block, the rest a place in it.
char16_t Unit(std::uint8_t hi, std::uint8_t lo) {
    struct Block {
        char16_t first;
        std::uint16_t size;
    };
    static const Block kBlocks[] = {
        {0x0020, 0x60},    // ASCII
        {0x0600, 0x100},   // Arabic
        {0x0590, 0x70},    // Hebrew
        {0x0900, 0x80},    // Devanagari
        {0x0980, 0x80},    // Bengali
        {0x0E00, 0x80},    // Thai
        {0x1780, 0x80},    // Khmer
        {0x1000, 0xA0},    // Myanmar
        {0x0300, 0x70},    // combining marks
        {0x2000, 0x70},    // spaces, joiners, marks, embeddings, isolates
        {0xFE00, 0x10},    // variation selectors
        {0xD800, 0x800},   // surrogates, paired or not
        {0x0B80, 0x80},    // Tamil
        {0x00A0, 0x60},    // Latin-1
        {0x0000, 0x20},    // controls
        {0x0000, 0xFFFF},  // anything
    };
    const Block& b = kBlocks[hi >> 4];
    return static_cast<char16_t>(b.first + ((static_cast<unsigned>(hi & 0x0F) << 8 | lo) % b.size));
}

struct Drawn {
    bool ok = false;
    std::int32_t cx = 0, cy = 0;
    std::vector<std::uint8_t> bits;
};

Drawn Draw(const platform::FontRequest& request, std::int32_t orientation, const std::u16string& text) {
    Drawn d;
    const platform::FontHandle font = platform::OpenTextFont(request);
    if (!platform::IsValid(font)) return d;
    d.ok = platform::MeasureText(font, text.data(), text.size(), d.cx, d.cy);
    Check(d.ok);
    Check(d.cx >= 0 && d.cy >= 0);
    textgfx::Layout l{};
    if (d.cx <= 8192 && d.cy <= 512 && textgfx::ComputeLayout(orientation, 1000, 1000, d.cx, d.cy, l)) {
        tavlen::Bitmap bitmap;
        Check(bitmap.Allocate(kHeap, static_cast<std::uint32_t>(l.width), static_cast<std::uint32_t>(l.height)));
        bitmap.Fill(0xFF);
        Check(platform::DrawTextBits(font, text.data(), text.size(), bitmap, l.tx, l.ty));
        d.bits.assign(bitmap.bits(), bitmap.bits() + bitmap.size());
    }
    platform::CloseTextFont(font);
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    static const char16_t* const kFaces[] = {u"DejaVu Sans",    u"Noto Sans Arabic", u"Noto Sans Devanagari",
                                             u"Noto Sans Thai", u"Noto Sans Hebrew", u"No Such Face"};
    const std::int32_t orientation = 1 + data[1] % 8;
    const std::uint8_t flags = data[3];
    const platform::FontRequest request{(flags & 0x10) != 0 ? 8 + data[2] % 64 : -(6 + data[2] % 64),
                                        (flags & 0x20) != 0 ? 4 + data[2] % 16 : 0,
                                        textgfx::EscapementFor(orientation),
                                        (flags & 0x01) != 0 ? 700 : 400,
                                        (flags & 0x02) != 0,
                                        (flags & 0x04) != 0,
                                        (flags & 0x08) != 0,
                                        kFaces[data[0] % (sizeof kFaces / sizeof kFaces[0])]};
    std::u16string text;
    for (std::size_t i = 4; i + 1 < size && text.size() < 96; i += 2) text.push_back(Unit(data[i], data[i + 1]));
    if (text.empty()) return 0;
    const Drawn first = Draw(request, orientation, text);
    if (!first.ok) return 0;
    const Drawn again = Draw(request, orientation, text);
    Check(again.ok && again.cx == first.cx && again.cy == first.cy && again.bits == first.bits);
    return 0;
}
