// The fake environment and append-only files that the trace uses (their
// operations are in text.cpp and files.cpp; its clock is fake_clock.h). An
// append file lives in the fake's `files` under its path, so WriteToFile
// appends to it and the test reads it back there.
#include "fake/fake_trace.h"

#include "fake/fake_platform.h"
#include "platform/platform.h"

namespace tavlen::fake {

FakeEnvironment& Environment() {
    static FakeEnvironment environment;
    return environment;
}

}  // namespace tavlen::fake
