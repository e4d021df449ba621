// The memory bounds: an account per stream inside the process's budget,
// and a stream cut where it would pass either.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vprint/memory.h"
#include "vprint/model.h"

namespace tavlen::vprint {
namespace {

TEST(MemoryBounds, AccountsTakeWithinTheirOwnBoundAndTheProcesss) {
    MemoryBudget process(5u << 20);
    {
        MemoryAccount a(4u << 20, &process), b(4u << 20, &process);
        EXPECT_TRUE(a.Take(3u << 20));
        EXPECT_FALSE(a.Take(2u << 20));  // past its own 4 MiB
        EXPECT_TRUE(a.over());
        EXPECT_EQ(a.reason(), "the memory bound of 4 MiB for one connection");
        EXPECT_EQ(a.used(), 3u << 20);
        // What a holds counts in the process: b gets what is left of 5 MiB.
        EXPECT_TRUE(b.Take(1u << 20));
        EXPECT_FALSE(b.Take(2u << 20));
        EXPECT_EQ(b.reason(), "the memory bound of 5 MiB for the whole process");
        a.Give(3u << 20);
        EXPECT_LE(process.used(), 4u << 20);
    }
    EXPECT_EQ(process.used(), 0u);  // accounts give everything back
    EXPECT_LE(process.peak(), 5u << 20);
}

// A stream that would make one connection hold more than its bound is cut
// with a note; what it held goes back once its printer is gone.
TEST(MemoryBounds, AStreamPastTheBoundIsCutWithANote) {
    MemoryBudget process(64u << 20);
    MemoryAccount account(4u << 20, &process);
    std::vector<std::string> notes;
    std::size_t labels = 0;
    PrinterModel::Settings settings;
    settings.memory = &account;
    PrinterModel::Events events;
    events.note = [&](const Entry& e, const std::string& n) { notes.push_back(std::to_string(e.offset) + " " + n); };
    events.printed = [&](const Label&) { ++labels; };
    std::string lines;
    for (int i = 0; i < 200000; ++i) lines += "X1,2,3,4,5\r\n";
    {
        VirtualPrinter printer(std::make_shared<Store>(&process), settings, events);
        for (std::size_t i = 0; i < lines.size(); i += 4096) printer.Feed(std::string_view(lines).substr(i, 4096));
        printer.Feed("W1,1\r\n");  // after the cut: not read
        printer.Finish();
        EXPECT_TRUE(printer.cut());
        EXPECT_LT(printer.reader().consumed(), lines.size());
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NE(notes[0].find(" the stream is cut here: it would pass the memory bound of 4 MiB for one connection"),
                  std::string::npos)
            << notes[0];
        EXPECT_EQ(labels, 0u);
        EXPECT_LE(account.peak(), 4u << 20);
    }
    EXPECT_EQ(account.used(), 0u);
}

// A variable printed by many lines costs one copy of its value, not one
// for each line; a label of big elements is drawn within a small bound.
TEST(MemoryBounds, FilledInVariablesAreNotCopiedPerElement) {
    MemoryAccount account(8u << 20);
    PrinterModel::Settings settings;
    settings.memory = &account;
    std::size_t elements = 0;
    PrinterModel::Events events;
    events.printed = [&](const Label& l) { elements = l.elements.size(); };
    std::string stream =
        "FS\"f\"\r\nV00,1000000,N,\"v\"\r\nFE\r\nFR\"f\"\r\n?\r\n" + std::string(1000000, 'x') + "\r\n";
    for (int i = 0; i < 3000; ++i) stream += "T0,0,0,1,1,1,N,V00\r\n";
    stream += "W1,1\r\n";
    VirtualPrinter printer(std::make_shared<Store>(), settings, events);
    printer.Feed(stream);
    printer.Finish();
    EXPECT_FALSE(printer.cut()) << printer.cutReason();
    EXPECT_EQ(elements, 3000u);
    EXPECT_LT(account.peak(), 8u << 20);
}

}  // namespace
}  // namespace tavlen::vprint
