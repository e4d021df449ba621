// The one-call preview: a stream in, its labels out as pictures and JSON.
#include <gtest/gtest.h>

#include <string>

#include "vprint/preview.h"

namespace tavlen::vprint {
namespace {

TEST(Preview, LabelsComeOutAsPicturesAndJson) {
    // A 2 x 1 byte bitmap at (3, 4) with dots 0 and 15 of its row, printed
    // twice; then a status request, a line that is no command and a
    // second label with a text box.
    const std::string stream = std::string("q40\r\nQ10,0\r\nN\r\nGW3,4,2,1") + "\x80\x01" +
                               "W1,2\r\n^ee\r\nbad\r\nN\r\nT1,1,0,1,1,1,N,\"x\"\r\nW1,1\r\n";
    PreviewOptions options;
    options.codePage = 437;
    options.printer.status = "42";
    const Preview p = PreviewStream(stream, options);
    ASSERT_EQ(p.labels.size(), 2u);
    const PreviewLabel& first = p.labels[0];
    EXPECT_EQ(first.number, 1u);
    EXPECT_EQ(first.copies, 2u);
    ASSERT_EQ(first.picture.width(), 40u);
    ASSERT_EQ(first.picture.height(), 10u);
    for (std::uint32_t x = 0; x < 40; ++x) EXPECT_EQ(first.picture.Dot(x, 4), x == 3 || x == 18) << x;
    EXPECT_NE(first.json.find("\"png\": \"\""), std::string::npos) << first.json;
    EXPECT_NE(first.json.find("{\"command\": \"GW\", \"x\": 3, \"y\": 4"), std::string::npos) << first.json;
    EXPECT_NE(p.labels[1].json.find("\"text\": \"x\", \"drawn\": \"box\""), std::string::npos) << p.labels[1].json;
    EXPECT_EQ(p.answers, "42\r\n");
    ASSERT_EQ(p.notes.size(), 1u);
    EXPECT_EQ(p.notes[0], "at " + std::to_string(stream.find("bad")) + ": not a command (5 bytes)");
}

}  // namespace
}  // namespace tavlen::vprint
