// The network tag read through the built library, against a printer on a
// loopback socket that the test makes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "support/library.h"
#include "support/loopback.h"
#include "support/wide.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <sys/socket.h>
#endif

namespace tavlen::test {
namespace {

#if defined(_WIN32)
using Native = SOCKET;
#else
using Native = int;
#endif

// A printer on 127.0.0.1: accepts one connection, reads the request line,
// sends its answer in the given pieces (a pause between them) and, when
// told, closes at once; otherwise it keeps the connection until the library
// ends it.
class NetPrinter {
public:
    ~NetPrinter() {
        if (thread_.joinable()) thread_.join();
    }
    std::uint16_t port() const { return listener_.port(); }

    void Serve(std::vector<std::string> pieces, int pauseMs, bool closeAfter) {
        thread_ = std::thread([this, pieces, pauseMs, closeAfter] {
            const TestSocket accepted = listener_.Accept(10000);
            if (accepted == kNoSocket) return;
            const auto c = static_cast<Native>(accepted);
            char b = 0;
            while (request_.size() < 200 && ::recv(c, &b, 1, 0) == 1) {
                request_ += b;
                if (request_.size() >= 2 && request_.compare(request_.size() - 2, 2, "\r\n") == 0) break;
            }
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                ::send(c, pieces[i].data(), static_cast<int>(pieces[i].size()), 0);
            }
            if (!closeAfter) {
                while (::recv(c, &b, 1, 0) > 0) {
                }
            }
            CloseTestSocket(accepted);
        });
    }
    std::string Request() {
        if (thread_.joinable()) thread_.join();
        return request_;
    }

private:
    Listener listener_{1};
    std::thread thread_;
    std::string request_;
};

class NetworkAnswers : public LibraryTest {};

TEST_F(NetworkAnswers, PiecesOfTheAnswerAreCollectedUntilThePrinterPauses) {
    NetPrinter printer;
    // The second piece comes within the library's one-second wait, the
    // third after it.
    printer.Serve({"E200", std::string("1234\0rest", 9), "late"}, 300, false);
    Text16 tag(1024, TX('#'));
    EXPECT_EQ(lib->LBL_ReadRFTagDataNet(TX("127.0.0.1"), printer.port(), 1, 2, 3, tag.data()), 0);
    EXPECT_EQ(printer.Request(), "RR1,2,2,3\r\n");
    EXPECT_EQ(Text16(tag.c_str()), Text16(TX("E2001234")));
    EXPECT_EQ(lib->LBL_ClearBuffer(), -3001) << "the connection was closed";
}

TEST_F(NetworkAnswers, PrinterThatClosesEndsTheAnswerAtOnce) {
    NetPrinter printer;
    printer.Serve({"ABC"}, 0, true);
    Text16 tag(1024, TX('#'));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lib->LBL_ReadRFTagDataNet(TX("127.0.0.1"), printer.port(), 0, 0, 0, tag.data()), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_EQ(Text16(tag.c_str()), Text16(TX("ABC")));
}

#if !defined(_WIN32)
// On Linux the ANSI code page is 1252 unless TAVLEN_ACP names another.
TEST_F(NetworkAnswers, AnswerTextComesFromTheAnsiCodePage) {
    struct Case {
        const char* codePage;  // nullptr: not set
        std::string answer;
        std::u16string tag;
    };
    const Case cases[] = {
        {nullptr, "A\x80\xE9", u"A\u20AC\u00E9"},
        {"1251", "\xC0\xE9", u"\u0410\u0439"},
        {"932", "\x82\xA0x", u"\u3042x"},
        {"1252", "\x81", u"\uFFFD"},  // a byte the code page leaves undefined
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage == nullptr ? "default" : c.codePage);
        SetEnv("TAVLEN_ACP", c.codePage);
        NetPrinter printer;
        printer.Serve({c.answer}, 0, true);
        Text16 tag(1024, TX('#'));
        EXPECT_EQ(lib->LBL_ReadRFTagDataNet(TX("127.0.0.1"), printer.port(), 0, 0, 0, tag.data()), 0);
        EXPECT_EQ(Text16(tag.c_str()), W(c.tag));
    }
    SetEnv("TAVLEN_ACP", nullptr);
}
#endif

TEST_F(NetworkAnswers, NoPrinterListening) {
    std::uint16_t port = 0;
    {
        NetPrinter gone;  // its port is free again once it is closed
        port = gone.port();
    }
    Text16 tag(1024, TX('#'));
    EXPECT_EQ(lib->LBL_ReadRFTagDataNet(TX("127.0.0.1"), port, 0, 0, 0, tag.data()), -2152);
    EXPECT_EQ(lib->LBL_GetErrState(), -2152);
    EXPECT_EQ(tag[0], TX('#'));
    EXPECT_EQ(lib->LBL_ClearBuffer(), -3001);
}

}  // namespace
}  // namespace tavlen::test
