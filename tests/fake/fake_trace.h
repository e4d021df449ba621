// The fake platform's environment and append-only files, for the trace
// tests (the wall clock is the fake clock, fake_clock.h). Not cleared by
// fake::Reset(): the trace tests set and clear it themselves.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tavlen::fake {

struct FakeEnvironment {
    std::map<std::string, std::u16string> variables;
    int appendOpens = 0;
};

FakeEnvironment& Environment();

}  // namespace tavlen::fake
