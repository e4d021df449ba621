#include "fake/fake_serial.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "fake/fake_platform.h"

namespace tavlen::fake {

namespace {

FakeSerial* g_serial = new FakeSerial;

}  // namespace

FakeSerial& Serial() { return *g_serial; }

void ResetSerial() {
    delete g_serial;
    g_serial = new FakeSerial;
}

void FakeSerial::Feed(const std::string& bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        incoming += bytes;
    }
    changed.notify_all();
}

std::size_t FakeSerial::Queued() {
    std::lock_guard<std::mutex> lock(mutex);
    return incoming.size();
}

}  // namespace tavlen::fake
