/*
 * Keeps the one shared fake state, resets it together with the fake's separately held records and
 * clock, and derives summaries from what was recorded.
 */
#include "fake/fake_platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "fake/fake_answers.h"
#include "fake/fake_clock.h"
#include "fake/fake_picture.h"
#include "fake/fake_serial.h"
#include "fake/fake_site.h"
#include "fake/fake_truetype.h"

namespace tavlen::fake {

namespace {
FakePlatform g_fake;
}

FakePlatform& Fake() { return g_fake; }
void Reset() {
    // Assigning in place keeps references from Fake() valid, while fault counts, queues and
    // records start afresh.
    g_fake = FakePlatform{};
    ResetSerial();
    ResetAnswers();
    ResetText();
    ResetSite();
    ResetPictures();
    Clock().Reset();
}

std::string FakePlatform::Sent() const {
    std::string all;
    for (const Write& w : writes) all += w.bytes;
    return all;
}

platform::PortHandle FakePlatform::OpenPortHandle() const {
    // Newest first: with 100, 101 and 102 opened and 102 closed, this returns 101.
    for (auto it = opened.rbegin(); it != opened.rend(); ++it) {
        if (std::find(closed.begin(), closed.end(), *it) == closed.end()) return *it;
    }
    return platform::kInvalidHandle;
}

std::string FakePlatform::SocketSent() const {
    std::string all;
    for (const SocketSend& s : sends) all += s.bytes;
    return all;
}

}  // namespace tavlen::fake
