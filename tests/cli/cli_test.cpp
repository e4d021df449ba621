// The tavlen tool run as a real process, against the capture file, a FIFO,
// loopback TCP printers, a pty pair, USB printers in a sysfs tree of the
// test's own (the wine session's registered ones under wine), and a
// terminal for the progress bar. What each subcommand sends is checked, and
// so are its exit codes and messages.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_support.h"
#include "support/bmp_files.h"
#include "support/library.h"
#include "support/loopback.h"
#include "support/process.h"
#include "support/serial_peer.h"

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <winsock2.h>
#  include <windows.h>
#else
#  include <sys/socket.h>
#  include <sys/stat.h>
#endif

namespace tavlen::test {
namespace {

namespace fs = std::filesystem;

class Cli : public ::testing::Test {
protected:
    ProcessResult Run(const std::vector<std::string>& args, ProcessOptions options = {}) {
        return RunTool(dir.path(), args, std::move(options));
    }
    std::string Captured() const { return ReadFile(dir.path() / "PBuffi.txt"); }
    ScratchDir dir;
};

// ---- The trace ---------------------------------------------------------------

struct TraceLine {
    // `bytes` is the payload after unescaping and `count` the size the line states. For a cut line
    // `bytes` is the shorter of the two.
    std::string direction, port, bytes, suffix;
    std::uint64_t count = 0;
    bool cut = false;
};

std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'r')
            out += '\r';
        else if (c == 'n')
            out += '\n';
        else if (c == 't')
            out += '\t';
        else if (c == 'x' && i + 2 < text.size() + 1) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            out += c;
    }
    return out;
}

std::vector<TraceLine> ParseTrace(const std::string& text) {
    std::vector<TraceLine> lines;
    std::size_t start = 0;
    // `start` moves only past a newline that was found. After the loop it equals the text's size
    // only if the text ended with a whole line, which the last check relies on.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        TraceLine t;
        std::size_t at = 0;
        std::string fields[4];
        // Takes the timestamp, direction, port and count, each ended by one space. `at` then
        // stands on the first payload byte, so spaces within the payload survive. When no space
        // follows the count, `rest` is empty.
        for (int i = 0; i < 4; ++i) {
            const std::size_t space = line.find(' ', at);
            fields[i] = line.substr(at, space == std::string::npos ? std::string::npos : space - at);
            at = space == std::string::npos ? line.size() : space + 1;
        }
        // "2026-12-23T12:52:15.123456Z" has 27 characters.
        EXPECT_EQ(fields[0].size(), 27u) << "timestamp with microseconds: " << line;
        EXPECT_EQ(fields[0].back(), 'Z') << line;
        t.direction = fields[1];
        t.port = fields[2];
        t.count = std::stoull(fields[3]);
        std::string rest = line.substr(at);
        // The writer puts the suffix last, so it comes off before the cut mark is looked for. A "
        // (written K)" suffix stays in the bytes, and a short write therefore shows up as a size
        // mismatch in ExpectTraceCovers.
        for (const char* suffix : {" (failed)"}) {
            if (rest.size() >= std::string(suffix).size() && rest.ends_with(suffix)) {
                t.suffix = suffix;
                rest.resize(rest.size() - t.suffix.size());
            }
        }
        // The payload may itself contain this text, so the last occurrence is taken as the
        // writer's mark.
        if (const std::size_t cut = rest.rfind(" ... (+"); cut != std::string::npos && rest.ends_with(" bytes)")) {
            t.cut = true;
            rest.resize(cut);
        }
        // Unescaping comes after the suffix and the mark are off, because the writer adds those
        // unescaped.
        t.bytes = Unescape(rest);
        lines.push_back(t);
    }
    EXPECT_EQ(start, text.size()) << "whole lines only";
    return lines;
}

// The trace's "out" lines cover `stream` from its start to its end, in
// order; cut lines show the start of their bytes.
void ExpectTraceCovers(const std::vector<TraceLine>& lines, const std::string& stream, const std::string& port) {
    // `offset` is the position in the stream where the next write must begin.
    std::size_t offset = 0;
    int outLines = 0;
    for (const TraceLine& t : lines) {
        if (t.direction != "out") continue;
        ++outLines;
        EXPECT_EQ(t.port, port);
        // Stops this helper before substr could throw for an offset past the end. ASSERT returns
        // only from the helper, so the calling test goes on.
        ASSERT_LE(offset + t.count, stream.size()) << "line " << outLines;
        EXPECT_EQ(t.bytes.size(), t.cut ? 256u : t.count) << "line " << outLines;
        EXPECT_EQ(stream.substr(offset, t.bytes.size()), t.bytes) << "line " << outLines;
        // Moves by the stated count, not by the bytes shown: a cut line for 1000 bytes compares
        // 256 and still moves on 1000.
        offset += t.count;
    }
    EXPECT_EQ(offset, stream.size());
    // One single large write would also cover the stream, so a minimum number of lines shows that
    // the label went out in separate writes.
    EXPECT_GT(outLines, 10);
}

// The start and the end of the demo label, as the command tables give them.
constexpr const char* kDemoStart =
    "N\r\nH10\r\nS4\r\nQ480,24\r\nq832\r\nZT\r\nR0,0\r\nX10,10,4,820,470\r\n"
    "T40,30,0,4,1,1,N,\"TAVLEN demo label\"\r\nLO40,80,740,3\r\nB40,100,0,1,2,4,80,B,\"0123456789\"\r\n"
    "b420,100,QR,2,4,o0,r1,m2,g0,s0,\"printer-drawn QR\"\"\r\nBK\"DEMOQR\"\r\nGD\"DEMOQR\"";
constexpr const char* kDemoEnd = "GG700,330,\"LOGO\"\r\nT60,60,0,2,1,1,N,\"TAVLEN.DLL Ver: 3.0.0.4150728\"\r\nW1,1\r\n";

void ExpectDemoLabel(const std::string& bytes) {
    EXPECT_EQ(bytes.rfind(kDemoStart, 0), 0u) << bytes.substr(0, 400);
    ASSERT_GE(bytes.size(), std::string(kDemoEnd).size());
    EXPECT_EQ(bytes.substr(bytes.size() - std::string(kDemoEnd).size()), kDemoEnd);
    for (const char* part : {"GC600,100,\"DEMOQR\"\r\n", "GK\"DEMOTT\"\r\nGM\"DEMOTT\"", "GG40,270,\"DEMOTT\"\r\n",
                             "GK\"DEMORTL\"\r\nGM\"DEMORTL\"", "GG40,340,\"DEMORTL\"\r\n", "GM\"LOGO\""}) {
        EXPECT_TRUE(Contains(bytes, part)) << part;
    }
}

TEST_F(Cli, DemoWritesTheLabelToTheCaptureFileAndTheTraceHoldsTheSameBytes) {
    const ProcessResult r = Run({"--trace", "trace.txt", "demo"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "PBuffi.txt")) << r.out;
    EXPECT_TRUE(Contains(r.out, std::to_string(Captured().size()) + " bytes")) << r.out;
    const std::string label = Captured();
    ExpectDemoLabel(label);
    // The same bytes are checked on two routes: as the capture file holds them and as the trace
    // lines describe them.
    ExpectTraceCovers(ParseTrace(ReadFile(dir.path() / "trace.txt")), label, "file");

    // A second run appends to the trace and writes the same label again.
    ASSERT_EQ(Run({"--trace", "trace.txt", "demo"}).exitCode, 0);
    // Equal and not doubled, so the capture file starts afresh with each run while the trace
    // grows.
    EXPECT_EQ(Captured(), label);
    // Two like runs leave an even number of lines. An odd number would mean that one run traced
    // something the other did not.
    EXPECT_EQ(ParseTrace(ReadFile(dir.path() / "trace.txt")).size() % 2, 0u);
}

TEST_F(Cli, TraceThatCannotBeWrittenChangesNothing) {
    // The directory "missing" is never created, so the trace file cannot be opened. The exit code
    // and the label must still be those of an untraced run.
    const ProcessResult r = Run({"--trace", (dir.path() / "missing" / "trace.txt").string(), "demo"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectDemoLabel(Captured());
}

// The trace holds every byte sent: a link planted at its name is not
// followed (the victim's file once got the label's lines), an existing file
// that others may read is tightened to 0600 (0666 stayed 0666), and another
// user's file is not written. The label is printed all the same.
TEST_F(Cli, TraceFollowsNoLinkAndKeepsItsFileToItsOwner) {
#if defined(_WIN32)
    GTEST_SKIP() << "file modes and links are Linux's; under wine a Unix link is followed below wine";
#else
    const fs::path victim = dir.path() / "victim.txt";
    WriteFile(victim, "the victim's own\n");
    fs::create_symlink(victim, dir.path() / "planted.txt");
    ProcessResult r = Run({"--trace", "planted.txt", "demo"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectDemoLabel(Captured());
    EXPECT_EQ(ReadFile(victim), "the victim's own\n");
    EXPECT_TRUE(fs::is_symlink(dir.path() / "planted.txt"));

    const fs::path loose = dir.path() / "loose.txt";
    WriteFile(loose, "");
    ASSERT_EQ(::chmod(loose.c_str(), 0666), 0);
    r = Run({"--trace", "loose.txt", "demo"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat(loose.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ExpectTraceCovers(ParseTrace(ReadFile(loose)), Captured(), "file");

    // Another user's file, which root could write: its owner would read the
    // trace whatever its mode.
    if (::geteuid() == 0) {
        const fs::path foreign = dir.path() / "foreign.txt";
        WriteFile(foreign, "nobody's\n");
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(foreign.c_str(), 0600), 0);
        r = Run({"--trace", "foreign.txt", "demo"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ReadFile(foreign), "nobody's\n");
    }
#endif
}

// ---- Ports -------------------------------------------------------------------

TEST_F(Cli, DemoThroughTheParallelPortSendsWhatTheCaptureFileGets) {
    ASSERT_EQ(Run({"demo"}).exitCode, 0);
    const std::string label = Captured();
#if defined(_WIN32)
    const char* ports = std::getenv("TAVLEN_TEST_WINE_PORTS");
    if (ports == nullptr) GTEST_SKIP() << "needs the wine test session's LPT1";
    const fs::path bytes = fs::path(std::string("Z:") + ports) / "printer-port.bytes";
    const std::size_t mark = ReadFile(bytes).size();
    const ProcessResult r = Run({"demo", "--port", "lpt1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(BytesOnceThere(bytes, mark, label.size()), label);
#else
    const fs::path fifo = dir.path() / "lp.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] { got = ReadFile(fifo); });  // until the tool closes its end
    ProcessOptions o;
    o.environment["TAVLEN_LPT1"] = fifo.string();
    const ProcessResult r = Run({"--trace", "trace.txt", "demo", "--port", "LPT1"}, o);
    reader.join();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(got, label);
    EXPECT_TRUE(Contains(r.out, "went to LPT1")) << r.out;
    ExpectTraceCovers(ParseTrace(ReadFile(dir.path() / "trace.txt")), label, "lpt1");
#endif
}

// file:PATH writes to that file (created, or truncated), as the capture
// file gets it, and names it; the current directory gets nothing.
TEST_F(Cli, FilePortWritesToTheNamedFile) {
    ASSERT_EQ(Run({"demo"}).exitCode, 0);
    const std::string label = Captured();
    fs::remove(dir.path() / "PBuffi.txt");
    fs::create_directory(dir.path() / "Labels");
    WriteFile(dir.path() / "Labels" / "Out.prn", "left from before");
    for (int round = 0; round < 2; ++round) {
        const ProcessResult r = Run({"demo", "--port", "file:Labels/Out.prn"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ReadFile(dir.path() / "Labels" / "Out.prn"), label);
        EXPECT_TRUE(Contains(r.out, "inspect Labels/Out.prn")) << r.out;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "PBuffi.txt"));
}

TEST_F(Cli, SendOverLoopbackTcpDeliversTheFilesInOrder) {
    StartTestSockets();
    Printer printer;
    std::string first(300000, 'a'), second = "W1,1\r\n";
    // The pattern runs through the values 0 to 250 and repeats every 251 bytes, so it includes
    // NUL, CR and LF. The odd period makes a lost or repeated block of a round size visible.
    for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<char>(i * 31 % 251);
    WriteFile(dir.path() / "one.bin", first);
    WriteFile(dir.path() / "two.txt", second);
    const ProcessResult r =
        Run({"send", "one.bin", "two.txt", "--port", "tcp:127.0.0.1:" + std::to_string(printer.port())});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "") << "no bar in a pipe";
    // One comparison over both files proves their order and that nothing is added between them.
    EXPECT_EQ(printer.Received(first.size() + second.size()), first + second);
    EXPECT_TRUE(printer.Ended());
}

// An IPv6 address in brackets with a zone written "%25" as in a URL: the tool
// passes the brackets on, so the library decodes the zone (it once stripped
// them, and "::1%25lo" was refused as not an address).
TEST_F(Cli, SendOverIpv6WithAZoneInBrackets) {
#if defined(_WIN32)
    GTEST_SKIP() << "the loopback interface's name is Linux's";
#else
    StartTestSockets();
    std::uint16_t port = 0;
    const TestSocket listener = ListenLoopback(6, 0, &port);
    if (listener == kNoSocket) GTEST_SKIP() << "no IPv6 loopback here";
    WriteFile(dir.path() / "one.txt", "W1,1\r\n");
    std::string received;
    std::thread peer([&] {
        const TestSocket c = AcceptWithin(listener, 20000);
        if (c == kNoSocket) return;
        received = ReceiveSome(c, 6, 20000);
        CloseTestSocket(c);
    });
    const ProcessResult r = Run({"send", "one.txt", "--port", "tcp:[::1%25lo]:" + std::to_string(port)});
    peer.join();
    CloseTestSocket(listener);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(received, "W1,1\r\n");
    // Empty brackets are no address.
    EXPECT_EQ(Run({"send", "one.txt", "--port", "tcp:[]:9100"}).exitCode, 2);
#endif
}

// A network printer that takes one request line, records it and answers.
class AnsweringPrinter {
public:
    // The thread uses the object's members through `this`. It starts in the constructor body, when
    // all of them exist, and the destructor joins it before any of them goes.
    explicit AnsweringPrinter(std::string answer) {
        thread_ = std::thread([this, answer] {
            const TestSocket c = listener_.Accept(20000);
            if (c == kNoSocket) return;
#if defined(_WIN32)
            const auto native = static_cast<SOCKET>(c);
#else
            const auto native = static_cast<int>(c);
#endif
            char b = 0;
            // Reading one byte at a time takes nothing beyond the line end. The limit of 200 bytes
            // ends the wait for a request that never has one.
            while (request_.size() < 200 && ::recv(native, &b, 1, 0) == 1) {
                request_ += b;
                if (request_.ends_with("\r\n")) break;
            }
            ::send(native, answer.data(), static_cast<int>(answer.size()), 0);
            // Reads on until the tool closes its side, so that the socket is not closed while the
            // answer may still be on its way.
            while (::recv(native, &b, 1, 0) > 0) {
            }
            CloseTestSocket(c);
        });
    }
    ~AnsweringPrinter() {
        if (thread_.joinable()) thread_.join();
    }
    std::uint16_t port() const { return listener_.port(); }
    // Joining first makes the request complete and free of a race. The thread ends only when the
    // client has closed, so call this after the tool has run. A second call finds nothing to join
    // and returns the same text.
    std::string Request() {
        if (thread_.joinable()) thread_.join();
        return request_;
    }

private:
    Listener listener_;
    std::string request_;
    std::thread thread_;
};

TEST_F(Cli, TagOverLoopbackTcpPrintsTheAnswerAndTheTraceHasBothDirections) {
    StartTestSockets();
    // The length 9 is given so that the NUL after the eight characters belongs to the answer.
    AnsweringPrinter printer(std::string("E2003412\0", 9));
    const std::string port = "tcp:127.0.0.1:" + std::to_string(printer.port());
    const ProcessResult r = Run({"--trace", "trace.txt", "tag", "1", "2", "3", "--port", port});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The tool prints the answer without its NUL, while the trace below must still hold all nine
    // bytes.
    EXPECT_EQ(r.out, "E2003412\n");
    // The second field is not one of the arguments: 1 2 3 gives "RR1,2,2,3" over TCP, while 4 5 6
    // on the serial line gives "RR4,0,5,6".
    EXPECT_EQ(printer.Request(), "RR1,2,2,3\r\n");
    const std::vector<TraceLine> lines = ParseTrace(ReadFile(dir.path() / "trace.txt"));
    // Exactly one request and one answer, so the tool sends nothing else on this connection that
    // the trace would show.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].direction, "out");
    EXPECT_EQ(lines[0].port, port);
    EXPECT_EQ(lines[0].bytes, "RR1,2,2,3\r\n");
    EXPECT_EQ(lines[1].direction, "in");
    EXPECT_EQ(lines[1].port, port);
    EXPECT_EQ(lines[1].bytes, std::string("E2003412\0", 9));
}

TEST_F(Cli, StatusOverTcpIsRefusedWithAUsageExit) {
    // No printer is started here. Exit code 2 marks a refused command line, in contrast to 1 for a
    // call that failed, and the message points to the subcommand to use instead.
    const ProcessResult r = Run({"status", "--port", "tcp:127.0.0.1"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Contains(r.err, "tavlen tag")) << r.err;
}

class CliSerial : public Cli {
protected:
    void SetUp() override {
        std::string why;
        // Without a serial peer the tests are skipped with the peer's own reason. TearDown still
        // runs then, with no thread to join.
        if (!peer.Start(dir.path(), why)) GTEST_SKIP() << why;
        peer.Discard();
#if !defined(_WIN32)
        // COM1 is mapped to the library's end of the pair, so a test must pass `options` to Run to
        // reach the peer.
        options.environment["TAVLEN_COM1"] = peer.libraryEnd().string();
#endif
    }
    void TearDown() override {
        // The tests join the thread themselves; this covers one that ends before it gets there.
        if (printer.joinable()) printer.join();
    }
    // The wait starts before the tool does: under wine on a loaded machine a
    // process takes seconds to start, so the printer waits long enough for
    // the request of a tool that is slow to come up.
    void Answer(const std::string& request, const std::string& answer) {
        // The texts are captured by value, because the thread outlives this call. An earlier
        // thread must have been joined first: assigning over a joinable one terminates the
        // program.
        printer = std::thread([this, request, answer] {
            received = peer.Receive(request.size(), 30000);
            // Only the exact request is answered. After a timeout or a different request the
            // printer stays silent, and `received` shows what came instead.
            if (received == request) peer.Send(answer);
        });
    }
    SerialPeer peer;
    ProcessOptions options;
    std::thread printer;
    // Written by the printer thread, so read it only after the join.
    std::string received;
};

TEST_F(CliSerial, StatusAndTagOnTheSerialLine) {
    Answer("^ee\r\n", "07\r\n");
    ProcessResult r = Run({"--trace", "trace.txt", "status", "--port", "com1:19200"}, options);
    printer.join();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(received, "^ee\r\n");
    // The answer "07" is printed as a number, without its leading zero.
    EXPECT_EQ(r.out, "7\n");
    const std::vector<TraceLine> lines = ParseTrace(ReadFile(dir.path() / "trace.txt"));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].direction, "out");
    EXPECT_EQ(lines[0].port, "com1");
    EXPECT_EQ(lines[0].bytes, "^ee\r\n");
    // The reader may get the answer in several pieces, each with a line of its own, so the pieces
    // are joined before comparing. For the same reason the number of lines has only a lower bound.
    std::string answered;
    for (const TraceLine& t : lines) {
        if (t.direction == "in") answered += t.bytes;
    }
    EXPECT_EQ(answered, "07\r\n");

    // The join above has freed `printer`, so the same fixture can serve a second request.
    Answer("RR4,0,5,6\r\n", std::string("TAG42\0", 6));
    r = Run({"tag", "4", "5", "6", "--port", "com1"}, options);
    printer.join();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "TAG42\n");
}

TEST_F(CliSerial, RateOutsideTheTableIsRefusedBySetPCComPort) {
    const ProcessResult r = Run({"demo", "--port", "com1:12345"}, options);
    // Exit code 1 and not 2: the tool does not treat an unknown rate as a usage error, but passes
    // it on and reports the call that refused it.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "SetPCComPort(12345, 0) failed")) << r.err;
    EXPECT_TRUE(Contains(r.err, "-1027")) << r.err;
}

TEST_F(CliSerial, SilentPrinterFailsWithTheCallAndItsCode) {
    // The request is awaited as usual, but an empty answer sends nothing back.
    Answer("^ee\r\n", "");
    const ProcessResult r = Run({"status", "--port", "com1", "--wait", "3"}, options);
    printer.join();
    EXPECT_EQ(r.exitCode, 1);
    // The 4 is COM1 in the port numbering, where the serial ports follow the three parallel ones.
    // 9600 appears although --port names no rate, and the last 3 is the value of --wait.
    EXPECT_TRUE(Contains(r.err, "LBL_ErrorReport(4, 0, 9600, 0, 3)")) << r.err;
    EXPECT_TRUE(Contains(r.err, "-2119")) << r.err;
    EXPECT_EQ(r.out, "");
}

// ---- USB ---------------------------------------------------------------------

class CliUsb : public Cli {
protected:
#if !defined(_WIN32)
    // One USB device with one printer interface, listed as lpN.
    void AddPrinter(int n, const std::string& vendor, const std::string& product, const std::string& serial,
                    bool withDev) {
        // Builds the part of a sysfs tree that the search needs. The identifiers and the serial
        // number lie in the device's directory, and the interface is a directory below it.
        const fs::path device = dir.path() / "devices" / ("1-" + std::to_string(n));
        const fs::path iface = device / ("1-" + std::to_string(n) + ":1.0");
        fs::create_directories(iface);
        WriteFile(device / "idVendor", vendor + "\n");
        WriteFile(device / "idProduct", product + "\n");
        WriteFile(device / "serial", serial + "\n");
        const fs::path entry = dir.path() / "class" / ("lp" + std::to_string(n));
        fs::create_directories(entry);
        // The class entry links to the interface, not to the device, so the identifiers are found
        // one level above the link's target.
        fs::create_directory_symlink(iface, entry / "device");
        // A printer without this file is listed as "refused: no port number".
        if (withDev) WriteFile(entry / "dev", "180:" + std::to_string(n) + "\n");
        fs::create_directories(dir.path() / "dev");
        // A plain file takes the place of the device node, so a test can read back what the tool
        // sent.
        WriteFile(dir.path() / "dev" / ("lp" + std::to_string(n)), "");
        // Both variables get the same values at each call, so several printers share one tree.
        options.environment["TAVLEN_USB_CLASS_DIR"] = (dir.path() / "class").string();
        options.environment["TAVLEN_USB_DEV_DIR"] = (dir.path() / "dev").string();
    }
#endif
    ProcessOptions options;
};

// The listing of `devices` has one line per printer; the one with `serial`.
std::string PrinterLine(const std::string& out, const std::string& serial) {
    // The space after the serial number keeps one serial from matching another that merely begins
    // with it.
    const std::size_t at = out.find("serial " + serial + " ");
    if (at == std::string::npos) return {};
    // On the first line rfind finds no newline and returns npos; adding 1 wraps that to 0, the
    // start of the text.
    const std::size_t start = out.rfind('\n', at) + 1;
    return out.substr(start, out.find('\n', at) - start);
}

TEST_F(CliUsb, DevicesListsTakenAndRefusedPrintersWithTheirReasons) {
    struct Expected {
        std::string serial, ids, verdict, port;
    };
#if defined(_WIN32)
    if (std::getenv("TAVLEN_TEST_WINE_USB") == nullptr) GTEST_SKIP() << "needs the wine session's USB printers";
    const std::vector<Expected> expected = {
        {"foreign", "0bad:0bad", "refused: not a supported model", "--port -"},
        {"00noport", "1234:5678", "refused: no port number", "--port -"},
        {"a1b2c3", "1234:5678", "taken", "--port usb:1"},
        {"b2", "1234:567a", "taken", "--port usb:2"},
    };
    const std::string count = "USB printers: 5";
#else
    AddPrinter(0, "1234", "5678", "A1B2C3", true);
    AddPrinter(1, "0bad", "0BAD", "FOREIGN", true);
    AddPrinter(2, "1234", "567a", "NOPORT", false);
    AddPrinter(3, "1234", "567b", std::string(230, 'L'), true);  // the device path passes 260 units
    const std::vector<Expected> expected = {
        {"A1B2C3", "1234:5678", "taken", "--port usb:1"},
        {"FOREIGN", "0bad:0bad", "refused: not a supported model", "--port -"},
        {"NOPORT", "1234:567a", "refused: no port number", "--port -"},
        {"(none)", "1234:567b", "refused: device path too long", "--port -"},
    };
    const std::string count = "USB printers: 4";
#endif
    const ProcessResult r = Run({"devices"}, options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, count)) << r.out;
    for (const Expected& e : expected) {
        const std::string line = PrinterLine(r.out, e.serial);
        EXPECT_TRUE(Contains(line, e.ids)) << e.serial << ": " << r.out;
        EXPECT_TRUE(Contains(line, e.verdict)) << e.serial << ": " << line;
        EXPECT_TRUE(Contains(line, e.port)) << e.serial << ": " << line;
    }
    EXPECT_TRUE(Contains(r.out, "Parallel and serial ports:")) << r.out;
    EXPECT_TRUE(Contains(r.out, "lpt1")) << r.out;
}

// The listing applies OpenPort's rules: with TAVLEN_USB_IDS naming the
// foreign model, `devices` calls it taken (it once called it refused while
// `demo --port usb:N` printed on it); a malformed value is named, and a
// refused printer's line says how to admit it.
TEST_F(CliUsb, DevicesTakesWhatOpenPortTakesAndNamesAMalformedList) {
#if defined(_WIN32)
    if (std::getenv("TAVLEN_TEST_WINE_USB") == nullptr) GTEST_SKIP() << "needs the wine session's USB printers";
    const std::string serial = "foreign";
#else
    AddPrinter(1, "0bad", "0BAD", "FOREIGN", true);
    const std::string serial = "FOREIGN";
#endif
    options.environment["TAVLEN_USB_IDS"] = "0bad:0bad";
    ProcessResult r = Run({"devices"}, options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string line = PrinterLine(r.out, serial);
    EXPECT_TRUE(Contains(line, "taken")) << r.out;
    const std::size_t at = line.find("--port ");
    ASSERT_NE(at, std::string::npos) << line;
    const std::string port = line.substr(at + 7);
    EXPECT_EQ(Run({"demo", "--port", port}, options).exitCode, 0) << "the port the listing gives prints";

    options.environment["TAVLEN_USB_IDS"] = "0bad:0bad,";
    r = Run({"devices"}, options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    line = PrinterLine(r.out, serial);
    EXPECT_TRUE(Contains(line, "refused: not a supported model")) << r.out;
    EXPECT_TRUE(
        Contains(r.out, "to admit it: TAVLEN_USB_IDS=0bad:0bad (a program: LBL_AddUsbPrinterId(0x0bad, 0x0bad))"))
        << r.out;
    EXPECT_TRUE(Contains(r.out, "note: TAVLEN_USB_IDS ignored: '0bad:0bad,' expected vvvv:pppp")) << r.out;
    r = Run({"demo", "--port", port}, options);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "TAVLEN_USB_IDS ignored: '0bad:0bad,'")) << r.err;
}

#if !defined(_WIN32)
TEST_F(CliUsb, SerialAndParallelPortsShowTheirDeviceAndVariable) {
    WriteFile(dir.path() / "printer", "");
    options.environment["TAVLEN_LPT2"] = (dir.path() / "printer").string();
    options.environment["TAVLEN_COM3"] = (dir.path() / "nothing").string();
    options.environment["TAVLEN_USB_CLASS_DIR"] = (dir.path() / "no-class").string();
    const ProcessResult r = Run({"devices"}, options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "USB printers: 0")) << r.out;
    EXPECT_TRUE(Contains(r.out, "lpt2  " + (dir.path() / "printer").string() + "  (TAVLEN_LPT2)\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "com3  " + (dir.path() / "nothing").string() + "  (TAVLEN_COM3)  not present\n"))
        << r.out;
    EXPECT_TRUE(Contains(r.out, "lpt1  /dev/lp0  (default; TAVLEN_LPT1 unset)")) << r.out;
}

TEST_F(CliUsb, SendToAUsbPrinterAndAStatusItCannotGive) {
    AddPrinter(0, "1234", "5678", "A1B2C3", true);
    WriteFile(dir.path() / "label.txt", "N\r\nW1,1\r\n");
    ProcessResult r = Run({"send", "label.txt", "--port", "usb:1"}, options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The plain file behind lp0 must hold exactly the sent bytes, with nothing added before or
    // after.
    EXPECT_EQ(ReadFile(dir.path() / "dev" / "lp0"), "N\r\nW1,1\r\n");
    // A plain file is no usblp printer: it refuses the status request.
    r = Run({"status", "--port", "usb"}, options);
    EXPECT_EQ(r.exitCode, 1);
    // "usb" without a number becomes 255 in the call, the value that means any USB printer.
    EXPECT_TRUE(Contains(r.err, "LBL_ErrorReportUSB(255)")) << r.err;
    EXPECT_TRUE(Contains(r.err, "-2121")) << r.err;
}
#endif

// ---- Progress bar -------------------------------------------------------------

#if !defined(_WIN32)
TEST_F(Cli, ProgressBarOnATerminalOnlyAndNotWithQuiet) {
    // 3 * 1024000 + 17 is 3072017 bytes, which the bar shows as 3.1 MB in decimal millions.
    WriteFile(dir.path() / "big.bin", std::string(3 * 1024000 + 17, 'x'));
    WriteFile(dir.path() / "small.txt", "N\r\n");
    ProcessOptions terminal;
    terminal.stderrOnTerminal = true;
    ProcessResult r = Run({"send", "big.bin", "small.txt"}, terminal);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "big.bin [")) << r.err;
    EXPECT_TRUE(Contains(r.err, "100% 3.1 MB of 3.1 MB")) << r.err;
    EXPECT_TRUE(Contains(r.err, "left")) << r.err;
    EXPECT_FALSE(Contains(r.err, "small.txt")) << "a file of one piece has no bar";
    // Both files land in one capture: 3072017 bytes and the three of the small file.
    EXPECT_EQ(Captured().size(), 3u * 1024000 + 17 + 3);

    // The bar needs two things, a terminal on standard error and no --quiet. These runs take one
    // of them away at a time.
    r = Run({"send", "big.bin", "--quiet"}, terminal);
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    r = Run({"send", "big.bin"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "") << "no bar in a pipe";
}
#endif

// ---- Errors --------------------------------------------------------------------

TEST_F(Cli, FailuresNameTheCallAndItsCodeAndUsageErrorsExitTwo) {
    StartTestSockets();
    const struct {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> messages;
    } cases[] = {
        {"missing file", {"send", "nothere.bin"}, 1, {"LBL_SendFile(\"nothere.bin\")", "-2101"}},
        {"refused port", {"demo", "--port", "lpt3"}, 1, {"OpenPort(3)", "-1002"}},
        {"bad address",
         {"send", "x", "--port", "tcp:no such host!:9100"},
         1,
         {"LBL_ConnectEx(\"no such host!\", 9100, 0)", "-4103"}},
        {"refused connection",
         {"send", "x", "--port", "tcp:127.0.0.1:" + std::to_string(UnusedPort())},
         1,
         {"LBL_ConnectEx", "-4102"}},
        {"bad QR data", {"qr", "", "--png", "q.png"}, 1, {"LBL_DrawBar2D_QREx", "-2033"}},
        {"missing BMP", {"bmp2pcx", "none.bmp", "out.pcx"}, 1, {"none.bmp", "-2101"}},
        {"bad option value", {"qr", "x", "--mask", "9", "--png", "q.png"}, 2, {"--mask"}},
        {"unknown option", {"demo", "--colour"}, 2, {"--colour"}},
        {"bad port", {"send", "x", "--port", "lpt4"}, 2, {"--port", "not a port"}},
        {"bad USB port", {"status", "--port", "usb:0"}, 2, {"1 to 65535"}},
        {"no subcommand", {}, 2, {"subcommand"}},
        {"unknown subcommand", {"frob"}, 2, {"unknown subcommand 'frob'"}},
        {"unknown subcommand after an option", {"--trace", "t.txt", "frob", "x"}, 2, {"unknown subcommand 'frob'"}},
        {"unknown top-level option", {"--frob"}, 2, {"unknown option '--frob'"}},
        {"file that cannot be made",
         {"demo", "--port", "file:missing/label.prn"},
         1,
         {"LBL_OpenFile(\"missing/label.prn\")", "-1001", "missing/label.prn"}},
        {"file without a path", {"demo", "--port", "file:"}, 2, {"--port", "path"}},
        {"missing argument", {"tag", "1", "2"}, 2, {"f3"}},
        {"qr without output", {"qr", "x"}, 2, {"--png"}},
        {"image without output", {"image", "x.png"}, 2, {"--png"}},
        {"bad image mode", {"image", "x.png", "--mode", "256", "--png", "i.png"}, 2, {"--mode"}},
        {"missing picture", {"image", "none.png", "--png", "i.png"}, 1, {"LBL_ImageDownload", "-4204"}},
    };
#if !defined(_WIN32)
    ProcessOptions o;
    o.environment["TAVLEN_LPT3"] = (dir.path() / "no-such-device").string();
#else
    ProcessOptions o;
#endif
    for (const auto& c : cases) {
        const ProcessResult r = Run(c.args, o);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.err;
        for (const std::string& m : c.messages) EXPECT_TRUE(Contains(r.err, m)) << c.what << ": " << r.err;
    }
}

TEST_F(Cli, EverySubcommandHasHelpAndVersionNamesTheLibrary) {
    for (const char* sub : {"demo", "send", "status", "tag", "devices", "qr", "text", "bmp2pcx", "image", "print",
                            "version", "completion"}) {
        const ProcessResult r = Run({sub, "--help"});
        EXPECT_EQ(r.exitCode, 0) << sub;
        EXPECT_TRUE(Contains(r.out, "Usage:")) << sub << ": " << r.out;
    }
    // Both spellings print the tool's and the library's version: the
    // project's, as its CMakeLists.txt gives it.
    std::ifstream cmake(std::string(TAVLEN_SOURCE_DIR) + "/CMakeLists.txt");
    std::stringstream text;
    text << cmake.rdbuf();
    const std::string lists = text.str();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(lists, m, std::regex(R"(project\(tavlen VERSION (\d+\.\d+\.\d+))")));
    const std::string version = m[1];
    for (const char* spelling : {"version", "--version"}) {
        const ProcessResult r = Run({spelling});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "tavlen " + version + "\nlibrary " + version + "\n") << spelling;
    }
    EXPECT_TRUE(fs::is_empty(dir.path())) << "the version is asked of the library, not of a capture file";
}

// ---- Print -------------------------------------------------------------------------

// A picture printed in one step: the label set up, the picture scaled to fit
// it through the library's picture call, printed; on both builds. The
// placement of every kind, size and turn is tests/cli/print_test.py's.
TEST_F(Cli, PrintSetsUpTheLabelAndPlacesThePictureInItsMiddle) {
    BmpLayout layout;
    layout.width = 50;
    layout.height = 16;
    WriteFile(dir.path() / "bar.bmp", MakeBmp(layout, [](int, int) { return Rgb{0, 0, 0}; }));
    const ProcessResult r =
        Run({"print", "bar.bmp", "--size", "1x1in", "--copies", "2", "--mode", "128", "--port", "file:label.prn"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // 1 in at 203 dpi is 203 dots; 50 x 16 pixels fit it as 203 x 65 dots
    // (16 x 203 / 50 = 64.96), 69 dots from the top; the gap is 3 mm, 24
    // dots. The rows are 26 bytes: 203 dots and 5 spare bits.
    std::string bitmap;
    for (int row = 0; row < 65; ++row) bitmap += std::string(25, '\xFF') + '\xE0';
    EXPECT_EQ(ReadFile(dir.path() / "label.prn"), "q203\r\nQ203,24\r\nR0,0\r\nN\r\nGW0,69,26,65" + bitmap + "W1,2\r\n");
    EXPECT_TRUE(Contains(r.out, "label 1: bar.bmp, 203 x 65 dots at 0,69, turned 0")) << r.out;
}

// Without poppler (the Windows build) a PDF file is refused with a message
// that says so, before anything is sent.
TEST_F(Cli, PrintWithoutPdfSupportRefusesPdfFiles) {
#if TAVLEN_TOOL_READS_PDF
    GTEST_SKIP() << "this build reads PDF files (tests/cli/print_test.py prints them)";
#else
    WriteFile(dir.path() / "label.pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<>>\nendobj\n");
    const ProcessResult r = Run({"print", "label.pdf", "--port", "file:label.prn"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "label.pdf: ")) << r.err;
    EXPECT_TRUE(Contains(r.err, "reads no PDF files")) << r.err;
    EXPECT_FALSE(fs::exists(dir.path() / "label.prn"));
#endif
}

// ---- Host graphics ---------------------------------------------------------------

TEST_F(Cli, QrPreviewIsWhatTheLibrarySendsAndSendGoesToThePort) {
    const ProcessResult r = Run({"qr", "TAVLEN preview 1", "--size", "3", "--level", "Q", "--png", "qr.png", "--send",
                                 "--x", "50", "--y", "60", "--name", "Q1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir.path() / "qr.png"));
    const std::string sent = Captured();
    EXPECT_EQ(sent.rfind("BK\"Q1\"\r\nGD\"Q1\"", 0), 0u) << sent.substr(0, 40);
    EXPECT_TRUE(sent.ends_with("GC50,60,\"Q1\"\r\n"));
    EXPECT_FALSE(fs::exists(dir.path() / "varnel")) << "nothing left in the working directory";
}

#if defined(__linux__)
// On Linux the preview's capture file is in memory: it needs no temporary
// folder (none can be made here), leaves no file, and a capture file the
// caller set for port 0 is neither made nor changed by it.
TEST_F(Cli, QrPreviewOnLinuxMakesNoFileButThePicture) {
    ProcessOptions options;
    options.environment["TMPDIR"] = (dir.path() / "missing").string();
    options.environment["TAVLEN_CAPTURE_FILE"] = (dir.path() / "theirs.txt").string();
    const ProcessResult r = RunTool(dir.path(), {"qr", "TAVLEN preview 2", "--png", "qr.png"}, options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir.path())) files.push_back(e.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"qr.png"});
}
#endif

#if defined(__linux__)
// The picture codecs and font libraries load with the first call that needs
// them, from the media module beside the library, and poppler with the first
// PDF file, from the tool's PDF module: none for the QR preview, the font
// libraries for the TrueType one (the loader's own list of what it loads).
TEST_F(Cli, FontAndPictureLibrariesLoadOnlyWhenACallNeedsThem) {
    ProcessOptions options;
    options.environment["LD_DEBUG"] = "files";
    // Whether a "file=PATH" line of the loader's log names a file whose name
    // starts with `name`.
    const auto loaded = [](const std::string& log, const std::string& name) {
        for (std::size_t at = log.find("file="); at != std::string::npos; at = log.find("file=", at + 1)) {
            const std::size_t end = log.find_first_of(" \n", at);
            const std::string path = log.substr(at + 5, end == std::string::npos ? end : end - at - 5);
            if (fs::path(path).filename().string().rfind(name, 0) == 0) return true;
        }
        return false;
    };
    ProcessResult r = Run({"qr", "TAVLEN", "--png", "qr.png"}, options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(loaded(r.err, "libtavlen.so")) << "no loader log: " << r.err.substr(0, 200);
    for (const char* name : {"libtavlen-media.so", "libtavlen-pdf.so", "libpoppler", "libfreetype.so",
                             "libfontconfig.so", "libpng16.so", "libjpeg.so"}) {
        EXPECT_FALSE(loaded(r.err, name)) << name << " loaded for a QR preview";
    }
    r = Run({"text", "Hello", "--png", "text.png"}, options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* name : {"libtavlen-media.so", "libfreetype.so", "libfontconfig.so", "libharfbuzz.so"}) {
        EXPECT_TRUE(loaded(r.err, name)) << name << " not loaded for a TrueType preview";
    }
}
#endif

// The BMP is taken as `send` and `image` take their files: a FIFO without a
// writer, a device that never ends and a directory are refused at once
// (the FIFO once blocked the tool; /dev/zero was read until memory ran out).
TEST_F(Cli, BmpConversionRefusesWhatIsNotARegularFile) {
#if defined(_WIN32)
    GTEST_SKIP() << "FIFOs and /dev/zero are Linux's";
#else
    const fs::path fifo = dir.path() / "logo.bmp";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir.path() / "folder.bmp");
    ProcessOptions o;
    o.timeoutMs = 20000;
    for (const char* bmp : {"logo.bmp", "/dev/zero", "folder.bmp"}) {
        const ProcessResult r = Run({"bmp2pcx", bmp, "out.pcx"}, o);
        EXPECT_EQ(r.exitCode, 1) << bmp << ": " << r.err;
        EXPECT_TRUE(Contains(r.err, "-2101")) << bmp << ": " << r.err;
        EXPECT_TRUE(Contains(r.err, bmp)) << r.err;
        EXPECT_FALSE(fs::exists(dir.path() / "out.pcx"));
    }
#endif
}

TEST_F(Cli, BmpConversionWritesThePcxFileAndNothingBesideTheBmp) {
    BmpLayout layout;
    layout.width = 40;
    layout.height = 24;
    WriteFile(dir.path() / "logo.bmp", MakeBmp(layout, [](int x, int y) {
                  return (x + y) % 5 == 0 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
              }));
    const ProcessResult r = Run({"bmp2pcx", "logo.bmp", "logo.pcx", "--rotate", "1", "--png", "logo.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The source is 40 by 24, so the turn must swap the two sides.
    const PcxImage pcx = ReadPcx(ReadFile(dir.path() / "logo.pcx"));
    EXPECT_EQ(pcx.width, 24) << "a quarter turn";
    EXPECT_EQ(pcx.height, 40);
    EXPECT_FALSE(fs::exists(dir.path() / "logo.bmp.pcx"));
    EXPECT_TRUE(fs::exists(dir.path() / "logo.png"));
}

}  // namespace
}  // namespace tavlen::test

#if !defined(_WIN32)
namespace tavlen::test {
namespace {

// The previews read back by other decoders: zxing-cpp reads the QR symbol,
// Pillow compares every dot with the graphic in the capture file.
class CliPeer : public Cli {
protected:
    // Runs the peer script in the scratch directory, so the arguments can be plain file names. The
    // script reports a mismatch by its exit code, and its output becomes the failure message.
    void Peer(const std::vector<std::string>& args) {
        std::vector<std::string> all = {TAVLEN_PNG_PEER};
        all.insert(all.end(), args.begin(), args.end());
        ProcessOptions o;
        o.workingDirectory = dir.path();
        const ProcessResult r = RunProcess("/usr/bin/python3", all, o);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    }
};

TEST_F(CliPeer, QrPngDecodesAndMatchesTheSentGraphic) {
    const struct {
        std::vector<std::string> options;
        // The white border in dots that the preview must have. --margin 2 gives 8 dots in the last
        // row, so one unit is 4 dots there.
        int marginDots;
    } cases[] = {
        {{}, 16},
        {{"--size", "5", "--rotate", "1", "--margin", "0", "--level", "H"}, 0},
        {{"--version", "7", "--mask", "3", "--margin", "2"}, 8},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"qr", "https://example.com/tavlen?id=42", "--png", "qr.png", "--send"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProcessResult r = Run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The full path is needed, because this process is not started in the scratch directory.
        const ProcessResult read = RunProcess("/usr/bin/ZXingReader", {(dir.path() / "qr.png").string()});
        EXPECT_TRUE(Contains(read.out, "Text:       \"https://example.com/tavlen?id=42\"")) << read.out << read.err;
        // The reader has shown that the symbol decodes; this shows that the picture is also the
        // graphic that was sent. Each round overwrites both files, so the check belongs inside the
        // loop.
        Peer({"gd", "qr.png", "PBuffi.txt", std::to_string(c.marginDots)});
    }
}

TEST_F(CliPeer, ImagePreviewMatchesTheStoredGraphicAndSendPlacesIt) {
    BmpLayout layout;
    layout.width = 40;
    layout.height = 24;
    WriteFile(dir.path() / "logo.bmp", MakeBmp(layout, [](int x, int y) {
                  return (x / 4 + y / 4) % 2 == 0 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
              }));
    // 40 x 24 to 20 dots wide keeps the proportions: 20 x 12, rows of 3 bytes.
    const ProcessResult r = Run({"image", "logo.bmp", "--width", "20", "--mode", "128", "--png", "logo.png", "--send",
                                 "--x", "7", "--y", "9", "--name", "LOGO", "--margin", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string sent = Captured();
    // 20 dots at eight to a byte need 3 bytes per row, and 12 is the number of rows.
    EXPECT_EQ(sent.rfind("BK\"LOGO\"\r\nGD\"LOGO\"3,12,", 0), 0u) << sent.substr(0, 40);
    EXPECT_TRUE(sent.ends_with("GC7,9,\"LOGO\"\r\n"));
    // The last argument is the border and must equal the --margin of the run.
    Peer({"gd-rows", "logo.png", "PBuffi.txt", "2"});
}

TEST_F(CliPeer, TextAndBmpPreviewsMatchTheirPcxGraphics) {
    ProcessResult r = Run({"text", "Hello, label", "--font", "DejaVu Sans", "--height", "-32", "--png", "text.png",
                           "--send", "--margin", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // This check must come before the next run, which writes PBuffi.txt anew.
    Peer({"gm", "text.png", "PBuffi.txt", "3"});
    r = Run({"text", "Turned", "--orientation", "2", "--weight", "700", "--png", "turned.png", "--send", "--margin",
             "0", "--x", "200", "--y", "200"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Peer({"gm", "turned.png", "PBuffi.txt", "0"});

    BmpLayout layout;
    layout.width = 60;  // Pillow reads PCX lines of this width (see the PCX peer test)
    layout.height = 17;
    WriteFile(dir.path() / "logo.bmp", MakeBmp(layout, [](int x, int y) {
                  return x * x + y * y < 200 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
              }));
    r = Run({"bmp2pcx", "logo.bmp", "logo.pcx", "--png", "logo.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // No --margin was given, so 4 is the border that bmp2pcx uses by default.
    Peer({"pcx", "logo.png", "logo.pcx", "4"});
    // The preview is compared with the converted file first and now with the source, so an error
    // that both outputs shared would still be found.
    Peer({"bmp", "logo.png", "logo.bmp", "4"});
}

}  // namespace
}  // namespace tavlen::test
#endif

namespace tavlen::test {
namespace {

// The previews of the build under test, written for the peer check that
// runs natively afterwards (png_peer.py dir): in the Windows build the tool
// runs under wine and the decoders on the host. Runs only when the peer
// check asks for it (TAVLEN_CLI_PEER=1), in the directory it gives.
TEST(CliPreviewsForThePeer, WritesEachPreviewBesideWhatTheLibrarySent) {
    if (std::getenv("TAVLEN_CLI_PEER") == nullptr) GTEST_SKIP() << "run by the cli_peer tests";
    // The current directory is used instead of a scratch one, because the files must remain for
    // the check that follows.
    const fs::path here = fs::current_path();
    ProcessOptions o;
    o.workingDirectory = here;
    // The capture is renamed after each run, since the next run would overwrite it. ASSERT returns
    // only from the lambda, so after a failed run the test goes on with the next one.
    const auto run = [&](const std::vector<std::string>& args, const char* capture) {
        const ProcessResult r = RunProcess(Tool(), args, o);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        if (capture != nullptr) fs::rename(here / "PBuffi.txt", here / capture);
    };
    run({"qr", "https://example.com/tavlen?id=7", "--size", "3", "--png", "qr.png", "--send"}, "qr.capture");
    run({"text", "Hello, label", "--height", "-30", "--png", "text.png", "--send", "--margin", "2"}, "text.capture");
    BmpLayout layout;
    layout.width = 60;  // a width whose PCX lines Pillow reads
    layout.height = 13;
    WriteFile(here / "logo.bmp", MakeBmp(layout, [](int x, int y) {
                  return (x / 4 + y / 3) % 2 == 0 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
              }));
    // Without --send there is no capture to rename, hence the null.
    run({"bmp2pcx", "logo.bmp", "logo.pcx", "--png", "logo.png", "--margin", "0"}, nullptr);
}

}  // namespace
}  // namespace tavlen::test
