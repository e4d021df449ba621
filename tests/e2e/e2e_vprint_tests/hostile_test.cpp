// The virtual printer against streams and clients that try to hurt it:
// memory bombs, idle and non-reading clients, a stop during long work,
// links planted where label files go, and output amplification. Each is
// bounded: memory by the process's and the connection's bounds, time by
// the idle limit and the stop request, files and bytes by the run's and the
// connection's bounds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "serve_process.h"
#include "support/library.h"

namespace tavlen::test {
namespace {

namespace fs = std::filesystem;

class Hostile : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        SetEnv("LC_ALL", "C");
        SetEnv("TAVLEN_OEMCP", nullptr);
        // In the sanitizer build freed memory is held back for a while; a
        // small quarantine keeps the measured peaks close to what is held.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string options = (asan != nullptr ? std::string(asan) + ":" : "") + "quarantine_size_mb=8";
        SetEnv("ASAN_OPTIONS", options.c_str());
    }
    fs::path Out() const { return dir.path() / "labels"; }
    // The files in the output directory and their bytes; temporary files
    // left behind count as failures.
    std::uint64_t OutputBytes(std::size_t& files) const {
        std::uint64_t bytes = 0;
        files = 0;
        if (!fs::exists(Out())) return 0;
        for (const auto& f : fs::directory_iterator(Out())) {
            EXPECT_FALSE(f.path().filename().string().starts_with(".")) << "left behind: " << f.path();
            EXPECT_TRUE(f.is_regular_file() && !f.is_symlink()) << f.path();
            bytes += f.file_size();
            ++files;
        }
        return bytes;
    }
};

// Streams that made one process hold gigabytes: a 1 MB variable printed
// by 3,000 text lines, 2 million tiny lines and one print. Each is read
// within the memory bound (cut where it would pass it) and writes no more
// than the bound on bytes.
TEST_F(Hostile, MemoryBombsStayWithinTheBounds) {
    const std::string variable =
        "FS\"f\"\r\nV00,1000000,N,\"v\"\r\nFE\r\nFR\"f\"\r\n?\r\n" + std::string(1000000, 'x') + "\r\n";
    std::string printed, tiny;
    for (int i = 0; i < 3000; ++i) printed += "T0,0,0,1,1,1,N,V00\r\n";
    for (int i = 0; i < 2000000; ++i) tiny += "X1,2,3,4,5\r\n";
    const struct {
        const char* name;
        std::string stream;
    } cases[] = {
        {"a variable printed 3000 times", variable + printed + "W1,1\r\n"},
        {"2 million tiny lines", tiny + "W1,1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Out());
        WriteFile(dir.path() / "bomb.txt", c.stream);
        std::string out;
        long peakKb = 0;
        const int status = RunTool({"inspect", (dir.path() / "bomb.txt").string(), "--png-dir", Out().string(),
                                    "--memory-limit", "64M", "--max-bytes", "16M"},
                                   out, &peakKb);
        // Not every label could be shown: that is said, and is a failure.
        EXPECT_EQ(status, 1);
        EXPECT_LT(peakKb, 256 * 1024) << "peak " << peakKb << " KiB";
        std::size_t files = 0;
        EXPECT_LE(OutputBytes(files), 16u << 20);
    }
}

// Connections that each hold a large bitmap: the process's bound cuts the
// streams that would pass it, the others go on and are answered, and the
// process holds no more than its bound.
TEST_F(Hostile, ServeBoundsTheWholeProcess) {
    ServeProcess serve(Out(), {"--memory-limit", "96M", "--connection-memory", "40M"});
    ASSERT_NE(serve.port(), 0);
    // 16 MiB of bitmap each: 2048 bytes a row, 8192 rows.
    const std::string bitmap = "N\r\nGW0,0,2048,8192" + std::string(2048u * 8192u, '\x55');
    constexpr int kClients = 8;
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<Client>(serve.port()));
        ASSERT_TRUE(clients.back()->connected());
        clients.back()->Send(bitmap);  // a cut connection may stop taking bytes
    }
    int answered = 0;
    for (auto& c : clients) {
        if (c->Send("^ee\r\n") && c->Receive(4, 5000) == "00\r\n") ++answered;
    }
    ASSERT_NE(serve.WaitFor("the stream is cut here: it would pass the memory bound of 96 MiB for the whole process"),
              "");
    EXPECT_GT(answered, 0);
    EXPECT_LT(answered, kClients);
    // ASan's shadow and the tool itself come on top of the bound.
    EXPECT_LT(serve.PeakRssKb(), (96 + 96) * 1024) << serve.PeakRssKb();
    clients.clear();
    // Room again: a new client prints.
    Client late(serve.port());
    ASSERT_TRUE(late.Send("N\r\nT1,1,0,1,1,1,N,\"late\"\r\nW1,1\r\n"));
    late.Close();
    EXPECT_NE(serve.WaitFor("(W, 1 copies, 1 elements) ->"), "");
    serve.Signal(SIGTERM);
    EXPECT_EQ(serve.Wait(), 0);
}

// Connections that send nothing are ended after the idle limit, and while
// every place is taken the longest idle one makes room for a new client.
TEST_F(Hostile, IdleConnectionsEndAndMakeRoom) {
    ServeProcess serve(Out(), {"--max-connections", "3", "--idle-limit", "3"});
    ASSERT_NE(serve.port(), 0);
    std::vector<std::unique_ptr<Client>> idlers;
    for (int i = 0; i < 3; ++i) idlers.push_back(std::make_unique<Client>(serve.port()));
    ASSERT_NE(serve.WaitFor("connection 3: open"), "");
    Client worker(serve.port());
    ASSERT_TRUE(worker.Send("N\r\nT1,1,0,1,1,1,N,\"in\"\r\nW1,1\r\n"));
    // Served before any idler reached its limit: one made room.
    EXPECT_NE(serve.WaitFor("(W, 1 copies, 1 elements) ->", 2500), "");
    EXPECT_NE(serve.WaitFor("ended: idle while a new client waited for its place"), "");
    // The others end at the idle limit.
    EXPECT_NE(serve.WaitFor("ended: nothing received for 3 s", 6000), "");
    serve.Signal(SIGTERM);
    EXPECT_EQ(serve.Wait(), 0);
}

// A client that never reads its answers and a print of many labels still
// let SIGTERM end the process within a second, with every label file that
// was written complete and nothing half written left behind.
TEST_F(Hostile, StopEndsTheProcessWithinASecond) {
    ServeProcess serve(Out(), {"--connection-max-bytes", "64M"});
    ASSERT_NE(serve.port(), 0);
    // Status requests whose answers (8 MB) the client never reads: the
    // server's send has to wait.
    Client nonReader(serve.port(), 4096);
    std::string requests;
    for (int i = 0; i < 2000000; ++i) requests += "^ee\r\n";
    std::thread flood([&] { nonReader.Send(requests); });
    Client printer(serve.port());
    // 1000 labels that a counter tells apart, each 2000 x 2000 dots.
    ASSERT_TRUE(
        printer.Send("FS\"c\"\r\nC0,6,R,+1,\"n\"\r\nT0,0,0,1,1,1,N,C0\r\nFE\r\nFR\"c\"\r\n?\r\n000001\r\n"
                     "q2000\r\nQ2000,0\r\nW1000,1\r\n"));
    ASSERT_NE(serve.WaitFor("label 3 "), "");
    ASSERT_NE(serve.WaitFor("further answers are counted, not logged"), "");
    const auto signalled = std::chrono::steady_clock::now();
    serve.Signal(SIGTERM);
    EXPECT_EQ(serve.Wait(3000), 0);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled);
    EXPECT_LT(took.count(), 1000);
    nonReader.Close();
    flood.join();
    std::size_t files = 0;
    OutputBytes(files);
    EXPECT_EQ(files % 2, 0u);
    for (const auto& f : fs::directory_iterator(Out())) {
        if (f.path().extension() == ".json") {
            EXPECT_TRUE(ReadFile(f.path()).ends_with("]\n}\n")) << f.path();
        }
    }
}

// Links planted where label files go are replaced, never followed: the
// files they point at keep their bytes.
TEST_F(Hostile, PlantedLinksAreReplacedNotFollowed) {
    const std::string stream = "N\r\nT1,1,0,1,1,1,N,\"mine\"\r\nW1,1\r\n";
    for (const bool useServe : {false, true}) {
        SCOPED_TRACE(useServe ? "serve" : "inspect");
        fs::remove_all(Out());
        fs::create_directories(Out());
        WriteFile(dir.path() / "victim.png", "victim's picture");
        WriteFile(dir.path() / "victim.json", "victim's data");
        fs::create_symlink(dir.path() / "victim.png", Out() / "label-000001.png");
        fs::create_symlink(dir.path() / "victim.json", Out() / "label-000001.json");
        if (useServe) {
            ServeProcess serve(Out(), {"--once"});
            Client c(serve.port());
            ASSERT_TRUE(c.Send(stream));
            c.Close();
            ASSERT_NE(serve.WaitFor("stopped"), "");
            EXPECT_EQ(serve.Wait(), 0);
        } else {
            WriteFile(dir.path() / "capture.txt", stream);
            std::string out;
            EXPECT_EQ(RunTool({"inspect", (dir.path() / "capture.txt").string(), "--png-dir", Out().string()}, out), 0);
        }
        EXPECT_EQ(ReadFile(dir.path() / "victim.png"), "victim's picture");
        EXPECT_EQ(ReadFile(dir.path() / "victim.json"), "victim's data");
        EXPECT_FALSE(fs::is_symlink(Out() / "label-000001.png"));
        EXPECT_NE(ReadFile(Out() / "label-000001.json").find("\"text\": \"mine\""), std::string::npos);
        std::size_t files = 0;
        OutputBytes(files);
        EXPECT_EQ(files, 2u);
    }
}

// A few bytes that ask for many large labels: labels no counter tells
// apart are one picture with a count, and the bounds on files and bytes
// hold for the run and for each connection.
TEST_F(Hostile, OutputIsBounded) {
    const std::string counted =
        "FS\"c\"\r\nC0,3,R,+1,\"n\"\r\nT0,0,0,1,1,1,N,C0\r\nFE\r\nFR\"c\"\r\n?\r\n001\r\nW5,1\r\n";
    const struct {
        const char* name;
        std::string stream;
        std::vector<std::string> options;
        int status;
        std::size_t files;
        std::uint64_t mostBytes;
    } cases[] = {
        // 49 bytes once wrote 20 pictures of 32 MB.
        {"q16384, Q16384, W20,1", "q16384\r\nQ16384,0\r\nW20,1\r\n", {}, 0, 2, 34u << 20},
        {"labels past the file bound", counted, {"--max-files", "4"}, 1, 4, 1u << 20},
        {"labels past the byte bound", "q4000\r\nQ4000,0\r\n" + counted, {"--max-bytes", "3M"}, 1, 2, 3u << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Out());
        WriteFile(dir.path() / "capture.txt", c.stream);
        std::vector<std::string> args = {"inspect", (dir.path() / "capture.txt").string(), "--png-dir", Out().string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string out;
        EXPECT_EQ(RunTool(args, out), c.status);
        std::size_t files = 0;
        EXPECT_LE(OutputBytes(files), c.mostBytes);
        EXPECT_EQ(files, c.files);
    }
    EXPECT_NE(ReadFile(Out() / "label-000001.json").find("\"count\": 1,"), std::string::npos);

    // A connection that would pass its own bound is cut; the next one prints.
    ServeProcess serve(Out(), {"--connection-max-files", "2"});
    Client greedy(serve.port());
    ASSERT_TRUE(greedy.Send(counted));
    EXPECT_NE(serve.WaitFor("the stream is cut here: it would pass the bound of 2 files"), "");
    Client next(serve.port());
    ASSERT_TRUE(next.Send("N\r\nW1,1\r\n"));
    EXPECT_NE(serve.WaitFor("connection 2: label"), "");
    serve.Signal(SIGTERM);
    EXPECT_EQ(serve.Wait(), 0);
}

}  // namespace
}  // namespace tavlen::test
