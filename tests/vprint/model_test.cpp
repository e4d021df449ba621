// The printer model: label set-up, forms with variables and counters,
// stored and placed graphics, printing, answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "graphics/pcx.h"
#include "vprint/model.h"

namespace tavlen::vprint {
namespace {

// What a run printed. A label's views point into the model and last only
// while it is handed out, so each label is copied with its elements' text
// and fields moved onto strings of the run's own.
struct Printout {
    std::vector<Label> labels;
    std::vector<std::string> answers, notes;
    std::deque<std::string> strings;
    std::deque<std::vector<Field>> fieldLists;

    std::string_view Own(std::string_view v) { return strings.emplace_back(v); }
    void Keep(const Label& l) {
        Label& copy = labels.emplace_back(l);
        for (Element& e : copy.elements) {
            e.command = Own(e.command);
            e.text = Own(e.text);
            std::vector<Field>& fields = fieldLists.emplace_back();
            for (Field f : e.fields) {
                f.value = Own(f.text()).substr(f.letters);
                fields.push_back(f);
            }
            e.fields = fields;
        }
    }
};

Printout Print(const std::string& stream, std::shared_ptr<Store> store = std::make_shared<Store>(),
               PrinterModel::Settings settings = {}) {
    Printout run;
    PrinterModel::Events events;
    events.printed = [&](const Label& l) { run.Keep(l); };
    events.answer = [&](std::string_view a, const Entry&) { run.answers.emplace_back(a); };
    events.note = [&](const Entry&, const std::string& n) { run.notes.push_back(n); };
    VirtualPrinter printer(store, settings, events);
    printer.Feed(stream);
    printer.Finish();
    return run;
}

std::vector<std::string> Texts(const Label& l) {
    std::vector<std::string> t;
    for (const Element& e : l.elements) t.push_back(std::string(e.command) + ":" + std::string(e.text));
    return t;
}

TEST(PrinterModel, FormRecalledWithVariablesThenDeleted) {
    const auto store = std::make_shared<Store>();
    const std::string form =
        "FK\"price\"\r\nFS\"price\"\r\nV00,10,N,\"Item\"\r\nV01,5,N,\"Price\"\r\nq400\r\nQ200,24\r\n"
        "T10,10,0,3,1,1,N,V00\r\nT10,40,0,3,1,1,N,V01\r\nT10,70,0,3,1,1,N,\"fixed\"\r\nFE\r\n";
    const Printout stored = Print(form, store);
    EXPECT_TRUE(stored.labels.empty());
    EXPECT_TRUE(stored.notes.empty());  // deleting a form not stored yet is no fault
    EXPECT_EQ(store->FormNames(), std::vector<std::string>{"price"});

    const Printout run = Print(
        "N\r\nFR\"price\"\r\n?\r\nTea\r\n2.50\r\nW1,1\r\n"
        "N\r\nFR\"price\"\r\n?\r\nW1,1\r\nN\r\nCoffee\r\n3.10\r\nW1,2\r\n"
        "FI\r\nFK\"price\"\r\nN\r\nFR\"price\"\r\nW1,1\r\n",
        store);
    ASSERT_EQ(run.labels.size(), 3u);
    EXPECT_EQ(Texts(run.labels[0]), (std::vector<std::string>{"T:Tea", "T:2.50", "T:fixed"}));
    EXPECT_EQ(run.labels[0].form, "price");
    EXPECT_EQ(run.labels[0].width, 400);
    EXPECT_EQ(run.labels[0].height, 200);
    EXPECT_EQ(run.labels[0].picture.width(), 400u);
    // The second recall's "?" takes the next two lines as data, whatever
    // they look like: "W1,1" and "N".
    EXPECT_EQ(Texts(run.labels[1]), (std::vector<std::string>{"T:W1,1", "T:N", "T:fixed"}));
    EXPECT_EQ(run.labels[1].copies, 2u);
    EXPECT_EQ(Texts(run.labels[2]), std::vector<std::string>{});
    EXPECT_EQ(run.labels[2].form, "");
    // The two lines after the data are no commands: one run, one note.
    EXPECT_EQ(run.notes, (std::vector<std::string>{"not a command (14 bytes in 2 pieces)", "forms: \"price\"",
                                                   "unknown form \"price\""}));
    ASSERT_EQ(run.labels[2].notes.size(), 2u);
    EXPECT_NE(run.labels[2].notes[1].find("unknown form \"price\""), std::string::npos);
    EXPECT_TRUE(store->FormNames().empty());
}

// Bytes that are no command are noted once for each run of them, with the
// run's offset and length, before the command that ends the run, and at
// the stream's end.
TEST(PrinterModel, EachRunOfUnknownBytesIsOneNote) {
    std::vector<std::string> seen;
    PrinterModel::Events events;
    events.note = [&](const Entry& e, const std::string& n) { seen.push_back(std::to_string(e.offset) + " " + n); };
    VirtualPrinter printer(std::make_shared<Store>(), {}, events, [&](const Entry& e) {
        if (e.kind == Entry::Kind::kCommand) seen.push_back(std::to_string(e.offset) + " " + std::string(e.name));
    });
    std::string junk;
    for (int i = 0; i < 1000; ++i) junk += "\x81\x82 junk " + std::to_string(i) + "\r\n";
    printer.Feed("N\r\n" + junk + "FI\r\nbad\r\nworse");
    printer.Finish();
    const std::string fi = std::to_string(3 + junk.size());
    EXPECT_EQ(seen,
              (std::vector<std::string>{
                  "0 N", "3 not a command (" + std::to_string(junk.size()) + " bytes in 1000 pieces)", fi + " FI",
                  fi + " forms: none", std::to_string(3 + junk.size() + 4) + " not a command (10 bytes in 2 pieces)"}));
}

TEST(PrinterModel, CountersStepFromLabelToLabel) {
    const Printout run = Print(
        "FS\"c\"\r\nC0,4,R,+5,\"Serial\"\r\nC1,2,R,-1,\"Down\"\r\n"
        "T0,0,0,1,1,1,N,C0\r\nT0,20,0,1,1,1,N,C1\r\nFE\r\nFR\"c\"\r\n?\r\n0095\r\n3\r\nW3,1\r\n");
    ASSERT_EQ(run.labels.size(), 3u);
    EXPECT_EQ(Texts(run.labels[0]), (std::vector<std::string>{"T:0095", "T:3"}));
    EXPECT_EQ(Texts(run.labels[1]), (std::vector<std::string>{"T:0100", "T:2"}));
    EXPECT_EQ(Texts(run.labels[2]), (std::vector<std::string>{"T:0105", "T:1"}));
    EXPECT_EQ(run.labels[2].number, 3u);
}

// A PCX file (0 bits dark) made with the library's writer: w x h dots with
// only the dot (dx, dy) dark.
std::string OneDotPcx(std::uint32_t w, std::uint32_t h, std::uint32_t dx, std::uint32_t dy) {
    pcx::HeaderFields f{};
    f.version = pcx::kVersionConvertedBmp;
    f.width = w;
    f.height = h;
    f.bytesPerLine = static_cast<std::uint16_t>((w + 31) / 32 * 4);
    std::uint8_t header[pcx::kHeaderSize];
    pcx::WriteHeader(header, f);
    std::string file(reinterpret_cast<const char*>(header), sizeof header);
    std::vector<std::uint8_t> line(f.bytesPerLine), out(2u * f.bytesPerLine);
    for (std::uint32_t y = 0; y < h; ++y) {
        std::fill(line.begin(), line.end(), 0xFF);
        if (y == dy) line[dx / 8] &= static_cast<std::uint8_t>(~(0x80u >> (dx % 8)));
        const auto n = pcx::EncodeRow(out.data(), line.data(), f.bytesPerLine, pcx::kEscapeFromConvertedBmp);
        file.append(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
    }
    return file;
}

// Every dark dot of a picture.
std::vector<std::pair<std::uint32_t, std::uint32_t>> Dots(const Bitmap& b) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> d;
    for (std::uint32_t y = 0; y < b.height(); ++y) {
        for (std::uint32_t x = 0; x < b.width(); ++x) {
            if (b.Dot(x, y)) d.emplace_back(x, y);
        }
    }
    return d;
}

TEST(PrinterModel, HostGraphicsLandDotForDotWhereTheyArePlaced) {
    const std::string pcx = OneDotPcx(20, 10, 13, 4);
    // A binary graphic of 2 x 3 bytes with one dot in its last row, bit 6
    // of the second byte: dot (9, 2).
    const std::string gd = std::string("GD\"b\"2,3,") + std::string(5, '\0') + "\x40";
    // A bitmap drawn at once, 1 x 2 bytes, its first dot set: (0, 0).
    const std::string gw = std::string("GW30,40,1,2") + "\x80" + std::string(1, '\0');
    const Printout run = Print("q100\r\nQ60,0\r\nR5,6\r\nGM\"p\"" + std::to_string(pcx.size()) + "\r\n" + pcx + gd +
                               "N\r\nGG10,20,\"p\"\r\nGC50,1,\"b\"\r\n" + gw + "W1,1\r\n");
    ASSERT_EQ(run.labels.size(), 1u);
    const Label& l = run.labels[0];
    for (const Element& e : l.elements) EXPECT_TRUE(e.exact) << e.command;
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
        {5 + 50 + 9, 6 + 1 + 2}, {5 + 10 + 13, 6 + 20 + 4}, {5 + 30, 6 + 40}};
    auto dots = Dots(l.picture);
    std::sort(dots.begin(), dots.end(),
              [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
    EXPECT_EQ(dots, expected);
    EXPECT_EQ(l.elements[0].width, 20);
    EXPECT_EQ(l.elements[0].height, 10);
    EXPECT_EQ(l.elements[1].width, 16);
}

TEST(PrinterModel, MissingAndDeletedGraphicsAreReported) {
    const std::string gd = std::string("GD\"b\"1,1,") + "\xFF";
    const Printout run = Print(gd + "BK\"b\"\r\nBK\"b\"\r\nGC1,1,\"b\"\r\nGG1,1,\"none\"\r\nBI\r\nW1,1\r\n");
    ASSERT_EQ(run.labels.size(), 1u);
    EXPECT_TRUE(Dots(run.labels[0].picture).empty());
    EXPECT_EQ(run.labels[0].elements[0].note, "no binary graphic \"b\"");
    EXPECT_EQ(run.labels[0].elements[1].note, "no PCX graphic \"none\"");
    EXPECT_EQ(run.notes, std::vector<std::string>{"binary graphics: none"});
}

TEST(PrinterModel, PrinterDrawnElementsAreBoxes) {
    const Printout run = Print(
        "N\r\nq300\r\nT10,20,0,3,2,1,N,\"AB\"\r\nX5,6,2,105,56\r\nLO1,2,30,4\r\n"
        "T100,100,1,1,1,1,N,\"ABC\"\r\nB0,0,0,1,2,6,50,N,\"12\"\r\nW1,1\r\n");
    ASSERT_EQ(run.labels.size(), 1u);
    const Label& l = run.labels[0];
    ASSERT_EQ(l.elements.size(), 5u);
    for (const Element& e : l.elements) EXPECT_FALSE(e.exact);
    // Font 3 cells are 12 x 20 dots; twice as wide.
    EXPECT_EQ(
        std::vector<std::int64_t>({l.elements[0].left, l.elements[0].top, l.elements[0].width, l.elements[0].height}),
        std::vector<std::int64_t>({10, 20, 48, 20}));
    EXPECT_EQ(
        std::vector<std::int64_t>({l.elements[1].left, l.elements[1].top, l.elements[1].width, l.elements[1].height}),
        std::vector<std::int64_t>({5, 6, 100, 50}));
    EXPECT_EQ(std::vector<std::int64_t>({l.elements[2].width, l.elements[2].height}),
              std::vector<std::int64_t>({30, 4}));
    // A quarter turn clockwise about (100, 100): font 1 is 8 x 12 dots.
    EXPECT_EQ(
        std::vector<std::int64_t>({l.elements[3].left, l.elements[3].top, l.elements[3].width, l.elements[3].height}),
        std::vector<std::int64_t>({88, 100, 12, 24}));
    // The outline of the X box is drawn.
    EXPECT_TRUE(l.picture.Dot(5, 6));
    EXPECT_TRUE(l.picture.Dot(104, 55));
    EXPECT_FALSE(l.picture.Dot(50, 30));
    EXPECT_EQ(l.picture.width(), 300u);
}

TEST(PrinterModel, AnswersStatusAndTagReads) {
    PrinterModel::Settings settings;
    settings.status = "07";
    settings.tag = "E2003412";
    const Printout run = Print("^ee\r\nRR1,2,3,4\r\nRR5\r\n^ee\r\n", std::make_shared<Store>(), settings);
    EXPECT_EQ(run.answers, (std::vector<std::string>{"07\r\n", std::string("E2003412\0", 9), "07\r\n"}));
}

// W<n>,<copies>: labels that no counter tells apart are one picture with
// a count; copies are counted, never drawn again.
TEST(PrinterModel, PrintCountsAndClear) {
    const Printout run = Print("T1,1,0,1,1,1,N,\"a\"\r\nW2,3\r\nN\r\nWA1,4\r\nq16384\r\nQ16384,0\r\nW1000,1\r\n");
    ASSERT_EQ(run.labels.size(), 3u);
    EXPECT_EQ(run.labels[0].count, 2u);
    EXPECT_EQ(run.labels[0].copies, 3u);
    EXPECT_EQ(run.labels[0].elements.size(), 1u);
    EXPECT_EQ(run.labels[1].number, 2u);
    EXPECT_EQ(run.labels[1].command, "WA");
    EXPECT_EQ(run.labels[1].copies, 4u);
    EXPECT_EQ(run.labels[1].count, 1u);
    EXPECT_TRUE(run.labels[1].elements.empty());
    // A thousand of the largest labels: one picture.
    EXPECT_EQ(run.labels[2].count, 1000u);
    EXPECT_EQ(run.labels[2].picture.width(), 16384u);
}

// Counters step once per label printed, shown on it or not; a label that
// shows one is drawn for each value.
TEST(PrinterModel, CountersStepForLabelsThatDoNotShowThem) {
    const Printout run = Print(
        "FS\"f\"\r\nC0,3,R,+2,\"n\"\r\nFE\r\nFR\"f\"\r\n?\r\n010\r\n"
        "T0,0,0,1,1,1,N,\"plain\"\r\nW5,1\r\nN\r\nT0,0,0,1,1,1,N,C0\r\nW2,1\r\n");
    ASSERT_EQ(run.labels.size(), 3u);
    EXPECT_EQ(run.labels[0].count, 5u);
    EXPECT_EQ(Texts(run.labels[1]), std::vector<std::string>{"T:020"});
    EXPECT_EQ(Texts(run.labels[2]), std::vector<std::string>{"T:022"});
    EXPECT_EQ(run.labels[2].count, 1u);
}

// What a stream can make the model hold is bounded: the image buffer and
// a form being stored stop taking elements at their limit, and variables
// and counters outside the library's ranges are refused.
TEST(PrinterModel, HoldsNoMoreThanItsLimits) {
    PrinterModel::Settings settings;
    settings.bufferBytes = 1000;
    std::string stream;
    for (int i = 0; i < 50; ++i) stream += "T1,1,0,1,1,1,N,\"" + std::string(40, 'a') + "\"\r\n";
    stream += "FS\"big\"\r\n";
    for (int i = 0; i < 50; ++i) stream += "X1,2,3,4,5\r\n";
    stream += "FE\r\nV100,1,N,\"p\"\r\nC10,1,N,+1,\"p\"\r\nW1,1\r\n";
    const auto store = std::make_shared<Store>();
    const Printout run = Print(stream, store, settings);
    ASSERT_EQ(run.labels.size(), 1u);
    // Each text element counts its fields and their bytes: far fewer than
    // 50 fit in 1000 bytes.
    EXPECT_LT(run.labels[0].elements.size(), 10u);
    EXPECT_GT(run.labels[0].elements.size(), 0u);
    EXPECT_TRUE(store->FormNames().empty());
    const std::vector<std::string> expectedTail = {"form \"big\" not stored: larger than the printer memory",
                                                   "variable 100 out of range", "counter 10 out of range"};
    ASSERT_GE(run.notes.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(run.notes.end() - 3, run.notes.end()), expectedTail);
    // The full buffer is noted once, not for every element left out.
    EXPECT_EQ(run.notes.front(), "image buffer full: T left out, and what follows it");
    EXPECT_EQ(std::count_if(run.notes.begin(), run.notes.end(),
                            [](const std::string& n) { return n.starts_with("image buffer full"); }),
              1);
}

// A hundred megabytes of random bytes with commands among them, through
// the reader and the model together.
TEST(PrinterModel, HundredMegabytesOfRandomBytesThroughTheWholePrinter) {
    std::mt19937_64 random(987);
    PrinterModel::Settings settings;
    settings.maxSide = 1024;
    std::uint64_t labels = 0;
    PrinterModel::Events events;
    events.printed = [&](const Label&) { ++labels; };
    VirtualPrinter printer(std::make_shared<Store>(), settings, events);
    const std::string commands[] = {"\r\nFS\"f\"\r\n",     "\r\nV01,5,N,\"x\"\r\n",
                                    "\r\nGW1,1,2,3abcdef", "\r\nT1,1,0,1,1,1,N,V01\r\n",
                                    "\r\nW1,1\r\n",        "\r\nFE\r\nFR\"f\"\r\n?\r\n"};
    std::string piece(1 << 16, '\0');
    constexpr std::uint64_t kTotal = 100ull << 20;
    for (std::uint64_t done = 0; done < kTotal; done += piece.size()) {
        for (std::size_t i = 0; i < piece.size(); i += 8) {
            const std::uint64_t r = random();
            std::memcpy(&piece[i], &r, 8);
        }
        const std::string& c = commands[(done >> 16) % 6];
        piece.replace(1000, c.size(), c);
        printer.Feed(piece);
    }
    printer.Finish();
    EXPECT_EQ(printer.reader().consumed(), kTotal);
    EXPECT_GT(labels, 0u);
}

}  // namespace
}  // namespace tavlen::vprint
