// The QR encoder beside libqrencode and qrcodegen on the same payloads
// (automatic version and mask), and LBL_DrawBar2D_QREx of a version 40
// symbol at 99 dots per module beside a raw write of the same bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <qrencode.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <qrcodegen/qrcodegen.hpp>
#include <string>
#include <vector>

#include "qr/qr_encoder.h"
#include "qr/qr_symbol.h"
#include "bench_support.h"
#include "tavlen.h"

namespace {

struct Payload {
    const char* name;
    std::string text;
    int level;  // 0 = L, 1 = M
};

std::string MixedText(std::size_t length) {
    static const char kWords[] =
        "Order 4711 for ACME GmbH, shipped 2026-12-22: 3 x Widget-XL (EUR 19.99), ref #A7Q; thank you! ";
    std::string s;
    while (s.size() < length) s += kWords;
    s.resize(length);
    return s;
}

std::string MixedAscii(std::size_t length) {
    std::string s;
    unsigned v = 12345;
    for (std::size_t i = 0; i < length; ++i) {
        v = v * 1103515245u + 12345u;
        s += static_cast<char>(' ' + (v >> 16) % 95);
    }
    return s;
}

std::string Digits(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('0' + (i * 7 + i / 3) % 10);
    return s;
}

// The payloads of the comparison: level M, and 7089 digits at level L.
const Payload& PayloadAt(std::int64_t index) {
    static const std::vector<Payload> payloads = {
        {"url20", "https://example.com/", 1}, {"text100", MixedText(100), 1},  {"digits500", Digits(500), 1},
        {"ascii1000", MixedAscii(1000), 1},   {"digits7089", Digits(7089), 0},
    };
    return payloads[static_cast<std::size_t>(index)];
}

void BM_Tavlen(benchmark::State& state) {
    const Payload& p = PayloadAt(state.range(0));
    state.SetLabel(p.name);
    auto encoder = std::make_unique<tavlen::qr::QrEncoder>();
    for (auto _ : state) {
        if (tavlen::qr::QrEncodeText(*encoder, p.level, 0, 8, p.text.c_str()) != 1) {
            state.SkipWithError("encoding failed");
            break;
        }
        benchmark::DoNotOptimize(encoder->modules[0][0]);
    }
    state.counters["version"] = encoder->version;
}

void BM_Libqrencode(benchmark::State& state) {
    const Payload& p = PayloadAt(state.range(0));
    state.SetLabel(p.name);
    int version = 0;
    for (auto _ : state) {
        QRcode* code = QRcode_encodeString(p.text.c_str(), 0, p.level == 0 ? QR_ECLEVEL_L : QR_ECLEVEL_M, QR_MODE_8, 1);
        if (code == nullptr) {
            state.SkipWithError("encoding failed");
            break;
        }
        version = code->version;
        benchmark::DoNotOptimize(code->data[0]);
        QRcode_free(code);
    }
    state.counters["version"] = version;
}

void BM_Qrcodegen(benchmark::State& state) {
    const Payload& p = PayloadAt(state.range(0));
    state.SetLabel(p.name);
    using qrcodegen::QrCode;
    int version = 0;
    for (auto _ : state) {
        const QrCode code =
            QrCode::encodeSegments(qrcodegen::QrSegment::makeSegments(p.text.c_str()),
                                   p.level == 0 ? QrCode::Ecc::LOW : QrCode::Ecc::MEDIUM, 1, 40, -1, false);
        version = code.getVersion();
        benchmark::DoNotOptimize(code.getModule(0, 0));
    }
    state.counters["version"] = version;
}

BENCHMARK(BM_Tavlen)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Libqrencode)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Qrcodegen)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// ---- LBL_DrawBar2D_QREx at version 40, 99 dots per module -----------------

using tavlen::bench::ResetPeak;
using tavlen::bench::WorkDir;

// Resident set now and its peak since the last reset, in bytes.
long StatusBytes(const char* field) { return tavlen::bench::StatusKb(field) * 1024; }

constexpr long kBitmapBytes = 2191L * 17523L;

std::basic_string<tavlen_char16> W(const std::string& s) { return {s.begin(), s.end()}; }

void BM_QrExVersion40Size99(benchmark::State& state) {
    WorkDir dir;
    const auto name = W("BIG");
    const auto data = W(Digits(7089));
    long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ResetPeak();
        const long before = StatusBytes("VmRSS");
        state.ResumeTiming();
        if (OpenPort(0) != 0 || LBL_DrawBar2D_QREx(0, 0, 0, 99, 0, 0, 8, name.c_str(), data.c_str()) != 0) {
            state.SkipWithError("call failed");
            break;
        }
        ClosePort();
        state.PauseTiming();
        peak = std::max(peak, StatusBytes("VmHWM") - before);
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["peak_per_bitmap"] = static_cast<double>(peak) / kBitmapBytes;
    state.SetBytesProcessed(state.iterations() * kBitmapBytes);
}
BENCHMARK(BM_QrExVersion40Size99)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawWriteOfTheSameBytes(benchmark::State& state) {
    WorkDir dir;
    // What the call writes: the delete, the download header, the bitmap and
    // the recall, as one buffer ready in memory.
    std::string bytes = "BK\"BIG\"\r\nGD\"BIG\"2191,17523,";
    bytes.append(static_cast<std::size_t>(kBitmapBytes), '\x5A');
    bytes += "GC0,0,\"BIG\"\r\n";
    for (auto _ : state) {
        const int fd = ::open("raw.txt", O_RDWR | O_CREAT | O_TRUNC | O_APPEND, 0644);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * kBitmapBytes);
}
BENCHMARK(BM_RawWriteOfTheSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- A small symbol: version 2 at 4 dots per module -------------------------
//
// The call beside raw writes of the bytes it writes, split where the call
// splits them (the delete, the download, the recall), to the same kind of
// file; once with the port kept open, once with OpenPort and ClosePort
// around each call beside a raw open, the writes and a close.

const std::u16string kSmallData = u"https://example.com/";  // version 2 at level M

// The capture file's bytes after one small call, split into the call's
// three commands.
std::vector<std::string> SmallQrPieces() {
    WorkDir dir;
    std::vector<std::string> pieces;
    if (OpenPort(0) != 0) return pieces;
    const std::int32_t r = LBL_DrawBar2D_QREx(0, 0, 0, 4, 1, 0, 8, u"Q", kSmallData.c_str());
    ClosePort();
    if (r != 0) return pieces;
    std::ifstream in("PBuffi.txt", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t download = all.find("GD\"");
    const std::size_t recall = all.rfind("GC");
    if (download == std::string::npos || recall == std::string::npos || recall < download) return pieces;
    pieces = {all.substr(0, download), all.substr(download, recall - download), all.substr(recall)};
    return pieces;
}

// The same bytes in the four writes the call makes: the download's header
// and its bitmap go out as two writes.
std::vector<std::string> SmallQrWrites() {
    std::vector<std::string> pieces = SmallQrPieces();
    if (pieces.empty()) return pieces;
    // GD"name"width,height, then the bitmap.
    const std::string download = pieces[1];
    std::size_t header = download.find('"', 3);
    for (int comma = 0; comma < 2 && header != std::string::npos; ++comma) header = download.find(',', header + 1);
    if (header == std::string::npos) return {};
    pieces[1] = download.substr(0, header + 1);
    pieces.insert(pieces.begin() + 2, download.substr(header + 1));
    return pieces;
}

void WritePieces(int fd, const std::vector<std::string>& pieces) {
    for (const std::string& piece : pieces) {
        if (::write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) std::abort();
    }
}

constexpr int kSmallRestartEvery = 1 << 14;

void BM_SmallQrPortKept(benchmark::State& state) {
    WorkDir dir;
    if (OpenPort(0) != 0) {
        state.SkipWithError("OpenPort(0) failed");
        return;
    }
    tavlen::bench::EveryNth restart(kSmallRestartEvery);
    for (auto _ : state) {
        restart(state, [] {
            ClosePort();
            OpenPort(0);
        });
        if (LBL_DrawBar2D_QREx(0, 0, 0, 4, 1, 0, 8, u"Q", kSmallData.c_str()) != 0) {
            state.SkipWithError("call failed");
            break;
        }
    }
    ClosePort();
}
BENCHMARK(BM_SmallQrPortKept)->Unit(benchmark::kMicrosecond);

// Raw writes of the given pieces to a file opened as the capture file is.
void RawWritesOf(benchmark::State& state, const std::vector<std::string>& pieces, std::size_t count) {
    if (pieces.size() != count) {
        state.SkipWithError("no capture of the call");
        return;
    }
    WorkDir dir;
    const auto open = [] { return ::open("raw.txt", O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666); };
    int fd = open();
    tavlen::bench::EveryNth restart(kSmallRestartEvery);
    for (auto _ : state) {
        restart(state, [&] {
            ::close(fd);
            fd = open();
        });
        WritePieces(fd, pieces);
    }
    ::close(fd);
    std::size_t bytes = 0;
    for (const std::string& piece : pieces) bytes += piece.size();
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_SmallQrRawWrites(benchmark::State& state) { RawWritesOf(state, SmallQrPieces(), 3); }
BENCHMARK(BM_SmallQrRawWrites)->Unit(benchmark::kMicrosecond);

// A second reference: raw writes split the way the call splits them.
void BM_SmallQrRawWritesAsTheCall(benchmark::State& state) { RawWritesOf(state, SmallQrWrites(), 4); }
BENCHMARK(BM_SmallQrRawWritesAsTheCall)->Unit(benchmark::kMicrosecond);

void BM_SmallQrOpenCallClose(benchmark::State& state) {
    WorkDir dir;
    for (auto _ : state) {
        if (OpenPort(0) != 0 || LBL_DrawBar2D_QREx(0, 0, 0, 4, 1, 0, 8, u"Q", kSmallData.c_str()) != 0) {
            state.SkipWithError("call failed");
            break;
        }
        ClosePort();
    }
}
BENCHMARK(BM_SmallQrOpenCallClose)->Unit(benchmark::kMicrosecond);

void BM_SmallQrRawOpenWritesClose(benchmark::State& state) {
    const std::vector<std::string> pieces = SmallQrPieces();
    if (pieces.empty()) {
        state.SkipWithError("no capture of the call");
        return;
    }
    WorkDir dir;
    for (auto _ : state) {
        const int fd = ::open("raw.txt", O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
        WritePieces(fd, pieces);
        ::close(fd);
    }
}
BENCHMARK(BM_SmallQrRawOpenWritesClose)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
