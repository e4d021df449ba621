// The fake platform's clock (fake_clock.h) and the core's two readings of it.
#include "fake/fake_clock.h"

#include "platform/platform.h"

namespace tavlen::fake {

FakeClock& Clock() {
    static FakeClock* const clock = new FakeClock;  // never freed: lookup threads may outlive a test
    return *clock;
}

}  // namespace tavlen::fake

namespace tavlen::platform {

std::uint64_t SteadyMilliseconds() { return fake::Clock().Ms(); }

std::int64_t WallClockMicroseconds() { return fake::Clock().ReadWall(); }

}  // namespace tavlen::platform
