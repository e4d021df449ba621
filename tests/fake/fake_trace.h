// The fake platform's environment, append-only files and wall clock, for
// the trace tests. Not cleared by fake::Reset(): the trace tests set and
// clear it themselves.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tavlen::fake {

struct FakeEnvironment {
    std::map<std::string, std::u16string> variables;
    int appendOpens = 0;
    // The wall clock in microseconds since 1970; each reading advances it
    // by `clockStep`.
    std::int64_t clock = 0;
    std::int64_t clockStep = 0;
};

FakeEnvironment& Environment();

}  // namespace tavlen::fake
