// tavlen-ipp end to end: a 4 x 6 in PWG raster job (8-bit grey, 203 dpi)
// sent with Print-Job to a tavlen-ipp server whose printer is a loopback
// peer that counts what it receives; each iteration is one job, from the
// request until the label's last byte has reached the peer, so the rate is
// jobs per second one after the other. Beside it, in the same run, the
// library's own binary graphics call sending the same bitmap (set-up,
// LBL_DrawBinGraphics, print) to the same peer, on a kept connection and on
// a new connection each label (the app opens its device for each job that
// finds the printer idle). And the app's raster-to-graphics step alone
// (LBL_DrawPixels of the page's grey rows to the capture file) beside a
// memcpy of the same grey bytes.
//
// The server runs as the tests run it: as root in a mount namespace of its
// own with a private /run (its domain socket), its spool in a scratch
// folder. Run with
//   --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <cups/cups.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "loopback_sink.h"
#include "label.h"
#include "tavlen.h"

namespace {

using tavlen::bench::WorkDir;

constexpr int kWidth = 812, kHeight = 1218, kDpi = 203;  // 4 x 6 in

// The page: bars, blocks and a frame, as a shipping label's bars and text
// would be; 0 is black.
std::vector<std::uint8_t> Page() {
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(kWidth) * kHeight, 255);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const bool frame = x < 8 || y < 8 || x >= kWidth - 8 || y >= kHeight - 8;
            const bool bars = y > 600 && y < 900 && (x / (2 + x % 3)) % 2 == 0;
            const bool text = y > 100 && y < 500 && (x / 13 + y / 17) % 3 == 0;
            if (frame || bars || text) grey[static_cast<std::size_t>(y) * kWidth + x] = 0;
        }
    }
    return grey;
}

// The page as a PWG raster file: one sync word, a 1796-byte header, each
// line as runs of equal pixels.
std::string PwgRaster(const std::vector<std::uint8_t>& grey) {
    std::string out = "RaS2";
    std::string h(1796, '\0');
    const auto put = [&h](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) h[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    std::memcpy(h.data(), "PwgRaster", 9);
    put(276, kDpi), put(280, kDpi), put(340, 1);
    put(352, kWidth * 72 / kDpi), put(356, kHeight * 72 / kDpi);
    put(372, kWidth), put(376, kHeight), put(384, 8), put(388, 8), put(392, kWidth);
    put(400, 18), put(420, 1), put(452, 1), put(456, 1), put(460, 1);
    out += h;
    for (int y = 0; y < kHeight; ++y) {
        const std::uint8_t* row = grey.data() + static_cast<std::size_t>(y) * kWidth;
        out += '\0';
        for (int x = 0; x < kWidth;) {
            int run = 1;
            while (x + run < kWidth && run < 128 && row[x + run] == row[x]) ++run;
            out += static_cast<char>(run - 1);
            out += static_cast<char>(row[x]);
            x += run;
        }
    }
    return out;
}

// The loopback printer: a sink that takes one connection after another and
// counts every byte; Received waits for the count to reach `total`.
using tavlen::bench::Sink;

void Received(const Sink& peer, std::uint64_t total) {
    while (peer.bytes() < total) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

std::uint16_t FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        std::abort();
    }
    ::close(s);
    return ntohs(a.sin_port);
}

// tavlen-ipp server with one printer on the peer.
class Server {
public:
    explicit Server(std::uint16_t peerPort) : port_(FreePort()) {
        const std::string spool = (dir_.path() / "spool").string();
        const std::string log = (dir_.path() / "app.log").string();
        pid_ = fork();
        if (pid_ == 0) {
            // The server ends with the benchmark, however it ends.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const std::string portOption = "server-port=" + std::to_string(port_);
            const std::string spoolOption = "spool-directory=" + spool;
            const std::string logOption = "log-file=" + log;
            if (getuid() == 0) {
                execlp("unshare", "unshare", "--mount", "--propagation", "private", "sh", "-c",
                       "mount -t tmpfs tmpfs /run && exec \"$@\"", "sh", TAVLEN_IPP_PATH, "server", "-o",
                       portOption.c_str(), "-o", spoolOption.c_str(), "-o", logOption.c_str(), "-o", "log-level=error",
                       static_cast<char*>(nullptr));
            } else {
                execl(TAVLEN_IPP_PATH, TAVLEN_IPP_PATH, "server", "-o", portOption.c_str(), "-o", spoolOption.c_str(),
                      "-o", logOption.c_str(), "-o", "log-level=error", static_cast<char*>(nullptr));
            }
            _exit(127);
        }
        for (int i = 0; i < 300; ++i) {
            http_t* probe = httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 100, nullptr);
            if (probe != nullptr) {
                httpClose(probe);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const std::string uri = "tavlen://127.0.0.1:" + std::to_string(peerPort);
        std::string add = std::string(getuid() == 0 ? "nsenter -t " + std::to_string(pid_) + " -m " : "") +
                          TAVLEN_IPP_PATH + " add -d bench -v " + uri + " -m tavlen_203dpi";
        if (std::system(add.c_str()) != 0) std::abort();
        http_ = httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
        if (http_ == nullptr) std::abort();
        printerUri_ = "ipp://localhost:" + std::to_string(port_) + "/ipp/print/bench";
    }
    ~Server() {
        httpClose(http_);
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

    // Print-Job of a PWG raster document (a file); aborts when it is refused.
    void PrintJob(const std::string& path) {
        ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri_.c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "bench");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "image/pwg-raster");
        ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "media", nullptr, "oe_4x6-label_4x6in");
        // cupsDoFileRequest sends the file and reconnects when the server
        // closed the connection after the last response.
        ipp_t* response = cupsDoFileRequest(http_, request, "/ipp/print/bench", path.c_str());
        if (response == nullptr || ippGetStatusCode(response) > IPP_STATUS_OK_CONFLICTING) std::abort();
        ippDelete(response);
    }

    const std::filesystem::path& dir() const { return dir_.path(); }

private:
    WorkDir dir_;
    std::uint16_t port_;
    pid_t pid_ = -1;
    http_t* http_ = nullptr;
    std::string printerUri_;
};

// The same label through the library's calls: the app's set-up (clear,
// width, height with a 3 mm gap, darkness, back-feed), the page's bitmap
// thresholded as the app does, and the print call.
std::vector<std::uint8_t> Bitmap(const std::vector<std::uint8_t>& grey) {
    const int rowBytes = (kWidth + 7) / 8;
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(rowBytes) * kHeight, 0xFF);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (grey[static_cast<std::size_t>(y) * kWidth + x] < 128) {
                bits[static_cast<std::size_t>(y) * rowBytes + x / 8] &= static_cast<std::uint8_t>(~(0x80 >> (x % 8)));
            }
        }
    }
    return bits;
}

void LibraryLabel(const std::vector<std::uint8_t>& bits) {
    if (LBL_ClearBuffer() != 0 || LBL_SetLabelWidth(kWidth) != 0 ||
        LBL_SetLabelHeight(kHeight, tavlen_ipp::Dots(300, kDpi), 0, 0) != 0 ||
        LBL_SetDarkness(tavlen_ipp::DarknessLevel(50)) != 0 || LBL_EnableBackFeed(0) != 0 ||
        LBL_DrawBinGraphics(0, 0, (kWidth + 7) / 8, kHeight, bits.data()) != 0 || LBL_PrintLabel(1, 1) != 0) {
        std::abort();
    }
}

const std::u16string kLoopback = u"127.0.0.1";
const tavlen_char16* Loopback() { return reinterpret_cast<const tavlen_char16*>(kLoopback.c_str()); }

void BM_IppRasterJob(benchmark::State& state) {
    Sink peer(true);
    Server server(peer.port());
    const std::string document = (server.dir() / "page.pwg").string();
    std::ofstream(document, std::ios::binary) << PwgRaster(Page());
    // The first job shows how many bytes a label is.
    server.PrintJob(document);
    while (peer.bytes() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::uint64_t perLabel = peer.bytes();
    for (auto _ : state) {
        const std::uint64_t before = peer.bytes();
        server.PrintJob(document);
        Received(peer, before + perLabel);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes_per_label"] = static_cast<double>(perLabel);
    state.counters["jobs_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IppRasterJob)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BinGraphicsCallKeptConnection(benchmark::State& state) {
    const std::vector<std::uint8_t> bits = Bitmap(Page());
    Sink peer(true);
    if (LBL_ConnectEx(Loopback(), peer.port(), 5000) != 0) std::abort();
    for (auto _ : state) LibraryLabel(bits);
    LBL_CloseConnect();
    state.SetItemsProcessed(state.iterations());
    state.counters["labels_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BinGraphicsCallKeptConnection)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BinGraphicsCallNewConnection(benchmark::State& state) {
    const std::vector<std::uint8_t> bits = Bitmap(Page());
    Sink peer(true);
    for (auto _ : state) {
        const std::uint64_t before = peer.bytes();
        if (LBL_ConnectEx(Loopback(), peer.port(), 5000) != 0) std::abort();
        LibraryLabel(bits);
        LBL_CloseConnect();
        // Received, as the job's figure counts it.
        Received(peer, before + 1);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["labels_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BinGraphicsCallNewConnection)->Unit(benchmark::kMillisecond)->UseRealTime();

// The app's step from a raster page to the label's graphics: LBL_DrawPixels
// of the grey rows (thresholded at the middle grey), sent to the capture
// file in a scratch folder, kept open.
void BM_RasterToGraphics(benchmark::State& state) {
    WorkDir dir;
    const std::vector<std::uint8_t> grey = Page();
    // The app's conversion for a page of auto content at normal quality.
    const std::int32_t mode = tavlen_ipp::ConversionMode(tavlen_ipp::Content::kAuto, tavlen_ipp::Quality::kNormal);
    setenv("TAVLEN_CAPTURE_FILE", "/dev/null", 1);
    if (OpenPort(0) != 0) std::abort();
    for (auto _ : state) {
        if (LBL_DrawPixels(0, 0, grey.data(), kWidth, kHeight, kWidth, TAVLEN_PIXELS_GREY, 0, 0, 0, mode) != 0) {
            std::abort();
        }
    }
    ClosePort();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_RasterToGraphics)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The reference: a copy of the same grey bytes (what the app's line
// callback does with each line).
void BM_MemcpyOfThePage(benchmark::State& state) {
    const std::vector<std::uint8_t> grey = Page();
    std::vector<std::uint8_t> copy(grey.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), grey.data(), grey.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_MemcpyOfThePage)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
