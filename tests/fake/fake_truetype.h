// The fake platform's fonts and scratch files: records what the core asks
// of them and fails steps on request.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tavlen::fake {

struct FontCall {
    platform::FontRequest request;
    std::u16string face;  // the request's face, copied
};

struct DrawCall {
    std::u16string text;
    std::int32_t width, height, tx, ty;
    bool allLight;  // whether the bitmap came in all light
};

struct FakeTrueType {
    // Faults are in the fault table (kOpenTextFont, kMeasureText,
    // kDrawTextBits, kCreateScratchFile, kScratchPathMemory).
    // The extent that MeasureText reports for any text.
    std::int32_t cx = 100;
    std::int32_t cy = 26;
    // Non-zero: the extent along the text is this many dots per UTF-16 unit
    // (cx is then not used).
    std::int32_t cxPerUnit = 0;
    // Which dots (u along the line, v across it) of the unturned text box
    // are ink; FakeInk when not set.
    std::function<bool(std::int32_t, std::int32_t)> ink;

    std::vector<FontCall> fonts;
    std::vector<std::u16string> measured;
    std::vector<DrawCall> draws;
    int liveFonts = 0;

    // Scratch files. Names in `existing` count as taken by someone else.
    std::set<std::u16string> existing;
    std::vector<std::u16string> scratchTried;  // every name asked for
    // Each scratch file when it was closed (and so removed).
    std::vector<std::u16string> closedNames;
    std::vector<std::string> closedContents;
};

FakeTrueType& TrueType();
void ResetText();
// Called by the fake's CloseFile for a scratch file.
void ScratchClosed(const std::u16string& name, const std::string& content);

// What the fake draws: the top edge and the left edge of the unturned text
// box (cx x cy), so that each turn puts ink in a corner of its own.
bool FakeInk(std::int32_t u, std::int32_t v, std::int32_t cx, std::int32_t cy);

}  // namespace tavlen::fake
