// Fake environment, append-only files and wall clock. An append file lives
// in the fake's `files` under its path, so WriteToFile appends to it and
// the test reads it back there.
#include "fake/fake_trace.h"

#include "fake/fake_platform.h"
#include "platform/platform.h"

namespace tavlen::fake {

FakeEnvironment& Environment() {
    static FakeEnvironment environment;
    return environment;
}

}  // namespace tavlen::fake

namespace tavlen::platform {

std::size_t EnvironmentText(const char* name, char16_t* out, std::size_t capacity) {
    if (capacity != 0) out[0] = 0;
    const auto& variables = fake::Environment().variables;
    const auto it = variables.find(name);
    if (it == variables.end()) return 0;
    const std::u16string& value = it->second;
    if (value.size() >= capacity) return value.size();
    value.copy(out, value.size());
    out[value.size()] = 0;
    return value.size();
}

Handle OpenAppendFile(const char16_t* path) {
    fake::FakeEnvironment& e = fake::Environment();
    ++e.appendOpens;
    if (path == nullptr || e.failAppendOpen) return kInvalidHandle;
    fake::FakePlatform& f = fake::Fake();
    fake::FakeFile& file = f.files[path];
    file.open = true;
    const Handle h = f.nextHandle++;
    f.openFiles[h] = path;
    return h;
}

std::int64_t WallClockMicroseconds() {
    fake::FakeEnvironment& e = fake::Environment();
    const std::int64_t now = e.clock;
    e.clock += e.clockStep;
    return now;
}

}  // namespace tavlen::platform
