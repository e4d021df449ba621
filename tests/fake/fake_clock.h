// The fake platform's one clock. Every wait the fake models moves it on by
// what the wait would have taken instead of spending that time: socket waits
// for room, port writes that wait for the port, connects, sleeps and signal
// waits of the test's thread. The core's time readings read it: the steady
// clock in whole milliseconds, the wall clock in microseconds. Tests set and
// read it only here.
#pragma once

#include <atomic>
#include <cstdint>

namespace tavlen::fake {

class FakeClock {
public:
    // 2026-01-01 00:00:00 UTC.
    static constexpr std::int64_t kStartMicroseconds = 1767225600LL * 1000000;

    // The steady clock, in milliseconds.
    std::uint64_t Ms() const { return static_cast<std::uint64_t>(micros_.load() / 1000); }
    void Advance(std::uint64_t ms) { micros_ += static_cast<std::int64_t>(ms) * 1000; }

    // Sets the wall clock (microseconds since 1970); each wall-clock reading
    // of the core then moves the clock on by `stepPerReading` microseconds,
    // as time passes between two trace lines.
    void SetWall(std::int64_t micros, std::int64_t stepPerReading = 0) {
        micros_ = micros;
        step_ = stepPerReading;
    }
    // A wall-clock reading of the core.
    std::int64_t ReadWall() { return micros_.fetch_add(step_.load()); }

    // Waits of the test's thread that ran out without their event.
    int TimedOutWaits() const { return timedOutWaits_.load(); }
    void WaitRanOut(std::uint64_t ms) {
        Advance(ms);
        ++timedOutWaits_;
    }

    void Reset() {
        micros_ = kStartMicroseconds;
        step_ = 0;
        timedOutWaits_ = 0;
    }

private:
    std::atomic<std::int64_t> micros_{kStartMicroseconds};
    std::atomic<std::int64_t> step_{0};
    std::atomic<int> timedOutWaits_{0};
};

FakeClock& Clock();

}  // namespace tavlen::fake
