/*
 * Serves the compile-time table of codes to run-time callers as a copy without the roles, built
 * during compilation and searched from the first row to the last.
 */
#include "base/codes.h"

#include <array>
#include <cstring>

namespace tavlen::codes {

namespace {

constexpr std::size_t kRowCount = sizeof kRows / sizeof kRows[0];

constexpr std::array<Meaning, kRowCount> MakeMeanings() {
    std::array<Meaning, kRowCount> out{};
    for (std::size_t i = 0; i < kRowCount; ++i) out[i] = {kRows[i].code, kRows[i].call, kRows[i].text};
    return out;
}

constexpr std::array<Meaning, kRowCount> kMeanings = MakeMeanings();

}  // namespace

std::span<const Meaning> AllMeanings() { return kMeanings; }

const Meaning* Find(const char* call, std::int32_t code) {
    for (const Meaning& m : kMeanings) {
        if (m.code != code) continue;
        // A null call accepts the first row with the number, so table order decides.
        if (call == nullptr || std::strcmp(call, m.call) == 0) return &m;
    }
    return nullptr;
}

}  // namespace tavlen::codes
