// Connection contexts through the built library: threads with contexts of
// their own on loopback printers of their own, threads sharing one context,
// a close while another thread sends, and the pointers the context calls
// must refuse.
#include <gtest/gtest.h>

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/library.h"
#include "support/loopback.h"
#include "support/wide.h"

namespace tavlen::test {
namespace {

Text16 Ascii(const std::string& s) { return Text16(s.begin(), s.end()); }

// Joins texts, numbers and characters (appending: GCC's restrict warning
// misfires on chains of string additions).
template <class... Parts>
std::string Cat(const Parts&... parts) {
    std::string s;
    ((s += parts), ...);
    return s;
}
std::string N(int n) { return std::to_string(n); }

const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// Every heap of the process passes the system's own check (Windows); natively
// the sanitizer build reports a touch of released memory by itself.
bool HeapsAreWhole() {
#if defined(_WIN32)
    HANDLE heaps[256];
    const DWORD n = GetProcessHeaps(256, heaps);
    for (DWORD i = 0; i < n && i < 256; ++i) {
        if (!HeapValidate(heaps[i], 0, nullptr)) return false;
    }
#endif
    return true;
}

class Contexts : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        StartTestSockets();
    }
    void TearDown() override {
        if (lib != nullptr) {
            lib->LBL_UseContext(nullptr);
            lib->LBL_CloseConnect();
        }
        LibraryTest::TearDown();
    }
    int32_t Connect(std::uint16_t port) { return lib->LBL_Connect(TX("127.0.0.1"), port); }
};

// One label of mixed calls for thread `t`, label `n`: sends them and
// returns the bytes a printer must receive for them. The expected bytes are
// the commands as the call reference gives them.
std::string SendLabel(const Library& lib, int t, int n, const Text16& file, const std::string& fileBytes,
                      int& failures) {
    const std::string tag = Cat(N(t), "-", N(n));
    const std::string bitmap = Cat("b", N(t % 10), std::string("\x00\xff", 2), static_cast<char>(n));
    int step = 0;
    const auto check = [&failures, &step](int32_t r) {
        ++step;
        if (r != 0) {
            ++failures;
            ADD_FAILURE() << "step " << step << ": " << r;
        }
    };
    check(lib.LBL_ClearBuffer());
    check(lib.LBL_DrawText(10, 20, 0, static_cast<tavlen_char16>(1), 1, 1, TX('N'), Ascii(Cat("t", tag)).c_str()));
    check(lib.LBL_DrawBarcode(30, 40, 0, TX("1"), 2, 4, 50, TX('B'), Ascii(tag).c_str()));
    check(lib.LBL_DrawBinGraphics(5, 6, 1, 5, Bytes(bitmap)));
    check(lib.LBL_SendFile(file.c_str()));
    check(lib.LBL_PrintLabel(1, 1));
    return Cat("N\r\nT10,20,0,1,1,1,N,\"t", tag, "\"\r\nB30,40,0,1,2,4,50,B,\"", tag, "\"\r\nGW5,6,1,5", bitmap,
               fileBytes, "W1,1\r\n");
}

// Eight threads, each with its own context and its own printer: every
// printer receives exactly its thread's bytes, in order.
TEST_F(Contexts, ThreadsWithTheirOwnContextsReachTheirOwnPrinters) {
    constexpr int kThreads = 8;
#if defined(_WIN32)
    // Under wine every send goes through the wine server, one at a time: a
    // tenth of the labels keeps the run short.
    constexpr int kLabels = 200;
#else
    constexpr int kLabels = 2000;
#endif
    const int32_t defaultCode = lib->LBL_GetErrState();
    std::vector<std::unique_ptr<Printer>> printers;
    for (int t = 0; t < kThreads; ++t) printers.push_back(std::make_unique<Printer>());
    std::vector<std::string> expected(kThreads);
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        const std::string fileBytes = Cat("file of thread ", N(t), "\r\n");
        const auto path = dir.path() / Cat("thread", N(t), ".prn");
        WriteFile(path, fileBytes);
        const Text16 file = W(path.u16string());
        threads.emplace_back([&, t, fileBytes, file] {
            LBL_Context* ctx = lib->LBL_CreateContext();
            if (ctx == nullptr || lib->LBL_UseContext(ctx) != 0 || Connect(printers[t]->port()) != 0) {
                ++failures[t];
                return;
            }
            for (int n = 0; n < kLabels; ++n) expected[t] += SendLabel(*lib, t, n, file, fileBytes, failures[t]);
            lib->LBL_CloseConnect();
            if (lib->LBL_GetErrState() != 0) ++failures[t];
            lib->LBL_UseContext(nullptr);
            if (lib->LBL_FreeContext(ctx) != 0) ++failures[t];
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0) << "thread " << t;
        EXPECT_TRUE(printers[t]->Ended()) << "thread " << t;
        const std::string got = printers[t]->Received(expected[t].size(), 1000);
        EXPECT_TRUE(got == expected[t]) << "thread " << t << ": " << got.size() << " bytes of " << expected[t].size();
    }
    // The default context never took part.
    EXPECT_EQ(lib->LBL_GetErrState(), defaultCode);
}

// Two threads on one context, the default one or a created one: the capture
// file holds whole commands only, each thread's in its own order.
class SharedContext : public Contexts, public ::testing::WithParamInterface<bool> {};

TEST_P(SharedContext, CallsOfTwoThreadsNeverInterleave) {
    const bool created = GetParam();
    constexpr int kCommands = 1500;
    LBL_Context* ctx = created ? lib->LBL_CreateContext() : nullptr;
    ASSERT_TRUE(!created || ctx != nullptr);
    ASSERT_EQ(lib->LBL_UseContext(ctx), 0);
    ASSERT_EQ(lib->OpenPort(0), 0);
    std::atomic<int> failures{0};
    const auto run = [&](char who) {
        if (lib->LBL_UseContext(ctx) != 0) ++failures;
        for (int k = 0; k < kCommands; ++k) {
            // A text command, and a binary graphic whose header and bitmap
            // go out in two writes of one call: its bitmap ends the line.
            const std::string n = std::to_string(k);
            if (lib->LBL_DrawText(1, 1, 0, static_cast<tavlen_char16>(1), 1, 1, TX('N'), Ascii(Cat(who, n)).c_str()) !=
                0)
                ++failures;
            const std::string bitmap = Cat(who, n, "\r\n");
            if (lib->LBL_DrawBinGraphics(0, 0, static_cast<int32_t>(bitmap.size()), 1, Bytes(bitmap)) != 0) ++failures;
        }
        lib->LBL_UseContext(nullptr);
    };
    std::thread a(run, 'a');
    std::thread b(run, 'b');
    a.join();
    b.join();
    lib->ClosePort();
    EXPECT_EQ(failures.load(), 0);

    // Every line is one whole command of one thread; a thread's commands
    // come in its own order.
    const std::string captured = Captured();
    int next[2] = {0, 0};
    bool graphicNext[2] = {false, false};
    std::size_t at = 0;
    int lines = 0;
    while (at < captured.size()) {
        const std::size_t end = captured.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "an unfinished line at " << at;
        const std::string line = captured.substr(at, end - at);
        at = end + 2;
        ++lines;
        int who = -1;
        std::string body;
        bool graphic = false;
        if (line.rfind("T1,1,0,1,1,1,N,\"", 0) == 0 && line.size() > 17 && line.back() == '"') {
            body = line.substr(16, line.size() - 17);
        } else if (line.rfind("GW0,0,", 0) == 0) {
            const std::size_t comma = line.find(",1", 6);
            ASSERT_NE(comma, std::string::npos) << line;
            body = line.substr(comma + 2);
            graphic = true;
            ASSERT_EQ(line.substr(6, comma - 6), std::to_string(body.size() + 2)) << line;
        } else {
            FAIL() << "not a whole command: " << line;
        }
        ASSERT_FALSE(body.empty()) << line;
        who = body[0] == 'a' ? 0 : body[0] == 'b' ? 1 : -1;
        ASSERT_NE(who, -1) << line;
        ASSERT_EQ(body.substr(1), std::to_string(next[who])) << line;
        ASSERT_EQ(graphic, graphicNext[who]) << line;
        if (graphic) ++next[who];
        graphicNext[who] = !graphicNext[who];
    }
    EXPECT_EQ(lines, 4 * kCommands);
    if (created) {
        EXPECT_EQ(lib->LBL_FreeContext(ctx), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(DefaultAndCreated, SharedContext, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "Created" : "Default"; });

// ClosePort or LBL_CloseConnect in one thread while another sends through
// the same context: every call of the sender completes whole (0) or fails
// with its not-open code, and the printer holds exactly the whole commands.
class CloseWhileSending : public Contexts, public ::testing::WithParamInterface<bool> {};

TEST_P(CloseWhileSending, CallsCompleteWholeOrReportNotOpen) {
    const bool network = GetParam();
    Printer printer;
    LBL_Context* ctx = lib->LBL_CreateContext();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(lib->LBL_UseContext(ctx), 0);
    ASSERT_EQ(network ? Connect(printer.port()) : lib->OpenPort(0), 0);
    std::atomic<int> sent{0};
    std::atomic<int> other{0};
    std::thread sender([&] {
        lib->LBL_UseContext(ctx);
        for (int k = 0; k < 4000; ++k) {
            const int32_t r = lib->LBL_PrintLabel(1, 1);
            if (r == 0)
                ++sent;
            else if (r != -3008)
                ++other;
        }
        lib->LBL_UseContext(nullptr);
    });
    // Close once some calls went through, while the sender goes on.
    while (sent < 20 && other == 0) std::this_thread::yield();
    if (network) {
        lib->LBL_CloseConnect();
    } else {
        lib->ClosePort();
    }
    sender.join();
    EXPECT_EQ(other.load(), 0);
    std::string expected;
    for (int k = 0; k < sent; ++k) expected += "W1,1\r\n";
    if (network) {
        EXPECT_TRUE(printer.Ended());
        EXPECT_EQ(printer.Received(expected.size(), 1000), expected);
    } else {
        EXPECT_EQ(Captured(), expected);
    }
    EXPECT_EQ(lib->LBL_PrintLabel(1, 1), -3008);
    lib->LBL_UseContext(nullptr);
    EXPECT_EQ(lib->LBL_FreeContext(ctx), 0);
}

INSTANTIATE_TEST_SUITE_P(PortAndNetwork, CloseWhileSending, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "CloseConnect" : "ClosePort"; });

// Pointers that are no live context: refused with their codes, stored in
// the calling thread's current context, which stays current.
TEST_F(Contexts, PointersThatAreNoLiveContextAreRefused) {
    const int32_t defaultCode = lib->LBL_GetErrState();
    LBL_Context* freed = lib->LBL_CreateContext();
    ASSERT_NE(freed, nullptr);
    ASSERT_EQ(lib->LBL_FreeContext(freed), 0);
    // A context made after the free must not bring the freed one back.
    LBL_Context* later = lib->LBL_CreateContext();
    ASSERT_NE(later, nullptr);
    int local = 0;
    struct Case {
        const char* what;
        LBL_Context* pointer;
    };
    const Case cases[] = {
        {"freed", freed},
        {"never created", reinterpret_cast<LBL_Context*>(static_cast<std::uintptr_t>(0x5A5A5A5A01))},
        {"foreign", reinterpret_cast<LBL_Context*>(&local)},
        {"a context's neighbour", reinterpret_cast<LBL_Context*>(reinterpret_cast<std::uintptr_t>(later) + 1)},
    };
    ASSERT_EQ(lib->LBL_UseContext(later), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lib->LBL_UseContext(c.pointer), -4400);
        EXPECT_EQ(lib->LBL_GetErrState(), -4400);  // in `later`, still current
        EXPECT_EQ(lib->LBL_FreeContext(c.pointer), -4401);
        EXPECT_EQ(lib->LBL_GetErrState(), -4401);
    }
    EXPECT_EQ(lib->LBL_FreeContext(nullptr), -4402);
    EXPECT_EQ(lib->LBL_GetErrState(), -4402);
    ASSERT_EQ(lib->LBL_UseContext(nullptr), 0);
    EXPECT_EQ(lib->LBL_GetErrState(), defaultCode);  // the default context saw none of it
    EXPECT_EQ(lib->LBL_FreeContext(later), 0);
    EXPECT_EQ(lib->LBL_FreeContext(later), -4401);
    EXPECT_EQ(lib->LBL_GetErrState(), -4401);
}

// Another thread's current context is not freed until that thread gives it
// up, by switching away or by ending; the calling thread's own is, and the
// thread is back on the default context.
TEST_F(Contexts, FreeingAContextAnotherThreadUsesIsRefused) {
    LBL_Context* ctx = lib->LBL_CreateContext();
    ASSERT_NE(ctx, nullptr);
    std::atomic<int> step{0};
    std::thread user([&] {
        lib->LBL_UseContext(ctx);
        step = 1;
        while (step != 2) std::this_thread::yield();
        lib->LBL_UseContext(nullptr);
        step = 3;
    });
    while (step != 1) std::this_thread::yield();
    EXPECT_EQ(lib->LBL_FreeContext(ctx), -4403);
    EXPECT_EQ(lib->LBL_GetErrState(), -4403);  // stored in the default context
    step = 2;
    while (step != 3) std::this_thread::yield();
    user.join();

    // A thread that ends with it current gives it up too.
    std::thread ender([&] { lib->LBL_UseContext(ctx); });
    ender.join();

    // Its own current context: freed, the default one current again.
    ASSERT_EQ(lib->LBL_UseContext(ctx), 0);
    EXPECT_EQ(lib->LBL_SetDarkness(1), -3002);
    EXPECT_EQ(lib->LBL_FreeContext(ctx), 0);
    EXPECT_EQ(lib->LBL_GetErrState(), -4403);
    EXPECT_EQ(lib->LBL_UseContext(ctx), -4400);
}

// Threads that take a context and end, some after giving it up and some with
// it still current: once they are gone the context can be freed, and memory
// is whole. A thread's end must not touch its thread-local storage, which the
// cross build's runtime may already have released by then: that corrupted the
// heap, and a later allocation of any thread hung or crashed.
TEST_F(Contexts, ThreadsThatEndAfterTakingAContextLeaveItFreeAndMemoryWhole) {
    for (int round = 0; round < 150; ++round) {
        LBL_Context* ctx = lib->LBL_CreateContext();
        ASSERT_NE(ctx, nullptr);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                lib->LBL_UseContext(ctx);
                if (t % 2 == 0) lib->LBL_UseContext(nullptr);
                // Blocks of several sizes, freed again: what a thread's end
                // spoils shows in the allocations of the threads after it.
                std::vector<std::string> scraps;
                for (int i = 0; i < 16; ++i) scraps.emplace_back(static_cast<std::size_t>(24 + 8 * i), 'x');
            });
        }
        for (auto& th : threads) th.join();
        ASSERT_EQ(lib->LBL_FreeContext(ctx), 0) << "round " << round;
        ASSERT_TRUE(HeapsAreWhole()) << "round " << round;
    }
}

// Freeing a context closes its connection.
TEST_F(Contexts, FreeingAContextClosesItsConnection) {
    Printer printer;
    LBL_Context* ctx = lib->LBL_CreateContext();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(lib->LBL_UseContext(ctx), 0);
    ASSERT_EQ(Connect(printer.port()), 0);
    ASSERT_EQ(lib->LBL_SetDarkness(7), 0);
    ASSERT_EQ(lib->LBL_UseContext(nullptr), 0);
    EXPECT_EQ(lib->LBL_FreeContext(ctx), 0);
    EXPECT_TRUE(printer.Ended());
    EXPECT_EQ(printer.Received(5), "H7\r\n");
}

// Each context has its own stored code and connection; one thread may
// switch between them, and a second thread's failures stay in its own.
TEST_F(Contexts, StoredCodesAndConnectionsStayInTheirContexts) {
    Printer first;
    Printer second;
    LBL_Context* a = lib->LBL_CreateContext();
    LBL_Context* b = lib->LBL_CreateContext();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(lib->LBL_PrintLabel(1, 1), -3008);  // the default context: nothing open
    ASSERT_EQ(lib->LBL_UseContext(a), 0);
    EXPECT_EQ(lib->LBL_GetErrState(), 0);
    EXPECT_EQ(lib->LBL_SetDarkness(1), -3002);
    ASSERT_EQ(Connect(first.port()), 0);
    ASSERT_EQ(lib->LBL_UseContext(b), 0);
    EXPECT_EQ(lib->LBL_GetErrState(), 0);
    ASSERT_EQ(Connect(second.port()), 0);

    std::thread other([&] {
        // A thread of its own on `b`: its refusal is stored in `b` only.
        lib->LBL_UseContext(b);
        lib->LBL_PrintLabel(0, 1);
        lib->LBL_SetDarkness(2);
        lib->LBL_UseContext(nullptr);
    });
    other.join();
    ASSERT_EQ(lib->LBL_UseContext(a), 0);
    ASSERT_EQ(lib->LBL_SetDarkness(3), 0);
    EXPECT_EQ(lib->LBL_GetErrState(), -3002);
    ASSERT_EQ(lib->LBL_UseContext(b), 0);
    EXPECT_EQ(lib->LBL_GetErrState(), -2011);
    ASSERT_EQ(lib->LBL_UseContext(nullptr), 0);
    EXPECT_EQ(lib->LBL_GetErrState(), -3008);

    EXPECT_EQ(lib->LBL_FreeContext(a), 0);
    EXPECT_EQ(lib->LBL_FreeContext(b), 0);
    EXPECT_EQ(first.Received(5), "H3\r\n");
    EXPECT_EQ(second.Received(5), "H2\r\n");
}

// Two contexts on two printers from two threads, short enough for every
// build (the Windows one runs it under wine).
TEST_F(Contexts, TwoThreadsTwoContextsTwoPrinters) {
    Printer printers[2];
    std::string expected[2];
    int failures[2] = {0, 0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            LBL_Context* ctx = lib->LBL_CreateContext();
            if (ctx == nullptr || lib->LBL_UseContext(ctx) != 0 || Connect(printers[t].port()) != 0) {
                ++failures[t];
                return;
            }
            for (int n = 0; n < 200; ++n) {
                const std::string text = Cat("p", N(t), "-", N(n));
                if (lib->LBL_DrawText(0, 0, 0, static_cast<tavlen_char16>(2), 1, 1, TX('R'), Ascii(text).c_str()) != 0)
                    ++failures[t];
                expected[t] += Cat("T0,0,0,2,1,1,R,\"", text, "\"\r\n");
            }
            lib->LBL_UseContext(nullptr);
            if (lib->LBL_FreeContext(ctx) != 0) ++failures[t];
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(failures[t], 0);
        EXPECT_TRUE(printers[t].Ended());
        EXPECT_EQ(printers[t].Received(expected[t].size(), 1000), expected[t]);
    }
}

}  // namespace
}  // namespace tavlen::test
