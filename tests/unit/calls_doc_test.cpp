// The call reference (docs/calls.md) against the compiled table of codes:
// every code its tables give a call is one the table holds for that call, and
// every code the table holds for a documented call is in its reference.
// tools/calls_doc.py makes the file from the header and its own reading of
// src/base/codes.h; this test reads what it made against the table the
// library is built with, so a misreading on either side shows.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "base/codes.h"

namespace tavlen::test {
namespace {

#if defined(TAVLEN_SOURCE_DIR) && !defined(_WIN32)

// The codes in one table cell: "-2015", and every code of "-1012 to -1025".
void CodesIn(const std::string& cell, std::set<std::int32_t>& out) {
    static const std::regex range(R"((-\d{4}) to (-\d{4}))");
    for (std::sregex_iterator it(cell.begin(), cell.end(), range), end; it != end; ++it) {
        const int from = std::stoi((*it)[1]);
        const int to = std::stoi((*it)[2]);
        for (int c = std::max(from, to); c >= std::min(from, to); --c) out.insert(c);
    }
    static const std::regex code(R"((^|[^\d-])(-\d{4})(?!\d))");
    for (std::sregex_iterator it(cell.begin(), cell.end(), code), end; it != end; ++it) {
        out.insert(std::stoi((*it)[2]));
    }
}

// Call name -> the codes the reference's tables give it. A row names its call
// in its first cell; a table without a call column belongs to the call whose
// paragraph comes before it; a table whose header names a call per column
// ("| Code | `LBL_A` | `LBL_B` |") gives the codes of its first cell to each
// call whose cell in that row is not empty, with the codes in that cell.
std::map<std::string, std::set<std::int32_t>> DocumentedCodes(std::istream& in) {
    // A paragraph or heading that starts with a call: "`LBL_A(x)` ..." or "### `LBL_A(x)`".
    static const std::regex callAtStart(R"(^(?:#+\s*)?`(\w+)\()");
    std::map<std::string, std::set<std::int32_t>> out;
    static const std::regex callColumn(R"(^\s*`(\w+)`\s*$)");
    static const std::regex blank(R"(^\s*$)");
    std::string current;
    std::vector<std::string> columnCalls;  // per column of a table with a call per column
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, callAtStart)) current = m[1];
        if (line.empty() || line[0] != '|') {
            columnCalls.clear();
            continue;
        }
        std::vector<std::string> cells;
        std::stringstream row(line.substr(1));
        for (std::string cell; std::getline(row, cell, '|');) cells.push_back(cell);
        if (cells.empty()) continue;
        std::vector<std::string> columnNames(cells.size());
        bool header = cells.size() > 1;
        for (std::size_t i = 1; i < cells.size(); ++i) {
            std::smatch c;
            if (std::regex_match(cells[i], c, callColumn)) {
                columnNames[i] = c[1];
            } else {
                header = false;
            }
        }
        if (header) {
            columnCalls = columnNames;
            continue;
        }
        if (!columnCalls.empty()) {
            std::set<std::int32_t> rowCodes;
            CodesIn(cells[0], rowCodes);
            for (std::size_t i = 1; i < cells.size() && i < columnCalls.size(); ++i) {
                if (columnCalls[i].empty() || std::regex_match(cells[i], blank)) continue;
                std::set<std::int32_t> codes = rowCodes;
                CodesIn(cells[i], codes);
                out[columnCalls[i]].insert(codes.begin(), codes.end());
            }
            continue;
        }
        std::string call = current;
        std::size_t first = 0;
        std::smatch named;
        const std::string head = std::regex_replace(cells[0], std::regex(R"(^\s+)"), "");
        if (std::regex_search(head, named, callAtStart)) {
            call = named[1];
            first = 1;
        }
        std::set<std::int32_t> codes;
        for (std::size_t i = first; i < cells.size(); ++i) CodesIn(cells[i], codes);
        if (codes.empty()) continue;
        out[call].insert(codes.begin(), codes.end());
    }
    return out;
}

TEST(CallReference, CodeColumnsMatchTheTableOfCodes) {
    std::ifstream file(std::string(TAVLEN_SOURCE_DIR) + "/docs/calls.md");
    ASSERT_TRUE(file) << "docs/calls.md not found";
    const auto documented = DocumentedCodes(file);
    ASSERT_GT(documented.size(), 60u) << "the reference's tables were not read";

    for (const auto& [call, list] : documented) {
        for (const std::int32_t code : list) {
            EXPECT_NE(codes::Find(call.c_str(), code), nullptr)
                << "docs/calls.md gives " << call << " the code " << code << ", which the table lacks";
        }
    }
    for (const codes::Meaning& m : codes::AllMeanings()) {
        const std::string call = m.call;
        if (call.find(' ') != std::string::npos || call == "transmit") continue;  // internal steps
        const auto it = documented.find(call);
        ASSERT_NE(it, documented.end()) << call << " has codes but no row in docs/calls.md";
        EXPECT_EQ(it->second.count(m.code), 1u)
            << "docs/calls.md lacks " << call << "'s code " << m.code << " (" << m.text << ")";
    }
}

TEST(CallReference, ReaderFindsCodesAndRanges) {
    std::stringstream doc(
        "### `LBL_H(x)`\n| Code | Meaning |\n|---|---|\n| -4100 | none |\n\n"
        "`LBL_A(x)` makes a thing.\n"
        "| Not open | Failures |\n|---|---|\n| -3001 | -2001 to -2003; -2010 |\n"
        "| Call | Result |\n| `LBL_B(y)` | 0; -1012 to -1013, 55 and -99..99 |\n\n"
        "| Code | `LBL_C` | `LBL_D` |\n|---|---|---|\n| -4001 | refused | the same |\n| -4002 | | only D |\n"
        "| sent | -2001 | -2002 |\n");
    const auto documented = DocumentedCodes(doc);
    EXPECT_EQ(documented.at("LBL_H"), (std::set<std::int32_t>{-4100}));
    EXPECT_EQ(documented.at("LBL_A"), (std::set<std::int32_t>{-3001, -2001, -2002, -2003, -2010}));
    EXPECT_EQ(documented.at("LBL_B"), (std::set<std::int32_t>{-1012, -1013}));
    EXPECT_EQ(documented.at("LBL_C"), (std::set<std::int32_t>{-4001, -2001}));
    EXPECT_EQ(documented.at("LBL_D"), (std::set<std::int32_t>{-4001, -4002, -2002}));
}

#endif

}  // namespace
}  // namespace tavlen::test
