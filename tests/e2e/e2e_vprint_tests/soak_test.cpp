// A soak: hostile clients against one `tavlen serve` (memory bombs, an
// amplification bomb, idlers, clients that never read their answers,
// clients that reset their connections, random bytes) while one
// well-behaved client prints 1,000 labels through the library. Every one of
// its labels arrives, the server's memory stays under its bound, and SIGTERM
// ends it within a second. The figures are printed (docs/virtual-printer.md
// keeps those of a run).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "serve_process.h"
#include "support/library.h"
#include "support/wide.h"

namespace tavlen::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

TEST(Soak, HostileClientsBesideOneThatPrintsAThousandLabels) {
    const Library& lib = Lib();
    ScratchDir dir;
    SetEnv("LC_ALL", "C");
    SetEnv("TAVLEN_OEMCP", nullptr);
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions = (asan != nullptr ? std::string(asan) + ":" : "") + "quarantine_size_mb=8";
    SetEnv("ASAN_OPTIONS", asanOptions.c_str());
    const fs::path out = dir.path() / "labels";
    constexpr long kMemoryLimitMiB = 192;
    ServeProcess serve(
        out, {"--max-connections", "24", "--idle-limit", "2", "--memory-limit", std::to_string(kMemoryLimitMiB) + "M",
              "--connection-memory", "24M", "--connection-max-bytes", "8M"});
    ASSERT_NE(serve.port(), 0);
    const std::uint16_t port = serve.port();

    std::atomic<bool> stop{false};
    std::atomic<long> rounds{0};
    std::vector<std::thread> hostile;
    // Each hostile client: its round again and again; a round whose
    // connection was not taken (the listen queue full) waits a little.
    auto loop = [&](std::function<bool()> round) {
        hostile.emplace_back([&, round] {
            while (!stop) {
                if (round()) {
                    ++rounds;
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
        });
    };
    std::string tiny, bitmap, junk, amplify, requests;
    for (int i = 0; i < 3000000; ++i) tiny += "X1,2,3,4,5\r\n";                         // 36 MB of elements
    bitmap = "N\r\nGW0,0,2048,8192" + std::string(2048u * 8192u, '\x55') + "W1,1\r\n";  // 16 MiB kept twice
    std::mt19937 random(5);
    for (int i = 0; i < (1 << 20); ++i) junk += static_cast<char>(random());
    amplify =
        "q16384\r\nQ16384,0\r\nFS\"c\"\r\nC0,4,R,+1,\"n\"\r\nT0,0,0,1,1,1,N,C0\r\nFE\r\nFR\"c\"\r\n?\r\n0001\r\nW1000,1\r\n";
    for (int i = 0; i < 200000; ++i) requests += "^ee\r\n";
    // Memory bombs, each cut at its connection's bound, again and again.
    loop([&] {
        Client r(port);
        r.SendUnless(tiny, stop);
        return r.connected();
    });
    loop([&] {
        Client r(port);
        r.SendUnless(bitmap, stop);
        return r.connected();
    });
    // Few bytes that ask for a thousand pictures of 32 MB.
    loop([&] {
        Client r(port);
        r.SendUnless(amplify, stop);
        r.AwaitClose(stop);
        return r.connected();
    });
    // Idlers, more of them than there are places.
    for (int i = 0; i < 30; ++i) {
        loop([&] {
            Client r(port);
            r.AwaitClose(stop);
            return r.connected();
        });
    }
    // Clients that never read the answers they ask for.
    for (int i = 0; i < 3; ++i) {
        loop([&] {
            Client r(port, 4096);
            r.SendUnless(requests, stop);
            return r.connected();
        });
    }
    // Clients that reset their connection halfway through a label.
    loop([&] {
        Client r(port);
        const bool taken = r.connected();
        r.SendUnless("N\r\nT1,1,0,1,1,1,N,\"half", stop);
        r.Reset();
        return taken;
    });
    // Random bytes.
    loop([&] {
        Client r(port);
        r.SendUnless(junk, stop);
        return r.connected();
    });

    // The good client: 1,000 labels through the library, 100 a connection.
    const auto began = Clock::now();
    long peakKb = 0;
    int failedCalls = 0;
    for (int c = 0; c < 10; ++c) {
        ASSERT_EQ(lib.LBL_Connect(TX("127.0.0.1"), port), 0);
        for (int i = 0; i < 100; ++i) {
            const std::string text = "good " + std::to_string(c * 100 + i);
            std::u16string wide(text.begin(), text.end());
            failedCalls += lib.LBL_ClearBuffer() != 0;
            failedCalls += lib.LBL_SetLabelWidth(300) != 0;
            failedCalls += lib.LBL_SetLabelHeight(100, 24, 0, 0) != 0;
            failedCalls +=
                lib.LBL_DrawText(10, 10, 0, 2, 1, 1, u'N', reinterpret_cast<const tavlen_char16*>(wide.c_str())) != 0;
            failedCalls += lib.LBL_PrintLabel(1, 1) != 0;
        }
        lib.LBL_CloseConnect();
        peakKb = std::max(peakKb, serve.PeakRssKb());
    }
    EXPECT_EQ(failedCalls, 0);
    // Every label of the good client arrives: its 1,000 texts, each once.
    std::set<std::string> arrived;
    for (int waited = 0; waited < 300 && arrived.size() < 1000; ++waited) {
        arrived.clear();
        std::error_code ec;
        for (const auto& f : fs::directory_iterator(out, ec)) {
            if (f.path().extension() != ".json") continue;
            const std::string json = ReadFile(f.path());
            const std::size_t at = json.find("\"text\": \"good ");
            if (at != std::string::npos) arrived.insert(json.substr(at + 9, json.find('"', at + 9) - at - 9));
        }
        if (arrived.size() < 1000) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    EXPECT_EQ(arrived.size(), 1000u);
    peakKb = std::max(peakKb, serve.PeakRssKb());

    const auto signalled = Clock::now();
    serve.Signal(SIGTERM);
    const int status = serve.Wait(5000);
    const auto stopMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled).count();
    stop = true;
    for (std::thread& t : hostile) t.join();
    EXPECT_EQ(status, 0);
    EXPECT_LT(stopMs, 1000);
    // The bound, and the sanitizer's shadow and the tool itself on top.
    EXPECT_LT(peakKb, (kMemoryLimitMiB + 128) * 1024);

    std::size_t cuts = 0, idle = 0, made = 0, connections = 0;
    for (const std::string& line : serve.Lines()) {
        cuts += line.find("the stream is cut here") != std::string::npos;
        idle += line.find("ended: nothing received") != std::string::npos;
        made += line.find("ended: idle while a new client waited") != std::string::npos;
        connections += line.find(": open") != std::string::npos;
    }
    std::printf(
        "soak: 1000 labels of the good client in %.1f s beside %ld hostile rounds; %zu connections, %zu streams "
        "cut at a bound, %zu ended idle, %zu made room; peak memory %ld MiB (bound %ld MiB); SIGTERM to exit "
        "%lld ms\n",
        seconds, rounds.load(), connections, cuts, idle, made, peakKb / 1024, kMemoryLimitMiB,
        static_cast<long long>(stopMs));
}

}  // namespace
}  // namespace tavlen::test
