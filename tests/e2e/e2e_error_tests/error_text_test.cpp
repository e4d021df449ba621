// Codes in words through the built library: LBL_GetErrorText for every code
// of the table, and LBL_GetLastErrorDetail after real failures (a refused
// argument, a device that is missing or not permitted, a refused connect)
// and with buffers too small for the line.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/codes.h"
#include "support/library.h"
#include "support/loopback.h"
#include "support/wide.h"

#if !defined(_WIN32)
#  include <sys/stat.h>
#  include <sys/wait.h>
#  include <unistd.h>
#endif

namespace tavlen::test {
namespace {

using GetErrorTextFn = const char* (*)(int32_t);
using GetLastErrorDetailFn = int32_t (*)(char*, int32_t);

class ErrorText : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        text = reinterpret_cast<GetErrorTextFn>(FindExport("LBL_GetErrorText"));
        detail = reinterpret_cast<GetLastErrorDetailFn>(FindExport("LBL_GetLastErrorDetail"));
        ASSERT_NE(text, nullptr);
        ASSERT_NE(detail, nullptr);
    }

    std::string Detail() const {
        char buffer[2048];
        const int32_t n = detail(buffer, sizeof buffer);
        EXPECT_GE(n, 0);
        EXPECT_LT(n, static_cast<int32_t>(sizeof buffer));
        EXPECT_EQ(std::strlen(buffer), static_cast<std::size_t>(n));
        return buffer;
    }

    GetErrorTextFn text = nullptr;
    GetLastErrorDetailFn detail = nullptr;
};

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Every code the table lists has a text that starts with the number and
// names every call that returns it with that call's meaning; asking changes
// no stored code.
TEST_F(ErrorText, EveryCodeOfTheTableHasItsTexts) {
    std::map<int32_t, std::vector<const codes::Meaning*>> byCode;
    for (const codes::Meaning& m : codes::AllMeanings()) byCode[m.code].push_back(&m);
    ASSERT_FALSE(byCode.empty());
    ASSERT_EQ(lib->OpenPort(-5), -1008);
    for (const auto& [code, meanings] : byCode) {
        SCOPED_TRACE(code);
        const char* t = text(code);
        ASSERT_NE(t, nullptr);
        const std::string s = t;
        EXPECT_TRUE(StartsWith(s, std::to_string(code) + ": ")) << s;
        for (const codes::Meaning* m : meanings) {
            EXPECT_NE(s.find(m->call), std::string::npos) << s;
            EXPECT_NE(s.find(m->text), std::string::npos) << s;
        }
        EXPECT_EQ(s.find('\n'), std::string::npos);
        // The same static text every time.
        EXPECT_EQ(text(code), t);
    }
    EXPECT_EQ(lib->LBL_GetErrState(), -1008);
}

TEST_F(ErrorText, SharedSuccessAndUnknownCodes) {
    // A number two calls share names both, each with its own meaning.
    const std::string shared = text(-2010);
    EXPECT_TRUE(StartsWith(shared, "-2010: ")) << shared;
    const auto print = shared.find("LBL_PrintLabel: ");
    const auto send = shared.find("LBL_SendFile");  // with the calls that share its meaning
    ASSERT_NE(print, std::string::npos) << shared;
    ASSERT_NE(send, std::string::npos) << shared;
    EXPECT_NE(shared.find("; "), std::string::npos) << shared;

    EXPECT_STREQ(text(0), "success");
    const char* unknown = text(-123456);
    EXPECT_NE(std::string(unknown).find("-123456"), std::string::npos) << unknown;
    EXPECT_EQ(text(-123456), unknown);
    EXPECT_NE(std::string(text(INT32_MIN)).find("-2147483648"), std::string::npos);
    // Positive numbers are the printer's status numbers, not error codes.
    const std::string status = text(7);
    EXPECT_TRUE(StartsWith(status, "7: ")) << status;
    EXPECT_NE(status.find("LBL_ErrorReport"), std::string::npos) << status;
}

// First use from many threads at once: every thread gets the same texts.
TEST_F(ErrorText, ConcurrentFirstUseGivesOneText) {
    const int32_t codesToAsk[] = {-2010, -2015, -1002, -4049, -987654, 0};
    std::vector<std::vector<const char*>> seen(8);
    std::vector<std::thread> threads;
    for (auto& out : seen) {
        threads.emplace_back([&out, this, &codesToAsk] {
            for (int32_t c : codesToAsk) out.push_back(text(c));
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& out : seen) EXPECT_EQ(out, seen[0]);
}

TEST_F(ErrorText, DetailOfARefusedArgument) {
    ASSERT_EQ(lib->OpenPort(0), 0);
    ASSERT_EQ(lib->LBL_DrawText(0, 0, 0, 9, 1, 1, TX('N'), TX("x")), -2015);
    const std::string line = Detail();
    const codes::Meaning* m = codes::Find("LBL_DrawText", -2015);
    ASSERT_NE(m, nullptr);
    // The argument and the rule it broke follow the meaning.
    EXPECT_EQ(line, std::string("LBL_DrawText: -2015 ") + m->text + ": font: 9 is not a font (1 to 5, A to Z, a)");
    // Reading it changes nothing.
    EXPECT_EQ(lib->LBL_GetErrState(), -2015);
    EXPECT_EQ(Detail(), line);
}

TEST_F(ErrorText, DetailCutToTheBuffer) {
    ASSERT_EQ(lib->OpenPort(0), 0);
    // A path with two-byte characters, so that a cut can fall inside one.
    const Text16 path = W(u"gr\u00FC\u00DFe-missing.bin");
    ASSERT_EQ(lib->LBL_SendFile(path.c_str()), -2101);
    const std::string line = Detail();
    const auto at = line.find(
        "gr\xC3\xBC\xC3\x9F"
        "e-missing.bin");
    ASSERT_NE(at, std::string::npos) << line;
    const auto u = at + 2;  // the first byte of the u-umlaut

    struct Case {
        int32_t size;
        std::string written;
    };
    const Case cases[] = {
        {1, ""},
        {10, line.substr(0, 9)},
        {static_cast<int32_t>(u + 1), line.substr(0, u)},      // room for u bytes: cut before the character
        {static_cast<int32_t>(u + 2), line.substr(0, u)},      // room for half of it: still before
        {static_cast<int32_t>(u + 3), line.substr(0, u + 2)},  // room for all of it
        {static_cast<int32_t>(line.size()), line.substr(0, line.size() - 1)},
        {static_cast<int32_t>(line.size() + 1), line},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<char> buffer(c.size + 8, '#');
        EXPECT_EQ(detail(buffer.data(), c.size), static_cast<int32_t>(line.size()));
        EXPECT_EQ(std::string(buffer.data()), c.written);
        EXPECT_EQ(buffer[c.size], '#') << "wrote past the size";
    }
    // Null buffer: the length only with size 0, refused with a size.
    EXPECT_EQ(detail(nullptr, 0), static_cast<int32_t>(line.size()));
    EXPECT_EQ(detail(nullptr, 16), -1);
    char untouched[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(detail(untouched, 0), static_cast<int32_t>(line.size()));
    EXPECT_EQ(detail(untouched, -3), static_cast<int32_t>(line.size()));
    EXPECT_EQ(untouched[0], '#');
    EXPECT_EQ(lib->LBL_GetErrState(), -2101);
}

// A path with an unpaired surrogate is named with U+FFFD in its place.
TEST_F(ErrorText, DetailOfAnIllFormedPath) {
    ASSERT_EQ(lib->OpenPort(0), 0);
    const Text16 path = W(u"bad\xD800name.bin");
    ASSERT_EQ(lib->LBL_SendFile(path.c_str()), -2101);
    const std::string line = Detail();
    EXPECT_TRUE(StartsWith(line, "LBL_SendFile: -2101 ")) << line;
    const std::string named = "path: 'bad\xEF\xBF\xBDname.bin'";
    ASSERT_NE(line.find(": " + named + ": "), std::string::npos) << line;
#if !defined(_WIN32)
    EXPECT_EQ(line.substr(line.find(named) + named.size() + 2), std::strerror(EILSEQ)) << line;
#endif
}

// The part of the line after "<subject>: ": the system's reason.
std::string ReasonAfter(const std::string& line, const std::string& subject) {
    const auto at = line.find(": " + subject + ": ");
    if (at == std::string::npos) return "";
    return line.substr(at + subject.size() + 4);
}

TEST_F(ErrorText, DetailOfAMissingDevice) {
#if defined(_WIN32)
    // The session maps LPT1 and LPT2; LPT3 names no device.
    const std::string device = "LPT3";
    ASSERT_EQ(lib->OpenPort(3), -1002);
    const std::string line = Detail();
    EXPECT_TRUE(StartsWith(line, "OpenPort(3): -1002 ")) << line;
    const std::string reason = ReasonAfter(line, device);
    EXPECT_FALSE(reason.empty()) << line;
    EXPECT_FALSE(StartsWith(reason, "system error")) << line;
#else
    const std::string device = (dir.path() / "no-such-device").string();
    SetEnv("TAVLEN_LPT1", device.c_str());
    ASSERT_EQ(lib->OpenPort(1), -1002);
    SetEnv("TAVLEN_LPT1", nullptr);
    const std::string line = Detail();
    EXPECT_TRUE(StartsWith(line, "OpenPort(1): -1002 ")) << line;
    EXPECT_EQ(ReasonAfter(line, device), std::strerror(ENOENT)) << line;
#endif
}

TEST_F(ErrorText, DetailOfADeviceWithoutPermission) {
#if defined(_WIN32)
    GTEST_SKIP() << "under wine a file's mode does not keep this process out; the Linux build covers it";
#else
    const std::string device = (dir.path() / "locked-device").string();
    WriteFile(device, "");
    ASSERT_EQ(::chmod(device.c_str(), 0), 0);
    std::string line;
    if (::geteuid() != 0) {
        SetEnv("TAVLEN_LPT2", device.c_str());
        ASSERT_EQ(lib->OpenPort(2), -1002);
        SetEnv("TAVLEN_LPT2", nullptr);
        line = Detail();
    } else {
        // Root opens any file: a child that gives up root to "nobody" tries.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeEnds[0]);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
            ::setenv("TAVLEN_LPT2", device.c_str(), 1);
            const int32_t r = lib->OpenPort(2);
            char buffer[2048];
            const int32_t n = detail(buffer, sizeof buffer);
            if (r != -1002 || n <= 0) ::_exit(4);
            if (::write(pipeEnds[1], buffer, static_cast<std::size_t>(n)) != n) ::_exit(5);
            ::_exit(0);
        }
        ::close(pipeEnds[1]);
        char buffer[2048];
        std::size_t got = 0;
        for (ssize_t n; (n = ::read(pipeEnds[0], buffer + got, sizeof buffer - got)) > 0;) got += n;
        ::close(pipeEnds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
        line.assign(buffer, got);
    }
    EXPECT_TRUE(StartsWith(line, "OpenPort(2): -1002 ")) << line;
    EXPECT_EQ(ReasonAfter(line, device), std::strerror(EACCES)) << line;
#endif
}

TEST_F(ErrorText, DetailOfARefusedConnect) {
    StartTestSockets();
    const uint16_t port = UnusedPort();
    ASSERT_EQ(lib->LBL_Connect(TX("127.0.0.1"), port), -2146);
    const std::string line = Detail();
    EXPECT_TRUE(StartsWith(line, "LBL_Connect: -2146 ")) << line;
    const std::string reason = ReasonAfter(line, "127.0.0.1:" + std::to_string(port));
#if defined(_WIN32)
    EXPECT_FALSE(reason.empty()) << line;
    EXPECT_FALSE(StartsWith(reason, "system error")) << line;
#else
    EXPECT_EQ(reason, std::strerror(ECONNREFUSED)) << line;
#endif
}

// A later failure without a system reason does not inherit the earlier one.
TEST_F(ErrorText, ReasonBelongsToItsOwnFailure) {
    ASSERT_EQ(lib->OpenPort(0), 0);
    ASSERT_EQ(lib->LBL_SendFile(TX("missing-file.bin")), -2101);
    EXPECT_NE(Detail().find("missing-file.bin"), std::string::npos);
    ASSERT_EQ(lib->LBL_PrintLabel(0, 1), -2011);
    const std::string line = Detail();
    EXPECT_TRUE(StartsWith(line, "LBL_PrintLabel: -2011 ")) << line;
    EXPECT_EQ(line.find("missing-file.bin"), std::string::npos) << line;
}

}  // namespace
}  // namespace tavlen::test
