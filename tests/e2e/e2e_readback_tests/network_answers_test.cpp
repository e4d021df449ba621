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
#  include <winsock2.h>
#  include <ws2tcpip.h>
#else
#  include <sys/socket.h>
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

class NetworkAnswers : public LibraryTest {
protected:
    void TearDown() override {
        // The read limit is the process's. The call cannot give back the
        // network answer's own 1000.8 ms; 2 s is the USB answer's default,
        // which the USB tests of this program count on.
        if (lib != nullptr) lib->LBL_SetTimeouts(0, 0, 0, 2000);
        LibraryTest::TearDown();
    }
};

// With 30 s to wait for each further piece, pauses of 0.3 s between the
// pieces stay inside the wait however slowly the machine runs; the printer
// then closes, which ends the answer.
TEST_F(NetworkAnswers, PiecesOfTheAnswerAreCollected) {
    ASSERT_EQ(lib->LBL_SetTimeouts(0, 0, 0, 30000), 0);
    NetPrinter printer;
    printer.Serve({"E200", std::string("1234\0rest", 9), "late"}, 300, true);
    Text16 tag(1024, TX('#'));
    EXPECT_EQ(lib->LBL_ReadRFTagDataNet(TX("127.0.0.1"), printer.port(), 1, 2, 3, tag.data()), 0);
    EXPECT_EQ(printer.Request(), "RR1,2,2,3\r\n");
    EXPECT_EQ(Text16(tag.c_str()), Text16(TX("E2001234")));
    EXPECT_EQ(lib->LBL_ClearBuffer(), -3001) << "the connection was closed";
}

// A printer that sends a piece and then nothing, keeping the connection
// until the library closes it: the answer ends after the library's wait of
// about a second (a call that waited for more would never return).
TEST_F(NetworkAnswers, TheAnswerEndsWhenThePrinterPauses) {
    NetPrinter printer;
    printer.Serve({"E200"}, 0, false);
    Text16 tag(1024, TX('#'));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lib->LBL_ReadRFTagDataNet(TX("127.0.0.1"), printer.port(), 1, 2, 3, tag.data()), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(printer.Request(), "RR1,2,2,3\r\n") << "the printer saw the library close";
    EXPECT_EQ(Text16(tag.c_str()), Text16(TX("E200")));
}

// With an hour to wait for each piece, a call that waited for a pause
// instead of ending at the printer's close would never return.
TEST_F(NetworkAnswers, PrinterThatClosesEndsTheAnswerAtOnce) {
    ASSERT_EQ(lib->LBL_SetTimeouts(0, 0, 0, 3600000), 0);
    NetPrinter printer;
    printer.Serve({"ABC"}, 0, true);
    Text16 tag(1024, TX('#'));
    EXPECT_EQ(lib->LBL_ReadRFTagDataNet(TX("127.0.0.1"), printer.port(), 0, 0, 0, tag.data()), 0);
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
