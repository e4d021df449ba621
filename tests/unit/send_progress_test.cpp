// LBL_SendFileProgress on the fake platform: the same bytes and pieces as
// LBL_SendFile, one report per piece, and a stop between pieces.
#include <string>
#include <utility>
#include <vector>

#include "core_fixture.h"
#include "support/wide.h"

namespace tavlen::test {
namespace {

constexpr std::uint64_t kPiece = 1024000;

struct Reports {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
    std::size_t stopAfter = static_cast<std::size_t>(-1);  // reports before the stop request
};

int32_t Record(uint64_t sent, uint64_t total, void* context) {
    auto& r = *static_cast<Reports*>(context);
    r.seen.emplace_back(sent, total);
    return r.seen.size() > r.stopAfter ? 1 : 0;
}

class SendProgress : public CoreTest {
protected:
    void AddFile(std::size_t size) {
        std::string s(size, '\0');
        for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
        fake().files[u"big.bin"].content = s;
        content = s;
    }
    std::string content;
};

TEST_F(SendProgress, ReportsEveryPieceAndSendsWhatSendFileSends) {
    AddFile(2 * kPiece + 5);
    OpenCapture();
    Reports r;
    ASSERT_EQ(LBL_SendFileProgress(TX("big.bin"), &Record, &r), 0);
    EXPECT_EQ(Sent(), content);
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {
        {0, 2 * kPiece + 5}, {kPiece, 2 * kPiece + 5}, {2 * kPiece, 2 * kPiece + 5}, {2 * kPiece + 5, 2 * kPiece + 5}};
    EXPECT_EQ(r.seen, expected);
    ASSERT_EQ(fake().writes.size(), 3u);
}

TEST_F(SendProgress, StopBetweenPiecesKeepsWhatWentOut) {
    AddFile(3 * kPiece);
    OpenCapture();
    Reports r;
    r.stopAfter = 2;  // the start and the first piece pass, the second piece's report stops
    EXPECT_EQ(LBL_SendFileProgress(TX("big.bin"), &Record, &r), -4303);
    EXPECT_EQ(LBL_GetErrState(), -4303);
    EXPECT_EQ(Sent(), content.substr(0, 2 * kPiece));

    Reports atStart;
    atStart.stopAfter = 0;
    fake().writes.clear();
    EXPECT_EQ(LBL_SendFileProgress(TX("big.bin"), &Record, &atStart), -4303);
    EXPECT_EQ(Sent(), "");

    Reports atEnd;  // a stop asked after the last piece changes nothing
    atEnd.stopAfter = 3;
    EXPECT_EQ(LBL_SendFileProgress(TX("big.bin"), &Record, &atEnd), 0);
    EXPECT_EQ(Sent(), content);
}

TEST_F(SendProgress, WithoutCallbackOrOnErrorsItIsSendFile) {
    AddFile(10);
    EXPECT_EQ(LBL_SendFileProgress(TX("big.bin"), nullptr, nullptr), -3048);
    OpenCapture();
    EXPECT_EQ(LBL_SendFileProgress(TX("big.bin"), nullptr, nullptr), 0);
    EXPECT_EQ(Sent(), content);
    Reports r;
    EXPECT_EQ(LBL_SendFileProgress(TX("missing.bin"), &Record, &r), -2101);
    EXPECT_TRUE(r.seen.empty());
    EXPECT_EQ(LBL_SendFileProgress(nullptr, &Record, &r), -2010);
}

}  // namespace
}  // namespace tavlen::test
