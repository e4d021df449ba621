// The small host QR call with the port kept open, timed in rounds, in a
// program built both for Linux (against libtavlen.so) and for Windows
// (against TAVLEN.dll, run under wine), so that bench/wine/run.sh can set the
// DLL's call beside the native one in the same run. Google Benchmark has no
// build for the cross compiler here, hence this small timer.
//
//   qr_call_rounds [ROUNDS [CALLS]]
//
// Prints one line per round ("call NS raw NS", nanoseconds per call) and a
// last line with the medians. "raw" is the reference inside the same
// process: plain writes of the call's bytes, in the four pieces the call
// writes, to a file opened for appending as the capture file is (WriteFile
// on Windows, write(2) on Linux).
#ifdef _WIN32
#  include <windows.h>
#else
#  include <fcntl.h>
#  include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tavlen.h"

namespace {

using Clock = std::chrono::steady_clock;

const tavlen_char16* Text(const char16_t* s) { return reinterpret_cast<const tavlen_char16*>(s); }

bool Call() { return LBL_DrawBar2D_QREx(0, 0, 0, 4, 1, 0, 8, Text(u"Q"), Text(u"https://example.com/")) == 0; }

// The bytes one call writes, in its four writes: the delete, the download's
// header, its bitmap, the recall.
std::vector<std::string> CallWrites() {
    std::remove("PBuffi.txt");
    if (OpenPort(0) != 0 || !Call()) std::exit(2);
    ClosePort();
    std::ifstream in("PBuffi.txt", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t download = all.find("GD\"");
    const std::size_t recall = all.rfind("GC");
    if (download == std::string::npos || recall == std::string::npos || recall < download) std::exit(2);
    std::size_t header = all.find('"', download + 3);
    for (int comma = 0; comma < 2 && header != std::string::npos; ++comma) header = all.find(',', header + 1);
    if (header == std::string::npos || header > recall) std::exit(2);
    return {all.substr(0, download), all.substr(download, header + 1 - download),
            all.substr(header + 1, recall - header - 1), all.substr(recall)};
}

// A file opened for appending, and one plain write to it.
#ifdef _WIN32
using RawFile = HANDLE;
RawFile OpenRaw() {
    return CreateFileW(L"raw.txt", FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}
bool WriteRaw(RawFile f, const std::string& w) {
    DWORD done = 0;
    return WriteFile(f, w.data(), static_cast<DWORD>(w.size()), &done, nullptr) && done == w.size();
}
void CloseRaw(RawFile f) { CloseHandle(f); }
bool IsOpen(RawFile f) { return f != INVALID_HANDLE_VALUE; }
#else
using RawFile = int;
RawFile OpenRaw() { return ::open("raw.txt", O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600); }
bool WriteRaw(RawFile f, const std::string& w) {
    return ::write(f, w.data(), w.size()) == static_cast<ssize_t>(w.size());
}
void CloseRaw(RawFile f) { ::close(f); }
bool IsOpen(RawFile f) { return f >= 0; }
#endif

double NsPerCall(Clock::duration d, int calls) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) / calls;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    const int calls = argc > 2 ? std::atoi(argv[2]) : 20000;
    if (rounds < 1 || calls < 1) return 2;
    const std::vector<std::string> writes = CallWrites();
    std::vector<double> callNs, rawNs;
    for (int round = 0; round < rounds; ++round) {
        // Each side starts from an empty file, so that the file's growth
        // costs both the same.
        std::remove("PBuffi.txt");
        if (OpenPort(0) != 0) return 2;
        Call();  // the first call of a connection allocates what later ones reuse
        const Clock::time_point a = Clock::now();
        for (int i = 0; i < calls; ++i) {
            if (!Call()) return 3;
        }
        const Clock::time_point b = Clock::now();
        ClosePort();
        std::remove("PBuffi.txt");

        std::remove("raw.txt");
        const RawFile f = OpenRaw();
        if (!IsOpen(f)) return 2;
        const Clock::time_point c = Clock::now();
        for (int i = 0; i < calls; ++i) {
            for (const std::string& w : writes) {
                if (!WriteRaw(f, w)) return 3;
            }
        }
        const Clock::time_point d = Clock::now();
        CloseRaw(f);
        std::remove("raw.txt");
        callNs.push_back(NsPerCall(b - a, calls));
        rawNs.push_back(NsPerCall(d - c, calls));
        std::printf("call %.0f raw %.0f\n", callNs.back(), rawNs.back());
    }
    std::printf("median call %.0f raw %.0f\n", Median(callNs), Median(rawNs));
    return 0;
}
