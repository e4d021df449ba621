// PCX graphics calls: exact commands, name rules, the file transfer, codes.
#include <string>
#include <vector>

#include "core_fixture.h"
#include "support/wide.h"

namespace tavlen::test {
namespace {

using Kind = fake::WriteOutcome::Kind;

// Runs the PCX calls against the fake platform and judges them by three things: the code returned
// and stored, the exact list of writes, and whether a file was left open. A table row starts with
// ResetCore, which empties the fake, so the port is opened and files and faults are set up after
// it, in that order. The rows given as Sends, Refused or Codes leave these steps to the fixture's
// helpers. Faults come last so that they hit the call under test and not the opening of the port.
class PcxGraphics : public CoreTest {
protected:
    // Creates the entry or replaces its content; an entry already there keeps its other fields.
    // The returned reference points into the fake's file table, so it must not be used after
    // ResetCore.
    fake::FakeFile& AddFile(const std::u16string& path, std::string content) {
        fake::FakeFile& f = fake().files[path];
        f.content = std::move(content);
        return f;
    }
    // One string per write, in sending order. Keeping the writes apart is what lets tests check
    // where one piece ends and the next begins, which joined output would hide.
    std::vector<std::string> WriteList() const {
        std::vector<std::string> out;
        for (const fake::Write& w : fake::Fake().writes) out.push_back(w.bytes);
        return out;
    }
    // Checked after failed calls as well as good ones, since each early return in a transfer has
    // to close the file it opened.
    bool AnyFileOpen() const {
        for (const auto& [path, f] : fake::Fake().files) {
            if (f.open) return true;
        }
        return false;
    }
};

// A file holding every byte value, zero bytes and CR LF included.
std::string Binary(std::size_t size) {
    std::string s(size, '\0');
    // The i / 7 term breaks the 256-byte period that i * 131 alone would have. 1024000 is a
    // multiple of 256, so without it the second piece of a transfer would equal the first, and a
    // piece sent twice would go unnoticed. With it, byte 1024000 is 146285 & 0xFF = 109, while
    // byte 0 is 0.
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return s;
}

// The file f.pcx, made anew before each call of a table row (the fixture
// starts every row with an empty fake).
void WithFile() { fake::Fake().files[u"f.pcx"].content = "abc"; }

// The two sides of the name limit: 16 bytes is the longest name accepted, 17 the shortest refused.
// At namespace scope they can be used by lambdas that capture nothing.
const Text16 kName16 = Repeat(16, TX('N'));
const Text16 kName17 = Repeat(17, TX('N'));

TEST_F(PcxGraphics, CommandsWithoutData) {
    // Held in locals because the lambdas run later, in the loop; the pointer from c_str() needs
    // its string alive until then.
    const auto a = W(u"A");
    const auto logo = W(u"logo");
    const Sends cases[] = {
        {"list", [] { return LBL_PcxGraphicsList(); }, "GI\r\n"},
        {"delete", [&] { return LBL_PcxGraphicsDel(logo.c_str()); }, "GK\"logo\"\r\n"},
        {"delete, 16 bytes", [] { return LBL_PcxGraphicsDel(kName16.c_str()); }, "GK\"NNNNNNNNNNNNNNNN\"\r\n"},
        {"place", [&] { return LBL_DrawPcxGraphics(10, -5, a.c_str()); }, "GG10,-5,\"A\"\r\n"},
        {"place, 16 bytes", [] { return LBL_DrawPcxGraphics(0, 0, kName16.c_str()); },
         "GG0,0,\"NNNNNNNNNNNNNNNN\"\r\n"},
    };
    for (const Sends& c : cases) ExpectSends(c);
}

// The limit counts bytes after conversion to the OEM code page, not characters. Under code page
// 932 nine of these characters make 18 bytes and are refused, while eight make exactly 16 and
// pass. The rows set the code page inside the call because the fake is emptied before each row.
TEST_F(PcxGraphics, BadNamesAreRefused) {
    // Nine characters of two bytes each: 18 bytes.
    const auto wide9 = W(u"\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e");
    const auto wide8 = W(u"\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e\u65e5\u672c");
    const Refused cases[] = {
        {"delete, 17 bytes", [] { return LBL_PcxGraphicsDel(kName17.c_str()); }, -2042},
        {"delete, empty", [] { return LBL_PcxGraphicsDel(TX("")); }, -2042},
        {"delete, null", [] { return LBL_PcxGraphicsDel(nullptr); }, -2042},
        {"delete, 18 double-byte bytes",
         [&] { return (fake::Fake().oemCodePage = 932), LBL_PcxGraphicsDel(wide9.c_str()); }, -2042},
        {"place, 17 bytes", [] { return LBL_DrawPcxGraphics(1, 1, kName17.c_str()); }, -2051},
        {"place, empty", [] { return LBL_DrawPcxGraphics(1, 1, TX("")); }, -2051},
        {"place, null", [] { return LBL_DrawPcxGraphics(1, 1, nullptr); }, -2051},
        {"place, 18 double-byte bytes",
         [&] { return (fake::Fake().oemCodePage = 932), LBL_DrawPcxGraphics(1, 1, wide9.c_str()); }, -2051},
    };
    for (const Refused& c : cases) ExpectRefused(c);
    ResetCore();
    (fake::Fake().oemCodePage = 932);
    OpenCapture();
    EXPECT_EQ(LBL_PcxGraphicsDel(wide8.c_str()), 0);
    // Eight characters at two bytes each, 93 FA being the first, fill the 16 bytes between the
    // quotes.
    EXPECT_EQ(Sent(), "GK\"\x93\xfa\x96\x7b\x8c\xea\x93\xfa\x96\x7b\x8c\xea\x93\xfa\x96\x7b\"\r\n");
    (fake::Fake().oemCodePage = 0);
}

TEST_F(PcxGraphics, NoMemoryForTheName) {
    const auto a = W(u"A");
    const struct {
        const char* what;
        std::function<int32_t()> call;
        int32_t code;
    } cases[] = {
        {"delete", [&] { return LBL_PcxGraphicsDel(a.c_str()); }, -2041},
        {"place", [&] { return LBL_DrawPcxGraphics(0, 0, a.c_str()); }, -2050},
        {"download", [&] { return LBL_PcxGraphicsDownload(a.c_str(), TX("f.pcx")); }, -2044},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        OpenCapture();
        AddFile(u"f.pcx", "abc");
        // Turned on only after OpenCapture, because an open port needs an allocated command buffer
        // of its own. The allocation that fails is then one made by the call under test.
        fake().faults.FailAlways(fake::Op::kAllocate, true);
        EXPECT_EQ(c.call(), c.code);
        EXPECT_EQ(LBL_GetErrState(), c.code);
        EXPECT_TRUE(fake().writes.empty());
        EXPECT_FALSE(AnyFileOpen());
        fake().faults.FailAlways(fake::Op::kAllocate, false);
        ClosePort();
    }
}

TEST_F(PcxGraphics, ConnectionAndSendCodes) {
    const auto a = W(u"A");
    // Each row holds the good call, a call with bad arguments, the code without a connection and
    // the code for a failed send. The bad call must also give the connection code, which proves
    // that the connection is tested before the arguments. The list call takes no arguments, so it
    // has no bad call. Print reports -3025 and -2053, never the codes of the delete, download and
    // place steps inside it.
    const Codes cases[] = {
        {"list", [] { return LBL_PcxGraphicsList(); }, nullptr, -3021, -2040},
        {"delete", [&] { return LBL_PcxGraphicsDel(a.c_str()); }, [] { return LBL_PcxGraphicsDel(nullptr); }, -3022,
         -2043},
        {"place", [&] { return LBL_DrawPcxGraphics(1, 2, a.c_str()); },
         [] { return LBL_DrawPcxGraphics(1, 2, kName17.c_str()); }, -3024, -2052},
        {"download", [&] { return WithFile(), LBL_PcxGraphicsDownload(a.c_str(), TX("f.pcx")); },
         [] { return LBL_PcxGraphicsDownload(nullptr, nullptr); }, -3023, -2048},
        {"print", [] { return WithFile(), LBL_PrintPCX(1, 2, TX("f.pcx")); },
         [] { return LBL_PrintPCX(1, 2, nullptr); }, -3025, -2053},
        {"bmp download", [&] { return LBL_BmpGraphicsDownload(a.c_str(), TX("missing.bmp"), 0); },
         [] { return LBL_BmpGraphicsDownload(nullptr, nullptr, 0); }, -3026, -2140},
    };
    for (const Codes& c : cases) {
        if (std::string(c.what) == "bmp download") {
            // Its transmit codes are tested with the conversion; here only
            // the connection test, ahead of everything.
            ResetCore();
            EXPECT_EQ(c.badCall(), c.notOpen);
            EXPECT_EQ(c.call(), c.notOpen);
            EXPECT_EQ(LBL_GetErrState(), c.notOpen);
            continue;
        }
        ExpectCodes(c);
    }
}

TEST_F(PcxGraphics, DownloadSendsTheHeaderAndTheFileInPieces) {
    // A piece holds at most 1024000 bytes: that size goes out as one piece with no empty one after
    // it, and one byte more needs a second piece. In the last row a read returns at most 70000
    // bytes, so filling a whole piece takes at least 15 reads, yet the piece sizes must not
    // change.
    const struct {
        std::size_t size;
        std::vector<std::size_t> pieces;
        std::uint32_t longestRead;
    } cases[] = {
        {300, {300}, 0},
        {1, {1}, 0},
        {1024000, {1024000}, 0},
        {1024001, {1024000, 1}, 0},
        {2500000, {1024000, 1024000, 452000}, 0},
        {2500000, {1024000, 1024000, 452000}, 70000},  // short reads still fill whole pieces
    };
    const auto logo = W(u"logo");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        ResetCore();
        OpenCapture();
        StoreEarlierCode();
        const std::string content = Binary(c.size);
        AddFile(u"logo.pcx", content);
        fake().faults.ShortCount(fake::Op::kReadFile, c.longestRead);
        EXPECT_EQ(LBL_PcxGraphicsDownload(logo.c_str(), TX("logo.pcx")), 0);
        // Success leaves the stored code alone; only a failing call overwrites it.
        EXPECT_EQ(LBL_GetErrState(), kEarlierCode);
        const auto writes = WriteList();
        // An ASSERT, because the loop below indexes writes by the expected number of pieces and
        // would run past the end of a shorter list.
        ASSERT_EQ(writes.size(), c.pieces.size() + 1);
        EXPECT_EQ(writes[0], "GM\"logo\"" + std::to_string(c.size) + "\r\n");
        std::string data;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_EQ(writes[i + 1].size(), c.pieces[i]);
            data += writes[i + 1];
        }
        // Compared as a bool so that a mismatch does not print megabytes of binary data.
        EXPECT_TRUE(data == content);
        EXPECT_FALSE(AnyFileOpen());
        ClosePort();
    }
}

TEST_F(PcxGraphics, EmptyFileSendsTheHeaderAlone) {
    OpenCapture();
    AddFile(u"empty.pcx", "");
    EXPECT_EQ(LBL_PcxGraphicsDownload(TX("e"), TX("empty.pcx")), 0);
    // The size 0 is still announced, but no empty write follows the header.
    EXPECT_EQ(WriteList(), std::vector<std::string>{"GM\"e\"0\r\n"});
}

TEST_F(PcxGraphics, DownloadRefusals) {
    // The rows fix the order of the checks: path (-2045), then file and size (-2046), then name
    // (-2047). All of them come before the header, since a printer that has read the header takes
    // what follows as file data. The 2 GiB row is 2147483648, one more than a signed 32-bit number
    // can hold.
    const struct {
        const char* what;
        const tavlen_char16* name;
        const tavlen_char16* path;
        std::function<void(fake::FakePlatform&)> setup;
        int32_t code;
    } cases[] = {
        {"missing file", TX("logo"), TX("missing.pcx"), nullptr, -2046},
        // The file is looked for before the name is tested.
        {"missing file and a bad name", kName17.c_str(), TX("missing.pcx"), nullptr, -2046},
        {"17-byte name", kName17.c_str(), TX("f.pcx"), nullptr, -2047},
        {"empty name", TX(""), TX("f.pcx"), nullptr, -2047},
        {"null name", nullptr, TX("f.pcx"), nullptr, -2047},
        {"null path", TX("logo"), nullptr, nullptr, -2045},
        {"no memory for the path", TX("logo"), TX("f.pcx"),
         [](fake::FakePlatform& f) { f.faults.FailAlways(fake::Op::kReadPathMemory, true); }, -2045},
        {"size cannot be had", TX("logo"), TX("f.pcx"),
         [](fake::FakePlatform& f) { f.faults.FailAlways(fake::Op::kFileSize, true); }, -2046},
        // Beyond what the printer's signed 32-bit size reads.
        {"2 GiB", TX("logo"), TX("f.pcx"),
         [](fake::FakePlatform& f) { f.files[u"f.pcx"].virtualSize = std::uint64_t{1} << 31; }, -2046},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        OpenCapture();
        AddFile(u"f.pcx", "abc");
        // Rows that need no fault carry a null setup, and calling an empty std::function would
        // throw.
        if (c.setup) c.setup(fake());
        EXPECT_EQ(LBL_PcxGraphicsDownload(c.name, c.path), c.code);
        EXPECT_EQ(LBL_GetErrState(), c.code);
        EXPECT_TRUE(fake().writes.empty());
        EXPECT_FALSE(AnyFileOpen());
        ClosePort();
    }
}

TEST_F(PcxGraphics, DownloadFailuresAfterTheHeader) {
    // A header that fails gives -2048, anything after it -2049. The outcomes are used up one per
    // write, and a partial write counts as a write: header, first piece and 10 bytes of the second
    // make 3. A piece that cannot be read in full is not sent at all, so a read failing at byte
    // 1500000, inside the second piece, leaves 2 writes.
    const struct {
        const char* what;
        std::function<void(fake::FakePlatform&)> setup;
        int32_t code;
        std::size_t writes;  // what went out before the call ended
    } cases[] = {
        {"header not sent",
         [](fake::FakePlatform& f) {
             f.outcomes.push_back({Kind::kPartial, 3});
         },
         -2048, 1},
        {"second piece not sent",
         [](fake::FakePlatform& f) {
             f.outcomes.push_back({Kind::kAll});
             f.outcomes.push_back({Kind::kAll});
             f.outcomes.push_back({Kind::kPartial, 10});
         },
         -2049, 3},
        {"read fails in the second piece",
         [](fake::FakePlatform& f) { f.faults.FailFromByte(fake::Op::kReadFile, 1500000); }, -2049, 2},
        {"file shrinks during the transfer",
         [](fake::FakePlatform& f) {
             // After the first read the file ends at 1100000, so the second piece finds only 76000
             // of its 1024000 bytes. The inner lambda runs after setup has returned; capturing f
             // by reference is sound because f itself refers to the fake, which is still there.
             f.faults.AfterNth(fake::Op::kReadFile, 1, [&f] { f.files[u"f.pcx"].Resize(1100000); });
         },
         -2049, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        OpenCapture();
        AddFile(u"f.pcx", Binary(2500000));
        c.setup(fake());
        EXPECT_EQ(LBL_PcxGraphicsDownload(TX("big"), TX("f.pcx")), c.code);
        EXPECT_EQ(LBL_GetErrState(), c.code);
        EXPECT_EQ(fake().writes.size(), c.writes);
        EXPECT_FALSE(AnyFileOpen());
        ClosePort();
    }
}

TEST_F(PcxGraphics, PrintDeletesStoresAndPlacesUnderThePathsName) {
    const struct {
        std::u16string path;
        std::string name;
    } cases[] = {
        {u"logo.pcx", "logo.pcx"},
        {u"C:\\labels\\logo.pcx", "labels\\logo.pcx"},  // its last 15 units
        {u"abcdefghijklmno", "abcdefghijklmno"},        // 15 units: all of it
        {u"abcdefghijklmnop", "bcdefghijklmnop"},       // 16 units: the last 15
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetCore();
        OpenCapture();
        StoreEarlierCode();
        AddFile(c.path, "PCXDATA");
        EXPECT_EQ(LBL_PrintPCX(30, -4, W(c.path).c_str()), 0);
        EXPECT_EQ(LBL_GetErrState(), kEarlierCode);
        // The delete goes first so that the name is free when the file is stored under it. The 7
        // is the length of PCXDATA, and the same shortened name has to appear in all three
        // commands, or the place command would ask for a graphic that was not stored.
        const std::vector<std::string> expected = {"GK\"" + c.name + "\"\r\n", "GM\"" + c.name + "\"7\r\n", "PCXDATA",
                                                   "GG30,-4,\"" + c.name + "\"\r\n"};
        EXPECT_EQ(WriteList(), expected);
        ClosePort();
    }
}

TEST_F(PcxGraphics, PrintStopsAtTheFirstFailure) {
    // Every failure gives the same -2053, so the number of writes is what shows where the call
    // stopped. A missing file leaves 1 write because the delete has already gone out by the time
    // the file is looked for.
    const struct {
        const char* what;
        const tavlen_char16* path;
        std::function<void(fake::FakePlatform&)> setup;
        std::size_t writes;
    } cases[] = {
        {"empty path: the delete refuses the name", TX(""), nullptr, 0},
        {"null path", nullptr, nullptr, 0},
        {"missing file: no place command", TX("missing.pcx"), nullptr, 1},
        {"delete not sent", TX("logo.pcx"),
         [](fake::FakePlatform& f) {
             f.outcomes.push_back({Kind::kPartial, 1});
         },
         1},
        {"place not sent", TX("logo.pcx"),
         [](fake::FakePlatform& f) {
             // Delete, header and data succeed; the fourth write, the place command, is the one
             // cut short.
             for (int i = 0; i < 3; ++i) f.outcomes.push_back({Kind::kAll});
             f.outcomes.push_back({Kind::kPartial, 1});
         },
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        OpenCapture();
        AddFile(u"logo.pcx", "PCXDATA");
        if (c.setup) c.setup(fake());
        EXPECT_EQ(LBL_PrintPCX(1, 2, c.path), -2053);
        EXPECT_EQ(LBL_GetErrState(), -2053);
        EXPECT_EQ(fake().writes.size(), c.writes);
        EXPECT_FALSE(AnyFileOpen());
        ClosePort();
    }
}

}  // namespace
}  // namespace tavlen::test
