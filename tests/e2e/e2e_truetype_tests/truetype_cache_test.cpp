// The fonts, faces and glyphs that the Linux library keeps between TrueType
// calls give the same bytes as a library that has kept nothing: each
// request is rendered once in a child process forked before anything was
// rendered, then again and again in this process in changing orders, with
// more requests than the library keeps faces for.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#  include <sys/wait.h>
#  include <unistd.h>

#  include <string>
#  include <vector>

#  include "support/library.h"
#  include "support/wide.h"

namespace tavlen::test {
namespace {

struct Request {
    const char* face;
    int32_t height, width, orientation, weight;  // orientation 1 to 8
    uint32_t italic, underline, strike;
    const char16_t* text;
};

const Request kRequests[] = {
    {"DejaVu Sans", -32, 0, 1, 0, 0, 0, 0, u"Lot 4711 / 2026-12-22"},
    {"DejaVu Sans", 20, 0, 1, 0, 0, 0, 0, u"Lot 4711 / 2026-12-22"},
    {"DejaVu Sans", -9, 0, 2, 0, 0, 0, 0, u"small"},
    {"DejaVu Sans", -32, 0, 1, 700, 0, 0, 0, u"Lot 4711 / 2026-12-22"},
    {"DejaVu Sans", -32, 0, 1, 0, 1, 0, 0, u"Lot 4711 / 2026-12-22"},
    {"DejaVu Sans", -32, 0, 5, 0, 0, 1, 1, u"H\u00e9llo, w\u00f6rld"},
    {"DejaVu Serif", -32, 0, 1, 0, 0, 0, 0, u"Lot 4711 / 2026-12-22"},
    {"DejaVu Serif", -48, 12, 4, 0, 0, 0, 0, u"Wide and tall"},
    {"DejaVu Serif", -32, 0, 1, 700, 1, 0, 0, u"Bold italic"},
    {"DejaVu Serif", 14, 0, 1, 0, 0, 1, 0, u"Under"},
    {"No Such Face", -32, 0, 1, 0, 0, 0, 0, u"fallback"},
    {"DejaVu Sans Mono", -24, 0, 1, 0, 0, 0, 0, u"0123456789"},
};
constexpr int kCount = static_cast<int>(sizeof kRequests / sizeof kRequests[0]);

class TrueTypeCache : public LibraryTest {
protected:
    std::string Render(const Request& r) {
        const Text16 face = W(std::u16string(r.face, r.face + std::char_traits<char>::length(r.face)));
        const Text16 text = W(r.text);
        if (lib->OpenPort(0) != 0) return "open failed";
        const int32_t code =
            lib->LBL_DrawTextTrueTypeW(100, 50, r.height, r.width, face.c_str(), r.orientation, r.weight, r.italic,
                                       r.underline, r.strike, TX("txt"), text.c_str());
        lib->ClosePort();
        return std::to_string(code) + ":" + Captured();
    }

    // Request i rendered in a child forked now, before this process renders.
    std::string RenderInFreshChild(int i) {
        int fds[2];
        if (::pipe(fds) != 0) return "pipe failed";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            const std::string out = Render(kRequests[i]);
            std::size_t done = 0;
            while (done < out.size()) {
                const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            ::_exit(0);
        }
        ::close(fds[1]);
        std::string out;
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
            if (n <= 0) break;
            out.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return out;
    }
};

TEST_F(TrueTypeCache, KeptFacesAndGlyphsGiveTheBytesOfAFreshLibrary) {
    if (testing::UnitTest::GetInstance()->test_to_run_count() > 1) {
        GTEST_SKIP() << "needs a process of its own (CTest runs each test alone)";
    }
    std::vector<std::string> fresh;
    for (int i = 0; i < kCount; ++i) fresh.push_back(RenderInFreshChild(i));
    for (int i = 0; i < kCount; ++i) {
        // Every request draws something but the missing face's fallback.
        EXPECT_EQ(fresh[i].substr(0, 2), "0:") << kRequests[i].face;
        EXPECT_GT(fresh[i].size(), 200u) << kRequests[i].face;
    }
    const std::vector<int> orders[] = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
        {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
        {0, 0, 6, 0, 1, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 0, 6},
    };
    for (const auto& order : orders) {
        for (const int i : order) {
            SCOPED_TRACE(testing::Message() << "request " << i);
            EXPECT_EQ(Render(kRequests[i]), fresh[i]);
        }
    }
}

}  // namespace
}  // namespace tavlen::test
#endif
