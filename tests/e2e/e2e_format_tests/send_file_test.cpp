// LBL_SendFile through the built library: the capture file, ports that fail,
// and a FIFO whose reader goes away part-way.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/library.h"

#if !defined(_WIN32)
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace tavlen::test {
namespace {

constexpr std::size_t kPiece = 1024000;

std::string Binary(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return s;
}

const tavlen_char16* Wide(const std::u16string& s) { return reinterpret_cast<const tavlen_char16*>(s.c_str()); }

class SendFileE2e : public LibraryTest {
protected:
    // The file's absolute path as the caller passes it.
    std::u16string PathOf(const std::filesystem::path& name) const { return (dir.path() / name).u16string(); }
};

TEST_F(SendFileE2e, CaptureFileReceivesTheFileByteForByte) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kPiece, std::size_t{2500000}}) {
        SCOPED_TRACE(size);
        const std::string content = Binary(size);
        WriteFile(dir.path() / "label.prn", content);
        ASSERT_EQ(lib->OpenPort(0), 0);
        ASSERT_EQ(lib->LBL_ClearBuffer(), 0);
        EXPECT_EQ(lib->LBL_SendFile(Wide(PathOf("label.prn"))), 0);
        ASSERT_EQ(lib->LBL_FeedMedia(), 0);
        lib->ClosePort();
        EXPECT_TRUE(Captured() == "N\r\n" + content + "FM\r\n") << "the capture differs from the file";
    }
}

// The path is used as the caller's UTF-16 text, so names outside the OEM
// code page work; a relative path is taken from the current directory.
TEST_F(SendFileE2e, PathsAreTakenAsUnicode) {
    const std::u16string name = u"\u00e9tiquette-\u03a9-\u4e2d.prn";
    WriteFile(dir.path() / std::filesystem::path(name), "^@\r\nW1,1\r\n");
    WriteFile(dir.path() / "relative.prn", "FE\r\n");
    ASSERT_EQ(lib->OpenPort(0), 0);
    EXPECT_EQ(lib->LBL_SendFile(Wide(PathOf(name))), 0);
    EXPECT_EQ(lib->LBL_SendFile(Wide(u"relative.prn")), 0);
    lib->ClosePort();
    EXPECT_EQ(Captured(), "^@\r\nW1,1\r\nFE\r\n");
}

TEST_F(SendFileE2e, FilesThatCannotBeOpenedSendNothing) {
    std::filesystem::create_directory(dir.path() / "folder");
    ASSERT_EQ(lib->OpenPort(0), 0);
    const std::u16string missing = PathOf("missing.prn"), folder = PathOf("folder");
    EXPECT_EQ(lib->LBL_SendFile(Wide(missing)), -2101);
    EXPECT_EQ(lib->LBL_GetErrState(), -2101);
    EXPECT_EQ(lib->LBL_SendFile(Wide(folder)), -2101);
    // Devices and FIFOs are not files: refused, without blocking on them.
#if defined(_WIN32)
    EXPECT_EQ(lib->LBL_SendFile(Wide(u"NUL")), -2101);
#else
    const auto fifo = dir.path() / "no-writer.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(lib->LBL_SendFile(Wide(fifo.u16string())), -2101);
    EXPECT_EQ(lib->LBL_SendFile(Wide(u"/dev/zero")), -2101);
#endif
    EXPECT_EQ(lib->LBL_SendFile(nullptr), -2010);
    EXPECT_EQ(lib->LBL_GetErrState(), -2010);
    lib->ClosePort();
    EXPECT_EQ(Captured(), "");
    EXPECT_EQ(lib->LBL_SendFile(Wide(missing)), -3048);
}

// Sending the capture file to itself ends: the size is taken once, so the
// bytes appended by the send are not read again. Windows opens the capture
// file without sharing, so there it cannot be opened for reading at all.
TEST_F(SendFileE2e, CaptureFileSentToItselfEnds) {
    ASSERT_EQ(lib->OpenPort(0), 0);
    ASSERT_EQ(lib->LBL_FeedMedia(), 0);
    ASSERT_EQ(lib->LBL_Reset(), 0);
#if defined(_WIN32)
    EXPECT_EQ(lib->LBL_SendFile(Wide(PathOf("PBuffi.txt"))), -2101);
    lib->ClosePort();
    EXPECT_EQ(Captured(), "FM\r\n^@\r\n");
#else
    EXPECT_EQ(lib->LBL_SendFile(Wide(PathOf("PBuffi.txt"))), 0);
    lib->ClosePort();
    EXPECT_EQ(Captured(), "FM\r\n^@\r\nFM\r\n^@\r\n");
#endif
}

// LPT2 is /dev/full (natively through TAVLEN_LPT2, under wine through the
// session's port mapping): the first piece fails.
TEST_F(SendFileE2e, PortThatRefusesTheBytesGivesSendFailed) {
#if defined(_WIN32)
    if (std::getenv("TAVLEN_TEST_WINE_PORTS") == nullptr) GTEST_SKIP() << "needs the wine session's ports";
#else
    SetEnv("TAVLEN_LPT2", "/dev/full");
#endif
    WriteFile(dir.path() / "label.prn", Binary(2500000));
    ASSERT_EQ(lib->OpenPort(2), 0);
    EXPECT_EQ(lib->LBL_SendFile(Wide(PathOf("label.prn"))), -2102);
    EXPECT_EQ(lib->LBL_GetErrState(), -2102);
}

#if defined(_WIN32)
// LPT1 is a FIFO whose reader appends to $TAVLEN_TEST_WINE_PORTS/printer-port.bytes.
TEST_F(SendFileE2e, ParallelPortReceivesTheWholeFile) {
    const char* ports = std::getenv("TAVLEN_TEST_WINE_PORTS");
    if (ports == nullptr) GTEST_SKIP() << "needs the wine session's ports";
    const std::filesystem::path out(std::string("Z:") + ports + "/printer-port.bytes");
    const std::size_t start = ReadFile(out).size();
    const std::string content = Binary(2500000);
    WriteFile(dir.path() / "label.prn", content);
    ASSERT_EQ(lib->OpenPort(1), 0);
    EXPECT_EQ(lib->LBL_SendFile(Wide(PathOf("label.prn"))), 0);
    lib->ClosePort();
    const std::string got = BytesOnceThere(out, start, content.size());
    EXPECT_TRUE(got == content) << "received " << got.size() << " bytes";
}
#else
// A printer that takes the first piece and then goes away: the call reports
// the send failure, and what was received is exactly the first piece.
TEST_F(SendFileE2e, ReaderThatGoesAwayPartWayGivesSendFailed) {
    const auto fifo = dir.path() / "lpt.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    SetEnv("TAVLEN_LPT3", fifo.c_str());
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    const std::string content = Binary(2500000);
    WriteFile(dir.path() / "label.prn", content);
    ASSERT_EQ(lib->OpenPort(3), 0);

    std::string received;
    std::thread printer([&] {
        char chunk[65536];
        while (received.size() < kPiece) {
            const ssize_t n = ::read(reader, chunk, std::min(sizeof chunk, kPiece - received.size()));
            if (n <= 0) break;
            received.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(reader);
    });
    const int32_t result = lib->LBL_SendFile(Wide(PathOf("label.prn")));
    printer.join();
    EXPECT_EQ(result, -2102);
    EXPECT_EQ(lib->LBL_GetErrState(), -2102);
    EXPECT_TRUE(received == content.substr(0, kPiece));
}
#endif

}  // namespace
}  // namespace tavlen::test
