// The web page of `tavlen serve --http`: its answers to requests (in this
// process), the board's bounds, and a real `tavlen serve` whose page serves
// the very files it writes for each label (natively).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "cli_support.h"
#include "serve_http.h"
#include "support/library.h"
#include "support/loopback.h"
#include "support/wide.h"

#if !defined(_WIN32)
#  include <arpa/inet.h>
#  include <netinet/in.h>
#  include <signal.h>
#  include <sys/socket.h>
#  include <unistd.h>
#endif

namespace tavlen::test {
namespace {

using cli::HttpAnswer;
using cli::LabelBoard;

// Two tests hand request texts to HttpAnswer in this process, with a LabelBoard they fill
// themselves; the third, built outside Windows, runs the real tool on a thread and talks to it
// over sockets. Small helpers compose requests, split answers and make labels of known content.
// The socket test depends on its order: the page has to answer before labels are printed, the
// second label has to be listed before the files are compared, and the tool has to end before its
// output is read.
std::string Get(const LabelBoard& board, const std::string& target, const char* method = "GET") {
    return HttpAnswer(board, std::string(method) + " " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
}

std::string Status(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }
// The answer must contain the blank line; the 4 steps over its CR LF CR LF.
std::string Body(const std::string& answer) { return answer.substr(answer.find("\r\n\r\n") + 4); }

// The commands hold quotes and a line feed so that the list has to escape them, while the JSON
// text is expected to appear in the list unquoted, as an object.
LabelBoard::Item Item(std::uint64_t number, std::size_t pngBytes = 4) {
    return LabelBoard::Item{number, 1, std::string(pngBytes, 'p'), "{\"number\": " + std::to_string(number) + "}",
                            "T 1,1,0,3,1,1,N,\"x\"\n"};
}

TEST(ServePage, AnswersThePageTheListAndEachLabelAndNothingElse) {
    LabelBoard board;
    EXPECT_EQ(Status(Get(board, "/")), "HTTP/1.1 200 OK");
    EXPECT_TRUE(Contains(Get(board, "/"), "Content-Type: text/html; charset=utf-8"));
    EXPECT_EQ(Body(Get(board, "/labels")), "{\"labels\": []}");
    for (std::uint64_t n = 1; n <= 3; ++n) board.Add(Item(n));
    // Newest first, only those after the number asked for.
    EXPECT_EQ(Body(Get(board, "/labels?after=1")),
              "{\"labels\": [{\"number\": 3, \"connection\": 1, \"label\": {\"number\": 3}, \"commands\": "
              "\"T 1,1,0,3,1,1,N,\\\"x\\\"\\n\"}, {\"number\": 2, \"connection\": 1, \"label\": {\"number\": 2}, "
              "\"commands\": \"T 1,1,0,3,1,1,N,\\\"x\\\"\\n\"}]}");
    EXPECT_EQ(Body(Get(board, "/label/2.png")), "pppp");
    EXPECT_TRUE(Contains(Get(board, "/label/2.png"), "Content-Type: image/png"));
    EXPECT_EQ(Body(Get(board, "/label/3.json")), "{\"number\": 3}");
    EXPECT_EQ(Body(Get(board, "/label/2.png", "HEAD")), "") << "HEAD has no body";
    // Whole request texts, because Get could not form the one without a request line. Label 2 is
    // on the board, so "2.txt" is refused for its ending, and label 9 for its number.
    const struct {
        std::string request;
        const char* status;
    } refused[] = {
        {"GET /label/9.png HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /label/2.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /label/../../etc/passwd HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /label/-1.png HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /out/label-000001.png HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /labels?after=x HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"POST / HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
        {"nonsense\r\n\r\n", "HTTP/1.1 400 Bad Request"},
    };
    for (const auto& r : refused) EXPECT_EQ(Status(HttpAnswer(board, r.request)), r.status) << r.request;
}

TEST(ServePage, TheBoardKeepsTheLastLabelsWithinItsBounds) {
    LabelBoard board;
    // Twenty more than fit: numbers 1 to 20 are dropped and 21 is the oldest one kept.
    for (std::uint64_t n = 1; n <= LabelBoard::kMostLabels + 20; ++n) board.Add(Item(n));
    EXPECT_EQ(board.Find(20), nullptr);
    EXPECT_NE(board.Find(21), nullptr);
    EXPECT_EQ(board.After(0, 1000).size(), LabelBoard::kMostLabels);
    // Large pictures: the bytes bound wins, the newest stays.
    LabelBoard big;
    // Four such pictures would take up the whole bound and leave no room for the texts stored with
    // them, so three labels are expected to remain.
    for (std::uint64_t n = 1; n <= 10; ++n) big.Add(Item(n, LabelBoard::kMostBytes / 4));
    EXPECT_EQ(big.After(0, 100).size(), 3u);
    EXPECT_NE(big.Find(10), nullptr);
}

#if !defined(_WIN32)
// A port on 127.0.0.1 that was free a moment ago.
std::uint16_t FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so bind lets the system choose one and getsockname writes the choice
    // back into this structure.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
    ::close(s);
    return ntohs(a.sin_port);
}

// A request to 127.0.0.1:port; empty when nothing answers.
std::string Fetch(std::uint16_t port, const std::string& target) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The empty result is what the polling loop below takes for "not up yet".
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return {};
    }
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    // Reads until the page closes the connection (0) or an error (-1), so an answer may come in
    // several pieces. The count has to be signed for the -1 to end the loop.
    for (ssize_t n; (n = ::recv(s, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    ::close(s);
    return answer;
}

TEST(ServePage, TheRunningPrinterServesTheFilesItWritesForEachLabel) {
    StartTestSockets();
    ScratchDir dir;
    const std::uint16_t printer = FreePort(), page = FreePort();
    // -1 stands for "no process": Stop signals only a positive id, since kill with -1 would reach
    // every process this user may signal.
    int pid = -1;
    ProcessOptions options;
    options.started = [&](int p) { pid = p; };
    ProcessResult served;
    std::thread serve([&] {
        served = RunTool(dir.path(),
                         {"serve", "--listen", "127.0.0.1:" + std::to_string(printer), "--http", std::to_string(page),
                          "--out", "out"},
                         options);
    });
    // However the test ends, the printer is stopped and waited for.
    struct Stop {
        // Declared after the thread and so destroyed before it: a failed ASSERT returns early, and
        // a std::thread destroyed while still joinable would end the whole test program.
        int& pid;
        std::thread& thread;
        ~Stop() {
            if (pid > 0) ::kill(pid, SIGTERM);
            if (thread.joinable()) thread.join();
        }
    } stop{pid, serve};
    std::string empty;
    // Up to 200 tries with 50 ms between them, so about ten seconds for the tool to start.
    for (int i = 0; i < 200 && empty.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        empty = Fetch(page, "/labels");
    }
    EXPECT_EQ(Body(empty), "{\"labels\": []}");
    // A client that says nothing holds the page for its time limit only.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(page);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // This socket stays open until the list has been fetched, so those requests must be answered
    // although it connected first.
    ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

    const Library& L = Lib();
    ASSERT_EQ(L.LBL_ConnectEx(TX("127.0.0.1"), printer, 0), 0);
    for (const auto* text : {TX("one"), TX("two")}) {
        L.LBL_ClearBuffer();
        L.LBL_SetLabelWidth(200);
        L.LBL_DrawText(10, 10, 0, 3, 1, 1, 'N', text);
        L.LBL_PrintLabel(1, 1);
    }
    L.LBL_CloseConnect();
    std::string list;
    // Label 2 is printed last, so its number in the list is the sign that both labels have
    // arrived.
    for (int i = 0; i < 200 && !Contains(list, "\"number\": 2"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        list = Fetch(page, "/labels?after=0");
    }
    ::close(silent);
    // Newest first. Had label 2 never come, find would give npos and the comparison would fail.
    EXPECT_LT(list.find("\"number\": 2"), list.find("\"number\": 1")) << list;
    EXPECT_TRUE(Contains(list, "T 10,10,0,3,1,1,N,\\\"two\\\"")) << list;
    for (int n : {1, 2}) {
        // File names carry six digits, so label 2 is label-000002; the five fixed zeros suit
        // one-digit numbers only.
        const std::string stem = "label-00000" + std::to_string(n);
        EXPECT_EQ(Body(Fetch(page, "/label/" + std::to_string(n) + ".png")),
                  ReadFile(dir.path() / "out" / (stem + ".png")));
        EXPECT_EQ(Body(Fetch(page, "/label/" + std::to_string(n) + ".json")),
                  ReadFile(dir.path() / "out" / (stem + ".json")));
    }
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGTERM);
    serve.join();
    // The process is gone and its id may be given to another, so Stop must not signal it again.
    // The join also makes the result complete before it is read.
    pid = -1;
    EXPECT_EQ(served.exitCode, 0) << served.err;
    EXPECT_TRUE(Contains(served.out, "page on http://127.0.0.1:" + std::to_string(page) + "/")) << served.out;
}
#endif

}  // namespace
}  // namespace tavlen::test
