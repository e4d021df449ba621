// A 4960 x 7016 picture (an A4 page at 600 dpi) as PNG, as JPEG and in grey
// as a TIFF of one deflate strip, scaled
// to 1600 x 2263 dots with Floyd-Steinberg: LBL_DrawImage to the capture
// file, beside ImageMagick (convert ... -resize 1600x2263 -dither
// FloydSteinberg -monochrome OUT.pbm, the whole process) and Pillow (open,
// grey, box resize, convert to 1 bit with its Floyd-Steinberg, save; timed
// inside Python, without its start-up). Peak memory: for the library, the
// peak resident size of a child process that converts less that of one that
// does not; for the others, their processes' peak resident size. Run with
//   --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
// so that the three take turns while the machine's load changes.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "tavlen.h"

namespace {

using tavlen::bench::WorkDir;

struct Pictures {
    WorkDir dir;
    Pictures() {
        // A page: a soft gradient, mild noise and dark bars and blocks.
        const char* script =
            "from PIL import Image, ImageDraw\n"
            "w, h = 4960, 7016\n"
            "g = Image.linear_gradient('L').resize((w, h))\n"
            "n = Image.effect_noise((w, h), 24)\n"
            "img = Image.merge('RGB', (g, n, g.transpose(Image.Transpose.FLIP_LEFT_RIGHT)))\n"
            "d = ImageDraw.Draw(img)\n"
            "for i in range(0, h, 300):\n"
            "    d.rectangle((200, i, 200 + (i * 7) % 4000, i + 120), fill=(20, 20, 20))\n"
            "img.save('page.png')\n"
            "img.save('page.jpg', quality=90)\n"
            // The page in grey as a TIFF of one deflate strip (Pillow picks
            // strips of its own), the layout whose reading by bands of rows
            // once took time in the square of the height.
            "import struct, zlib\n"
            "strip = zlib.compress(img.convert('L').tobytes(), 6)\n"
            "e = lambda tag, kind, value: struct.pack('<HHII', tag, kind, 1, value)\n"
            "ifd = struct.pack('<H', 10) + e(256, 4, w) + e(257, 4, h) + e(258, 3, 8) + e(259, 3, 8) + e(262, 3, 1)\n"
            "ifd += e(273, 4, 8 + 2 + 120 + 4) + e(277, 3, 1) + e(278, 4, h) + e(279, 4, len(strip)) + e(284, 3, 1)\n"
            "open('page.tif', 'wb').write(b'II*\\0' + struct.pack('<I', 8) + ifd + struct.pack('<I', 0) + strip)\n";
        FILE* p = popen("/usr/bin/python3 -", "w");
        if (p == nullptr || std::fputs(script, p) < 0 || pclose(p) != 0) std::abort();
    }
};

Pictures& Files() {
    static Pictures pictures;
    return pictures;
}

// 0 PNG, 1 JPEG, 2 TIFF in one strip.
const char16_t* PathOf(int which) { return which == 0 ? u"page.png" : which == 1 ? u"page.jpg" : u"page.tif"; }
const char* NameOf(int which) { return which == 0 ? "page.png" : which == 1 ? "page.jpg" : "page.tif"; }

// The peak resident size of a child of this process that opens the capture
// file and, with `convert`, draws the picture, in kB.
long ChildPeakKb(int which, bool convert) {
    const pid_t pid = fork();
    if (pid == 0) {
        int code = OpenPort(0) == 0 ? 0 : 1;
        if (code == 0 && convert) {
            code = LBL_DrawImage(0, 0, PathOf(which), 1600, 2263, 0, TAVLEN_IMAGE_FLOYD_STEINBERG) == 0 ? 0 : 2;
        }
        ClosePort();
        _exit(code);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

void Tavlen(benchmark::State& state) {
    Files();
    const int which = static_cast<int>(state.range(0));
    if (OpenPort(0) != 0) state.SkipWithError("no capture file");
    for (auto _ : state) {
        const int32_t r = LBL_DrawImage(0, 0, PathOf(which), 1600, 2263, 0, TAVLEN_IMAGE_FLOYD_STEINBERG);
        if (r != 0) state.SkipWithError("LBL_DrawImage failed");
        state.PauseTiming();
        ClosePort();
        OpenPort(0);
        state.ResumeTiming();
    }
    ClosePort();
    // Peak memory: a child that converts beside one that does not.
    const long with = ChildPeakKb(which, true), without = ChildPeakKb(which, false);
    if (with < 0 || without < 0) state.SkipWithError("the measuring child failed");
    state.counters["peak_MB"] = static_cast<double>(with - without) / 1024.0;
}

// Runs `command` through /bin/sh and returns its children's peak resident
// size in kB, or -1 when it fails.
long RunChild(const std::string& command) {
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

void ImageMagick(benchmark::State& state) {
    Files();
    const std::string command = std::string("convert ") + NameOf(static_cast<int>(state.range(0))) +
                                " -resize 1600x2263 -dither FloydSteinberg -monochrome out.pbm";
    long peakKb = 0;
    for (auto _ : state) {
        const long kb = RunChild(command);
        if (kb < 0) state.SkipWithError("convert failed");
        if (kb > peakKb) peakKb = kb;
    }
    state.counters["peak_MB"] = static_cast<double>(peakKb) / 1024.0;
}

// Pillow in one Python process per iteration; the time is the conversion's
// own, measured in Python.
void Pillow(benchmark::State& state) {
    Files();
    const std::string script = std::string("import time, resource\nfrom PIL import Image\nt = time.perf_counter()\n") +
                               "img = Image.open('" + NameOf(static_cast<int>(state.range(0))) + "').convert('L')\n" +
                               "img.resize((1600, 2263), Image.Resampling.BOX).convert('1').save('out.pbm')\n" +
                               "print(time.perf_counter() - t, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)\n";
    long peakKb = 0;
    for (auto _ : state) {
        FILE* p = popen(("/usr/bin/python3 -c \"" + script + "\"").c_str(), "r");
        double seconds = 0;
        long kb = 0;
        if (p == nullptr || std::fscanf(p, "%lf %ld", &seconds, &kb) != 2) state.SkipWithError("Pillow failed");
        if (p != nullptr) pclose(p);
        state.SetIterationTime(seconds);
        if (kb > peakKb) peakKb = kb;
    }
    state.counters["peak_MB"] = static_cast<double>(peakKb) / 1024.0;
}

}  // namespace

// format: 0 PNG, 1 JPEG, 2 TIFF in one strip.
BENCHMARK(Tavlen)->ArgName("format")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ImageMagick)->ArgName("format")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Pillow)->ArgName("format")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

BENCHMARK_MAIN();
