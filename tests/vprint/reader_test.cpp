// The stream reader: command forms with their fields, payload commands,
// malformed input and where reading resumes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vprint/reader.h"

namespace tavlen::vprint {
namespace {

struct Seen {
    Entry::Kind kind;
    std::string name;
    std::string fields;                 // the fields as sent, joined by |, quoted ones with a leading "
    std::vector<std::int64_t> numbers;  // each field's value as a number
    std::uint64_t offset, size;
    std::string bytes, payload, problem;
    bool payloadKept;
    std::uint64_t declared, received;
};

// Reads `stream`, handed over in pieces of `piece` bytes (0: at once), and
// checks that the entries cover it without gap or overlap.
std::vector<Seen> Read(const std::string& stream, std::size_t piece = 0, ReaderLimits limits = {}) {
    std::vector<Seen> seen;
    std::uint64_t next = 0;
    StreamReader reader(
        [&](const Entry& e) {
            EXPECT_EQ(e.offset, next) << "entry " << seen.size();
            next = e.offset + e.size;
            std::string fields;
            std::vector<std::int64_t> numbers;
            for (const Field& f : e.fields) {
                if (!fields.empty() || &f != e.fields.begin()) fields += '|';
                if (f.quoted) fields += '"';
                fields += f.text();
                numbers.push_back(FieldNumber(f.value));
            }
            seen.push_back(Seen{e.kind, std::string(e.name), fields, numbers, e.offset, e.size, std::string(e.bytes),
                                std::string(e.payload), e.problem, e.payloadKept, e.payloadDeclared,
                                e.payloadReceived});
        },
        limits);
    if (piece == 0) {
        reader.Feed(stream);
    } else {
        for (std::size_t i = 0; i < stream.size(); i += piece) reader.Feed(stream.substr(i, piece));
    }
    reader.Finish();
    EXPECT_EQ(next, stream.size());
    return seen;
}

// Every command form that the library writes, with the fields it carries.
// Fields are shown joined by |, a quoted one with a leading ".
TEST(StreamReader, ReadsEveryLineForm) {
    const struct {
        std::string line, name, fields;
    } cases[] = {
        {"T60,60,0,2,1,1,N,\"TAVLEN.DLL Ver: 3.0.0.4150728\"", "T", "60|60|0|2|1|1|N|\"TAVLEN.DLL Ver: 3.0.0.4150728"},
        {"T-5,7,3,A,24,1,R,bare text", "T", "-5|7|3|A|24|1|R|bare text"},
        {"T1,2,0,1,1,1,N,\"say \"hi\"\"", "T", "1|2|0|1|1|1|N|\"say \"hi\""},
        {"T1,2,0,1,1,1,N,\"\"", "T", "1|2|0|1|1|1|N|\""},
        {"T1,2,0,1,1,1,N,", "T", "1|2|0|1|1|1|N|"},
        {"N", "N", ""},
        {"H-1", "H", "-1"},
        {"S4", "S", "4"},
        {"Q400,24", "Q", "400|24"},
        {"Q400,B24+5", "Q", "400|B24|+5"},
        {"Q1,B240-9999", "Q", "1|B240|-9999"},
        {"q832", "q", "832"},
        {"R-10,20", "R", "-10|20"},
        {"W1,1", "W", "1|1"},
        {"WA65535,2", "WA", "65535|2"},
        {"X1,2,3,4,5", "X", "1|2|3|4|5"},
        {"LE1,2,3,4", "LE", "1|2|3|4"},
        {"LO1,2,3,4", "LO", "1|2|3|4"},
        {"LS1,2,3,4,5", "LS", "1|2|3|4|5"},
        {"LW1,2,3,4", "LW", "1|2|3|4"},
        {"B10,20,0,1,2,6,50,B,\"12345\"", "B", "10|20|0|1|2|6|50|B|\"12345"},
        {"B10,20,1,E30,2,6,50,N,98765", "B", "10|20|1|E30|2|6|50|N|98765"},
        {"b10,20,DX,0,0,o3,m9,\"data\"\"", "b", "10|20|DX|0|0|o3|m9|\"data"},
        {"b10,20,DX,0,0,o0,m1,\"\"\"", "b", "10|20|DX|0|0|o0|m1|\""},
        {"b1,2,QR,3,4,o1,r2,m3,g0,s8,\"url\"\"", "b", "1|2|QR|3|4|o1|r2|m3|g0|s8|\"url"},
        {"b1,2,M,2,0,maxi data\"", "b", "1|2|M|2|0|maxi data"},
        {"b1,2,P,3,4,s0,c1,x2,y4,r5,l6,t0,o3,\"pdf\"", "b", "1|2|P|3|4|s0|c1|x2|y4|r5|l6|t0|o3|\"pdf"},
        {"b1,2,HX,3,4,m6,o0,r30,g3,s3,\"hx\"\"", "b", "1|2|HX|3|4|m6|o0|r30|g3|s3|\"hx"},
        {"EI", "EI", ""},
        {"EK\"*\"", "EK", "\"*"},
        {"g-99", "g", "-99"},
        {"I8,A,001", "I", "8|A|001"},
        {"CF1,B,My Font,2", "CF", "1|B|My Font,2"},
        {"FI", "FI", ""},
        {"FK\"form\"", "FK", "\"form"},
        {"FS\"form\"", "FS", "\"form"},
        {"FE", "FE", ""},
        {"FR\"form\"", "FR", "\"form"},
        {"C0,4,L,+1,\"Count\"", "C", "0|4|L|+1|\"Count"},
        {"V12,20,N,\"Name\"", "V", "12|20|N|\"Name"},
        {"?", "?", ""},
        {"JB", "JB", ""},
        {"JF5", "JF", "5"},
        {"U", "U", ""},
        {"OD", "O", "D"},
        {"ZS", "ZS", ""},
        {"ZN", "ZN", ""},
        {"FM", "FM", ""},
        {"MD", "MD", ""},
        {"#UM>CP001", "#UM>CP", "001"},
        {"CT999", "CT", "999"},
        {"^@", "^@", ""},
        {"^ee", "^ee", ""},
        {"RF0,1,2,3,4,\"tag\"", "RF", "0|1|2|3|4|\"tag"},
        {"RZ1,2,\"pw\"", "RZ", "1|2|\"pw"},
        {"RR3", "RR", "3"},
        {"RR1,2,3,4", "RR", "1|2|3|4"},
        {"RS1,2,3,4,5", "RS", "1|2|3|4|5"},
        {"BI", "BI", ""},
        {"BK\"logo\"", "BK", "\"logo"},
        {"GC5,6,\"logo\"", "GC", "5|6|\"logo"},
        {"GI", "GI", ""},
        {"GK\"pcx\"", "GK", "\"pcx"},
        {"GG-1,2,\"pcx\"", "GG", "-1|2|\"pcx"},
        {"ZT", "Z", "T"},
        {std::string("Z\0", 2), "Z", std::string("\0", 1)},
        {"Z\n", "Z", "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto seen = Read(c.line + "\r\n");
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].kind, Entry::Kind::kCommand);
        EXPECT_EQ(seen[0].name, c.name);
        EXPECT_EQ(seen[0].fields, c.fields);
        EXPECT_EQ(seen[0].problem, "");
    }
}

// A letter that names a field is kept with it, and its value is the
// number after the letter.
TEST(StreamReader, NamedFieldsKeepTheirLetter) {
    const auto qr = Read("b1,2,QR,3,4,o1,r2,m3,g0,s8,\"url\"\"\r\n");
    ASSERT_EQ(qr.size(), 1u);
    EXPECT_EQ(qr[0].numbers, (std::vector<std::int64_t>{1, 2, 0, 3, 4, 1, 2, 3, 0, 8, 0}));
    const auto mark = Read("Q400,B24+5\r\n");
    ASSERT_EQ(mark.size(), 1u);
    EXPECT_EQ(mark[0].numbers, (std::vector<std::int64_t>{400, 24, 5}));
}

TEST(StreamReader, LinesThatAreNoCommandBecomeUnknownEntries) {
    const std::string cases[] = {"",
                                 "hello",
                                 "W1",
                                 "W1,1,1",
                                 "Xa,2,3,4,5",
                                 "T1,2,0,1,1,1",
                                 "b1,2,QR,3,4,o1,\"x\"\"",
                                 "FK\"open",
                                 "H12345678901",
                                 "b1,2,M,2,0,no quote"};
    for (const std::string& line : cases) {
        SCOPED_TRACE(line);
        const auto seen = Read(line + "\r\nN\r\n");
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].kind, Entry::Kind::kUnknown);
        EXPECT_EQ(seen[0].bytes, line + "\r\n");
        EXPECT_NE(seen[0].problem, "");
        // Reading resumes right after the bad line.
        EXPECT_EQ(seen[1].name, "N");
        EXPECT_EQ(seen[1].offset, line.size() + 2);
    }
}

TEST(StreamReader, PayloadCommandsCarryTheirDeclaredBytes) {
    const std::string bitmap("\x0A\r\n\"GW1,1\r\n\xFF\x00", 12);
    const std::string pcx = std::string("\x0A\x05", 2) + std::string(126, '\0') + "\r\nW1,1\r\n";
    const std::string stream = "GD\"Q1\"2,6," + bitmap + "GW100,50,3,4" + bitmap + "GM\"logo\"" +
                               std::to_string(pcx.size()) + "\r\n" + pcx + "W1,1\r\n";
    for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
        SCOPED_TRACE(piece);
        const auto seen = Read(stream, piece);
        ASSERT_EQ(seen.size(), 4u);
        EXPECT_EQ(seen[0].name, "GD");
        EXPECT_EQ(seen[0].fields, "\"Q1|2|6");
        EXPECT_EQ(seen[0].payload, bitmap);
        EXPECT_EQ(seen[0].bytes, "GD\"Q1\"2,6,");
        EXPECT_EQ(seen[1].name, "GW");
        EXPECT_EQ(seen[1].fields, "100|50|3|4");
        EXPECT_EQ(seen[1].payload, bitmap);
        EXPECT_EQ(seen[2].name, "GM");
        EXPECT_EQ(seen[2].fields, "\"logo|" + std::to_string(pcx.size()));
        EXPECT_EQ(seen[2].payload, pcx);
        EXPECT_EQ(seen[3].name, "W");
        for (const Seen& s : seen) EXPECT_EQ(s.problem, "");
    }
}

// GW's rows and its bitmap run together: a bitmap that starts with digit
// bytes is told apart by where the bitmap then ends.
TEST(StreamReader, BinaryGraphicWhoseBitmapStartsWithDigits) {
    const struct {
        std::string header;
        std::size_t rows, rowBytes;
        std::string bitmapStart;
    } cases[] = {
        {"GW0,0,1,8", 8, 1, "0"},       // 8 rows, bitmap "0......."
        {"GW0,0,2,12", 12, 2, "34"},    // 12 rows, bitmap starting "34"
        {"GW0,0,1,80", 80, 1, "\x01"},  // 80 rows, no digit in the bitmap
        {"GW0,0,1,0", 0, 1, "5"},       // no rows: the 5 is no bitmap at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        std::string bitmap = c.bitmapStart;
        bitmap.resize(c.rows * c.rowBytes, '\x7F');
        // With no rows the digit after the header is a stray byte.
        const std::string stray = c.rows == 0 ? c.bitmapStart : "";
        const auto seen = Read(c.header + bitmap + stray + "W1,1\r\n");
        ASSERT_GE(seen.size(), 2u);
        EXPECT_EQ(seen[0].name, "GW");
        EXPECT_EQ(seen[0].numbers[3], static_cast<std::int64_t>(c.rows));
        EXPECT_EQ(seen[0].payload, bitmap);
    }
}

TEST(StreamReader, PayloadCutShortAtTheEndIsReadAgainAsCommands) {
    // The bitmap declares 100 bytes, but only a few came, then commands.
    const std::string stream = "GD\"a\"10,10,\x01\x02\r\nW1,1\r\n";
    const auto seen = Read(stream);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].name, "GD");
    EXPECT_EQ(seen[0].size, std::string("GD\"a\"10,10,").size());
    EXPECT_EQ(seen[0].declared, 100u);
    EXPECT_EQ(seen[0].received, 10u);
    EXPECT_FALSE(seen[0].payloadKept);
    EXPECT_NE(seen[0].problem, "");
    EXPECT_EQ(seen[1].kind, Entry::Kind::kUnknown);
    EXPECT_EQ(seen[1].bytes, "\x01\x02\r\n");
    EXPECT_EQ(seen[2].name, "W");
}

TEST(StreamReader, PayloadsAboveTheLimitAreCountedThroughNotKept) {
    ReaderLimits limits;
    limits.maxKeptPayload = 16;
    const std::string bitmap(40, '\n');
    const std::string stream = "GW1,2,4,10" + bitmap + "N\r\nGD\"x\"5,10," + std::string(20, 'N');
    const auto seen = Read(stream, 3, limits);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].name, "GW");
    EXPECT_EQ(seen[0].size, 10u + 40u);
    EXPECT_FALSE(seen[0].payloadKept);
    EXPECT_EQ(seen[0].received, 40u);
    EXPECT_EQ(seen[0].bytes, "GW1,2,4,10");
    EXPECT_EQ(seen[0].problem, "");
    EXPECT_EQ(seen[1].name, "N");
    EXPECT_EQ(seen[2].name, "GD");
    EXPECT_EQ(seen[2].received, 20u);
    EXPECT_EQ(seen[2].declared, 50u);
    EXPECT_NE(seen[2].problem, "");
}

TEST(StreamReader, MissingLineEnds) {
    // A line end left out glues two commands into one unknown line; the
    // next complete line reads again. At the stream's end a last command
    // without its line end still counts, with a note.
    const auto seen = Read("NW1,1\r\nH5\r\nW1,1");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, Entry::Kind::kUnknown);
    EXPECT_EQ(seen[1].name, "H");
    EXPECT_EQ(seen[2].name, "W");
    EXPECT_NE(seen[2].problem, "");

    ReaderLimits limits;
    limits.maxLine = 64;
    const auto longLine = Read(std::string(150, 'x') + "\r\nN\r\n", 10, limits);
    ASSERT_EQ(longLine.size(), 4u);
    EXPECT_EQ(longLine[0].size, 64u);
    EXPECT_EQ(longLine[1].size, 64u);
    EXPECT_EQ(longLine[2].bytes, std::string(22, 'x') + "\r\n");
    EXPECT_EQ(longLine[3].name, "N");
}

// Random bytes: no crash, every byte in one entry, and the reader never
// holds more than its limits allow.
TEST(StreamReader, HundredMegabytesOfRandomBytesStayWithinTheBound) {
    ReaderLimits limits;
    std::mt19937_64 random(12345);
    std::uint64_t next = 0, entries = 0;
    StreamReader reader(
        [&](const Entry& e) {
            ASSERT_EQ(e.offset, next);
            next = e.offset + e.size;
            ++entries;
        },
        limits);
    std::string piece(1 << 16, '\0');
    constexpr std::uint64_t kTotal = 100ull << 20;
    for (std::uint64_t done = 0; done < kTotal; done += piece.size()) {
        for (std::size_t i = 0; i < piece.size(); i += 8) {
            const std::uint64_t r = random();
            std::memcpy(&piece[i], &r, 8);
        }
        // Now and then a payload header, so that long payloads are met too.
        if (done % (1 << 22) == 0) piece.replace(100, 12, "GW0,0,99,99,");
        reader.Feed(piece);
    }
    reader.Finish();
    EXPECT_EQ(next, kTotal);
    EXPECT_GT(entries, 0u);
    EXPECT_LE(reader.peakHeld(), limits.maxKeptPayload + limits.maxLine + (1u << 20));
}

}  // namespace
}  // namespace tavlen::vprint
