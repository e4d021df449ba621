// Text in an installed font through the exported call: a short label line
// and a long one (some 3000 dots; rows of up to 4096 dots always fit),
// unturned and turned a quarter, and a 40-character Arabic line, laid out,
// rendered with FreeType, written as a scratch PCX file and stored to the
// capture file. The references: FreeType rendering the short line into a
// bitmap with the face loaded and sized once, as a program drawing text
// itself would; HarfBuzz shaping the Arabic line on such a face and
// FreeType rendering its glyphs.
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "tavlen.h"

namespace {

void Render(benchmark::State& state, const std::u16string& text, std::int32_t height) {
    tavlen::bench::WorkDir dir;
    const auto orientation = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        if (OpenPort(0) != 0) state.SkipWithError("capture file");
        const std::int32_t r =
            LBL_DrawTextTrueTypeW(100, 100, height, 0, u"DejaVu Sans", orientation, 0, 0, 0, 0, u"bench", text.c_str());
        if (r != 0) state.SkipWithError("render");
        ClosePort();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// A line drawn again and again with the port kept open, restarted now and
// then so that the capture file stays small.
void Kept(benchmark::State& state, const char16_t* face, const char16_t* text) {
    tavlen::bench::WorkDir dir;
    if (OpenPort(0) != 0) state.SkipWithError("capture file");
    int n = 0;
    for (auto _ : state) {
        if (++n == 4096) {
            state.PauseTiming();
            ClosePort();
            OpenPort(0);
            n = 0;
            state.ResumeTiming();
        }
        if (LBL_DrawTextTrueTypeW(100, 100, -32, 0, face, 1, 0, 0, 0, 0, u"bench", text) != 0) {
            state.SkipWithError("render");
        }
    }
    ClosePort();
}

// 40 characters of Arabic ("peace be upon you, dear friends, thank you"):
// joined letters, a ligature, marks.
const char16_t kArabicLine[] =
    u"\u0627\u0644\u0633\u0644\u0627\u0645 \u0639\u0644\u064a\u0643\u0645 "
    u"\u064a\u0627 \u0623\u0635\u062f\u0642\u0627\u0626\u064a "
    u"\u0627\u0644\u0643\u0631\u0627\u0645\u060c \u0634\u0643\u0631\u064b\u0627 "
    u"\u0644\u0643";

void ShortLineKept(benchmark::State& state) { Kept(state, u"DejaVu Sans", u"Lot 4711 / 2026-12-22"); }
BENCHMARK(ShortLineKept)->Unit(benchmark::kMicrosecond);
void ArabicLineKept(benchmark::State& state) { Kept(state, u"Noto Sans Arabic", kArabicLine); }
BENCHMARK(ArabicLineKept)->Unit(benchmark::kMicrosecond);

void ShortLine(benchmark::State& state) { Render(state, u"Lot 4711 / 2026-12-22", -32); }

void LongLine(benchmark::State& state) {
    std::u16string text;
    for (int i = 0; i < 4; ++i) text += u"The quick brown fox jumps over the lazy dog. ";
    Render(state, text, -32);
}

// The face file fontconfig gives for the name.
std::string FaceFile(const char* family) {
    FcInit();
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    std::string file;
    FcChar8* path = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
        file = reinterpret_cast<const char*>(path);
    }
    if (match != nullptr) FcPatternDestroy(match);
    return file;
}

void FreeTypeShortLine(benchmark::State& state) {
    const std::u16string text = u"Lot 4711 / 2026-12-22";
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, FaceFile("DejaVu Sans").c_str(), 0, &face) != 0 ||
        FT_Set_Char_Size(face, 0, 32 * 64, 72, 72) != 0) {
        state.SkipWithError("no face");
        return;
    }
    // A line of 32 rows as wide as the text can be.
    const int width = 32 * static_cast<int>(text.size()), height = 40, rowBytes = (width + 7) / 8;
    std::vector<unsigned char> bits(static_cast<std::size_t>(rowBytes) * height);
    for (auto _ : state) {
        std::memset(bits.data(), 0, bits.size());
        long pen = 0;
        for (const char16_t c : text) {
            if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0) continue;
            const FT_GlyphSlot slot = face->glyph;
            for (unsigned row = 0; row < slot->bitmap.rows; ++row) {
                const unsigned char* line = slot->bitmap.buffer + static_cast<long>(row) * slot->bitmap.pitch;
                const long y = 30 - slot->bitmap_top + static_cast<long>(row);
                if (y < 0 || y >= height) continue;
                for (unsigned col = 0; col < slot->bitmap.width; ++col) {
                    if ((line[col / 8] & (0x80 >> (col % 8))) == 0) continue;
                    const long x = pen + slot->bitmap_left + static_cast<long>(col);
                    if (x >= 0 && x < width) bits[static_cast<std::size_t>(y * rowBytes + x / 8)] |= 0x80 >> (x % 8);
                }
            }
            pen += (slot->advance.x + 32) >> 6;
        }
        benchmark::DoNotOptimize(bits.data());
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

BENCHMARK(FreeTypeShortLine)->Unit(benchmark::kMicrosecond);

// The Arabic line shaped by HarfBuzz on a FreeType face loaded and sized
// once, its glyphs rendered by FreeType into a bitmap.
void HarfBuzzArabicLine(benchmark::State& state) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, FaceFile("Noto Sans Arabic").c_str(), 0, &face) != 0 ||
        FT_Set_Char_Size(face, 0, 32 * 64, 72, 72) != 0) {
        state.SkipWithError("no face");
        return;
    }
    hb_font_t* font = hb_ft_font_create_referenced(face);
    hb_ft_font_set_load_flags(font, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO);
    hb_buffer_t* buffer = hb_buffer_create();
    const std::u16string text = kArabicLine;
    const int width = 32 * static_cast<int>(text.size()), height = 60, rowBytes = (width + 7) / 8;
    std::vector<unsigned char> bits(static_cast<std::size_t>(rowBytes) * height);
    for (auto _ : state) {
        std::memset(bits.data(), 0, bits.size());
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf16(buffer, reinterpret_cast<const std::uint16_t*>(text.data()), static_cast<int>(text.size()),
                            0, -1);
        hb_buffer_set_direction(buffer, HB_DIRECTION_RTL);
        hb_buffer_set_script(buffer, HB_SCRIPT_ARABIC);
        hb_shape(font, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
        long pen = 0;
        for (unsigned i = 0; i < count; ++i) {
            if (FT_Load_Glyph(face, info[i].codepoint, FT_LOAD_RENDER | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) == 0) {
                const FT_GlyphSlot slot = face->glyph;
                const long x0 = ((pen + pos[i].x_offset + 32) >> 6) + slot->bitmap_left;
                const long y0 = 44 - slot->bitmap_top - ((pos[i].y_offset + 32) >> 6);
                for (unsigned row = 0; row < slot->bitmap.rows; ++row) {
                    const unsigned char* line = slot->bitmap.buffer + static_cast<long>(row) * slot->bitmap.pitch;
                    const long y = y0 + static_cast<long>(row);
                    if (y < 0 || y >= height) continue;
                    for (unsigned col = 0; col < slot->bitmap.width; ++col) {
                        if ((line[col / 8] & (0x80 >> (col % 8))) == 0) continue;
                        const long x = x0 + static_cast<long>(col);
                        if (x >= 0 && x < width)
                            bits[static_cast<std::size_t>(y * rowBytes + x / 8)] |= 0x80 >> (x % 8);
                    }
                }
            }
            pen += pos[i].x_advance;
        }
        benchmark::DoNotOptimize(bits.data());
    }
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(HarfBuzzArabicLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(ShortLine)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(LongLine)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
