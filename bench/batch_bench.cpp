// tavlen batch: 10,000 rows of a shelf label (printer-font text, a barcode,
// a box) to the capture file and to a loopback printer, in form mode and in
// whole mode, beside the same labels composed with the C API in a loop on
// the same port. The counters give rows a second and bytes a label.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "batch/run.h"
#include "bench_support.h"
#include "loopback_sink.h"
#include "tavlen.h"

namespace {

using tavlen::bench::WorkDir;

constexpr int kRows = 10000;

const char* kTemplate = R"({"label": {"width": 812, "height": 406, "gap": 24},
  "elements": [{"text": "{name}", "x": 40, "y": 30, "font": "3", "scale": [2, 2]},
               {"barcode": "{sku}", "x": 40, "y": 120, "type": "1", "f5": 2, "f6": 4, "f7": 80, "flag": "B"},
               {"box": true, "x": 10, "y": 10, "f3": 4, "f4": 800, "f5": 396}]})";

struct Row {
    std::u16string name, sku;
};

std::vector<Row> Rows() {
    std::vector<Row> rows;
    for (int i = 0; i < kRows; ++i) {
        const std::string n = std::to_string(i);
        rows.push_back({u"Article " + std::u16string(n.begin(), n.end()), std::u16string(n.begin(), n.end()) + u"042"});
    }
    return rows;
}

// The template and the rows as JSON Lines in the working directory.
void WriteInputs() {
    std::ofstream("t.json") << kTemplate;
    std::ofstream data("d.jsonl");
    for (int i = 0; i < kRows; ++i) data << "{\"name\": \"Article " << i << "\", \"sku\": \"" << i << "042\"}\n";
}

// A loopback printer that takes connection after connection.
tavlen::bench::Sink& Printer() {
    static tavlen::bench::Sink sink(true);
    return sink;
}

std::string PortOf(bool network) { return network ? "tcp:127.0.0.1:" + std::to_string(Printer().port()) : "file"; }

void Open(bool network) {
    if (network) {
        if (LBL_ConnectEx(u"127.0.0.1", Printer().port(), 0) != 0) std::abort();
    } else if (OpenPort(0) != 0) {
        std::abort();
    }
}

void Close(bool network) {
    if (network) {
        LBL_CloseConnect();
    } else {
        ClosePort();
    }
}

// The batch: args 0 form / 1 whole, 0 capture file / 1 loopback.
void BM_Batch(benchmark::State& state) {
    WorkDir dir;
    WriteInputs();
    const bool whole = state.range(0) == 1, network = state.range(1) == 1;
    tavlen::batch::Options o;
    o.templatePath = "t.json";
    o.dataPath = "d.jsonl";
    o.port = PortOf(network);
    o.mode = whole ? "whole" : "form";
    o.quiet = true;
    o.unsureBytes = tavlen::batch::kDefaultUnsureBytes;
    for (auto _ : state) {
        if (tavlen::batch::RunBatch(o) != 0) state.SkipWithError("the batch failed");
    }
    state.counters["rows/s"] = benchmark::Counter(kRows, benchmark::Counter::kIsIterationInvariantRate);
    if (!network) {
        std::ifstream capture("PBuffi.txt", std::ios::binary | std::ios::ate);
        state.counters["bytes/label"] = static_cast<double>(capture.tellg()) / kRows;
    }
}

// The same labels with the C API in a loop (the form stored first in form
// mode), on the same port.
void BM_CApiLoop(benchmark::State& state) {
    WorkDir dir;
    const std::vector<Row> rows = Rows();
    const bool whole = state.range(0) == 1, network = state.range(1) == 1;
    for (auto _ : state) {
        Open(network);
        if (!whole) {
            LBL_ClearBuffer();
            LBL_SetLabelHeight(406, 24, 0, 0);
            LBL_SetLabelWidth(812);
            LBL_FormDel(u"TAVLENBATCH");
            LBL_FormDownload(u"TAVLENBATCH");
            LBL_DefineVariable(0, 95, u'N', u"$.elements[0]");
            LBL_DefineVariable(1, 95, u'N', u"$.elements[1]");
            LBL_DrawTextEx(40, 30, 0, 3, 2, 2, u'N', u"V00", 1);
            LBL_DrawBarcodeEx(40, 120, 0, u"1", 2, 4, 80, u'B', u"V01", 1);
            LBL_DrawRectangle(10, 10, 4, 800, 396);
            LBL_FormEnd();
        }
        for (const Row& r : rows) {
            LBL_ClearBuffer();
            if (whole) {
                LBL_SetLabelHeight(406, 24, 0, 0);
                LBL_SetLabelWidth(812);
                LBL_DrawText(40, 30, 0, 3, 2, 2, u'N', r.name.c_str());
                LBL_DrawBarcode(40, 120, 0, u"1", 2, 4, 80, u'B', r.sku.c_str());
                LBL_DrawRectangle(10, 10, 4, 800, 396);
            } else {
                LBL_ExecForm(u"TAVLENBATCH");
                LBL_Download();
                LBL_DownloadInitVar(r.name.c_str());
                LBL_DownloadInitVar(r.sku.c_str());
            }
            if (LBL_PrintLabel(1, 1) != 0) state.SkipWithError("a call failed");
        }
        Close(network);
    }
    state.counters["rows/s"] = benchmark::Counter(kRows, benchmark::Counter::kIsIterationInvariantRate);
    if (!network) {
        std::ifstream capture("PBuffi.txt", std::ios::binary | std::ios::ate);
        state.counters["bytes/label"] = static_cast<double>(capture.tellg()) / kRows;
    }
}

void Args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"whole", "network"});
    for (int network : {0, 1}) {
        for (int whole : {0, 1}) b->Args({whole, network});
    }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Batch)->Apply(Args);
BENCHMARK(BM_CApiLoop)->Apply(Args);

}  // namespace

BENCHMARK_MAIN();
