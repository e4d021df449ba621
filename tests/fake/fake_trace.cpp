// The fake environment, append-only files and wall clock that the trace
// uses (their operations are in text.cpp, files.cpp and threads.cpp). An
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
