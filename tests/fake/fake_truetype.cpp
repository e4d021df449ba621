/*
 * Keeps the fake's font and scratch-file record, to which ScratchClosed adds the name and last
 * content of a closed file.
 */
#include "fake/fake_truetype.h"

#include "fake/fake_platform.h"
#include "base/text_geometry.h"

namespace tavlen::fake {

namespace {
FakeTrueType g_text;
}  // namespace

FakeTrueType& TrueType() { return g_text; }
void ResetText() { g_text = FakeTrueType{}; }

void ScratchClosed(const std::u16string& name, const std::string& content) {
    g_text.closedNames.push_back(name);
    g_text.closedContents.push_back(content);
}

// For a 3 x 2 box the ink is (0,0), (1,0), (2,0) and (0,1).
bool FakeInk(std::int32_t u, std::int32_t v, std::int32_t cx, std::int32_t cy) {
    return (v == 0 && u < cx) || (u == 0 && v < cy);
}

}  // namespace tavlen::fake
