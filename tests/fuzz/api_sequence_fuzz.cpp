// Fuzz target for sequences of exported calls: the input picks the calls,
// their arguments (null, ill-formed and hostile texts, huge and negative
// numbers, missing, damaged, shrinking and failing files) and the faults of
// the fake platform before each call (short, failed and event-less writes,
// socket resets and stalls, allocations and file creation that fail). After
// every call an oracle checks what the call delivered:
//  - a call that returns 0 delivered every byte it handed over, whole, to
//    exactly one destination (one port handle or the socket);
//  - a call refused for its arguments, or for want of a connection, delivered
//    nothing;
//  - nothing leaks: no file or font stays open, no buffer but the command
//    buffer of an open connection stays allocated, and an open connection
//    always has its command buffer.
// At the end everything is closed and nothing may remain.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/codes.h"
#include "fake/fake_platform.h"
#include "fake/fake_truetype.h"
#include "tavlen.h"
#include "transport/connection.h"
#include "transport/limits.h"

namespace {

using tavlen::State;
namespace fake = tavlen::fake;
namespace codes = tavlen::codes;
using Text16 = std::basic_string<tavlen_char16>;

// Stops at the first broken rule, naming its line.
#define Check(ok) CheckAt((ok), __LINE__)
void CheckAt(bool ok, int line) {
    if (ok) return;
    std::fprintf(stderr, "api_sequence_fuzz: the rule at line %d is broken\n", line);
    __builtin_trap();
}

// TAVLEN_FUZZ_TRACE set: every call and its result go to standard error,
// to read a failing input by.
const bool kTrace = std::getenv("TAVLEN_FUZZ_TRACE") != nullptr;

Text16 T(const char16_t* s) { return Text16(reinterpret_cast<const tavlen_char16*>(s)); }

// A text argument: null (returned as false) or one of the hostile forms.
bool PickText(FuzzedDataProvider& in, Text16& out) {
    switch (in.ConsumeIntegralInRange(0, 11)) {
        case 0: return false;
        case 1: out = T(u""); break;
        case 2: out = T(u"OK"); break;
        case 3: out = T(u"ABCDEFGHIJKLMNOP"); break;   // 16: the longest name
        case 4: out = T(u"ABCDEFGHIJKLMNOPQ"); break;  // 17
        case 5: out = T(u"A\"\r\nW1,999"); break;      // an injection
        case 6: out = T(u"line\nbreak"); break;
        case 7: out = Text16(1, static_cast<tavlen_char16>(0xD800)) + T(u"x"); break;  // unpaired surrogate
        case 8: out = Text16(static_cast<std::size_t>(in.ConsumeIntegralInRange(90, 3000)), 'W'); break;
        case 9: out = T(u"\u00e9t\u00e9 \u0436 \u3042"); break;
        default: {
            const std::string raw = in.ConsumeRandomLengthString(40);
            out.clear();
            for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
                const auto u = static_cast<tavlen_char16>(static_cast<std::uint8_t>(raw[i]) |
                                                          static_cast<std::uint8_t>(raw[i + 1]) << 8);
                if (u != 0) out.push_back(u);
            }
        }
    }
    return true;
}

std::int32_t PickNumber(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 4)) {
        case 0: return in.ConsumeIntegralInRange(-5, 20);
        case 1: return in.ConsumeIntegralInRange(0, 2000);
        case 2: return INT32_MIN;
        case 3: return INT32_MAX;
        default: return in.ConsumeIntegral<std::int32_t>();
    }
}

// The files the calls may name: good, damaged, shrinking and failing ones,
// and names of nothing.
const char16_t* const kPaths[] = {u"good.pcx",  u"big.pcx",  u"shrinks.pcx", u"fails.pcx", u"good.bmp",
                                  u"short.bmp", u"huge.bmp", u"missing.bmp", u"dir/",      u"a\nb.pcx"};

std::string OneBitBmp(std::int32_t width, std::int32_t height, std::size_t keepPixels) {
    const std::uint32_t stride = (static_cast<std::uint32_t>(width) + 31) / 32 * 4;
    std::string f(62, '\0');
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = static_cast<char>(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(10, 62);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    f[26] = 1;
    f[28] = 1;
    put32(46, 2);
    f[58] = f[59] = f[60] = static_cast<char>(0xFF);
    const std::size_t pixels = static_cast<std::size_t>(stride) * static_cast<std::uint32_t>(height);
    f += std::string(keepPixels < pixels ? keepPixels : pixels, '\x5A');
    return f;
}

void MakeFiles() {
    fake::FakePlatform& f = fake::Fake();
    f.files[u"good.pcx"].content = std::string(300, '\x11');
    f.files[u"big.pcx"].virtualSize = 2500000;
    // Both last past the first piece of the command buffer (1,024,000 bytes);
    // FileFaults gives them their faults.
    static const std::string kLong(1100000, '\x22');
    f.files[u"shrinks.pcx"].content = kLong;
    f.files[u"fails.pcx"].content = kLong;
    f.files[u"good.bmp"].content = OneBitBmp(40, 20, 1000);
    f.files[u"short.bmp"].content = OneBitBmp(40, 20, 30);
    f.files[u"huge.bmp"].content = OneBitBmp(65536, 65536, 138);
    f.files[u"a\nb.pcx"].content = "abc";
}

// The faults of the file a call names: "shrinks.pcx" is cut to 1,050,000
// bytes after the call's first read, "fails.pcx" cannot be read from byte
// 1,030,000 on.
void FileFaults(const char16_t* path) {
    fake::FakePlatform& f = fake::Fake();
    const std::u16string name(path);
    if (name == u"shrinks.pcx") {
        f.faults.AfterNth(fake::Op::kReadFile, f.faults.Calls(fake::Op::kReadFile) + 1,
                          [&f] { f.files[u"shrinks.pcx"].Resize(1050000); });
    } else if (name == u"fails.pcx") {
        f.faults.FailFromByte(fake::Op::kReadFile, 1030000);
    }
}

// Faults for the next call.
void InjectFaults(FuzzedDataProvider& in) {
    fake::FakePlatform& f = fake::Fake();
    const int n = in.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < n; ++i) {
        switch (in.ConsumeIntegralInRange(0, 8)) {
            case 0: f.outcomes.push_back({fake::WriteOutcome::Kind::kAll, 0}); break;
            case 1:
                f.outcomes.push_back(
                    {fake::WriteOutcome::Kind::kPartial, in.ConsumeIntegralInRange<std::uint64_t>(0, 5000)});
                break;
            case 2: f.outcomes.push_back({fake::WriteOutcome::Kind::kNoEvent, 0}); break;
            case 3: f.outcomes.push_back({fake::WriteOutcome::Kind::kOverReport, 1}); break;
            case 4: f.sendOutcomes.push_back({fake::SendOutcome::Kind::kAll, 0}); break;
            case 5:
                f.sendOutcomes.push_back(
                    {in.ConsumeBool() ? fake::SendOutcome::Kind::kStall : fake::SendOutcome::Kind::kFail,
                     in.ConsumeIntegralInRange<std::uint32_t>(0, 5000)});
                break;
            case 6:
                f.waitOutcomes.push_back(in.ConsumeBool() ? tavlen::platform::WaitStatus::kTimedOut
                                                          : tavlen::platform::WaitStatus::kReady);
                break;
            case 7: {
                // A port that takes bytes late, stops for good or fails.
                static const std::uint64_t kAfter[] = {0, 100, 499, 501, 2000, fake::kStalledForGood};
                fake::PortStep step;
                step.kind = in.ConsumeBool() ? fake::PortStep::Kind::kTake : fake::PortStep::Kind::kFail;
                step.afterMs = kAfter[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kAfter) - 1)];
                step.bytes = in.ConsumeIntegralInRange<std::uint32_t>(0, 5000);
                f.portSteps.push_back(step);
                break;
            }
            default:
                f.faults.FailNth(in.ConsumeBool() ? fake::Op::kAllocate : fake::Op::kCreateFile,
                                 f.faults.Calls(fake::Op::kAllocate) + in.ConsumeIntegralInRange(1, 4));
        }
    }
}

// Roles whose codes mean the call sent nothing.
bool SendsNothing(const char* call, std::int32_t code) {
    for (const codes::Row& row : codes::kRows) {
        if (row.code != code || std::string_view(row.call) != call) continue;
        switch (row.role) {
            case codes::Role::kNotOpen:
            case codes::Role::kRefused:
            case codes::Role::kBadName:
            case codes::Role::kNoMemory:
            case codes::Role::kNoMemory2:
            case codes::Role::kPathNoMemory:
            case codes::Role::kUnsupported:
            case codes::Role::kNothingToDraw:
            case codes::Role::kNetworkOpen:
            case codes::Role::kCannotOpen: return true;
            default: return false;
        }
    }
    return false;
}

struct Snapshot {
    std::size_t writes, sends;
    int incomplete;
};

Snapshot Take() {
    const fake::FakePlatform& f = fake::Fake();
    return {f.writes.size(), f.sends.size(), f.incompleteTransfers};
}

// What one call delivered, against its result.
void CheckCall(const char* call, bool sends, std::int32_t r, const Snapshot& before) {
    const fake::FakePlatform& f = fake::Fake();
    const std::size_t writes = f.writes.size() - before.writes;
    const std::size_t socketSends = f.sends.size() - before.sends;
    if (sends && r == 0) {
        Check(writes + socketSends > 0);
        Check(writes == 0 || socketSends == 0);
        for (std::size_t i = before.writes; i < f.writes.size(); ++i)
            Check(f.writes[i].handle == f.writes[before.writes].handle);
        Check(f.incompleteTransfers == before.incomplete);
    }
    if (sends && r < 0 && SendsNothing(call, r)) Check(writes == 0 && socketSends == 0);
    // Nothing outlives the call but an open connection's command buffer.
    Check(f.openFiles.empty());
    Check(fake::TrueType().liveFonts == 0);
    // An open connection holds its command buffer (and the work block a call
    // with a large working record left it), a closed one nothing.
    const tavlen::ConnectionState& s = State();
    Check(f.liveAllocations == (tavlen::ConnectionIsOpen() ? 1 + (s.workBlock != nullptr ? 1 : 0) : 0));
    Check(tavlen::ConnectionIsOpen() || s.workBlock == nullptr);
}

void Fresh() {
    tavlen::ConnectionState& s = State();
    tavlen::platform::Release(s.commandBuffer);
    tavlen::platform::Release(s.workBlock);
    s = tavlen::ConnectionState{};
    tavlen::Limits() = tavlen::NetworkLimits{};
    fake::Reset();
    MakeFiles();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fresh();
    FuzzedDataProvider in(data, size);
    static const std::uint8_t kBits[64] = {0xFF, 0x00, 0x0D, 0x0A, 0x22};
    tavlen_char16 tag[1024];
    for (int step = 0; step < 24 && in.remaining_bytes() > 0; ++step) {
        InjectFaults(in);
        Text16 a, b;
        const bool hasA = PickText(in, a);
        const bool hasB = PickText(in, b);
        const tavlen_char16* ta = hasA ? a.c_str() : nullptr;
        const tavlen_char16* tb = hasB ? b.c_str() : nullptr;
        const char16_t* const pathName = kPaths[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kPaths) - 1)];
        const Text16 path = T(pathName);
        FileFaults(pathName);
        const std::int32_t n1 = PickNumber(in), n2 = PickNumber(in);
        const Snapshot before = Take();
        const char* call = nullptr;
        bool sends = true;
        std::int32_t r = 0;
        switch (in.ConsumeIntegralInRange(0, 24)) {
            case 0: {
                static const std::int32_t kPorts[] = {0, 0, 0, 1, -1, 7, 255};
                call = "OpenPort";
                sends = false;
                r = OpenPort(kPorts[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kPorts) - 1)]);
                break;
            }
            case 1:
                call = "ClosePort";
                sends = false;
                ClosePort();
                break;
            case 2:
                call = "LBL_Connect";
                sends = false;
                r = LBL_Connect(in.ConsumeBool() ? reinterpret_cast<const tavlen_char16*>(u"10.0.0.20") : ta,
                                static_cast<std::uint32_t>(in.ConsumeIntegralInRange(0, 70000)));
                break;
            case 3:
                call = "LBL_CloseConnect";
                sends = false;
                LBL_CloseConnect();
                break;
            case 4:
                call = "LBL_SetDarkness";
                r = LBL_SetDarkness(n1);
                break;
            case 5:
                call = "LBL_PrintLabel";
                r = LBL_PrintLabel(n1, n2);
                break;
            case 6:
                call = "LBL_DrawText";
                r = LBL_DrawText(n1, n2, 0, 3, 1, 1, 'N', ta);
                break;
            case 7:
                call = "LBL_DrawBarcode";
                r = LBL_DrawBarcode(n1, n2, 0, ta, 2, 2, 50, 'B', tb);
                break;
            case 8:
                call = "LBL_DrawBar2D_QR";
                r = LBL_DrawBar2D_QR(n1, n2, 0, 0, 0, 0, 0, 0, 0, ta);
                break;
            case 9:
                call = "LBL_FormDownload";
                r = LBL_FormDownload(ta);
                break;
            case 10:
                call = "LBL_DefineVariable";
                r = LBL_DefineVariable(n1, n2, 'L', ta);
                break;
            case 11:
                call = "LBL_DownloadInitVar";
                r = LBL_DownloadInitVar(ta);
                break;
            case 12: {
                call = "LBL_BinGraphicsDownload";
                const std::int32_t rowBytes = in.ConsumeIntegralInRange(-1, 8), rows = in.ConsumeIntegralInRange(-1, 8);
                r = LBL_BinGraphicsDownload(ta, rowBytes, rows, in.ConsumeBool() ? kBits : nullptr);
                break;
            }
            case 13: {
                call = "LBL_DrawBinGraphics";
                const std::int32_t rowBytes = in.ConsumeIntegralInRange(-1, 8), rows = in.ConsumeIntegralInRange(-1, 8);
                r = LBL_DrawBinGraphics(n1, n2, rowBytes, rows, in.ConsumeBool() ? kBits : nullptr);
                break;
            }
            case 14:
                call = "LBL_PcxGraphicsDownload";
                r = LBL_PcxGraphicsDownload(ta, path.c_str());
                break;
            case 15:
                call = "LBL_PrintPCX";
                r = LBL_PrintPCX(n1, n2, path.c_str());
                break;
            case 16:
                call = "LBL_BmpGraphicsDownload";
                r = LBL_BmpGraphicsDownload(ta, path.c_str(), static_cast<std::uint32_t>(n1));
                break;
            case 17:
                call = "LBL_SendFile";
                r = LBL_SendFile(in.ConsumeBool() ? path.c_str() : ta);
                break;
            case 18: {
                call = "LBL_DrawTextTrueTypeW";
                fake::TrueType().cxPerUnit = in.ConsumeIntegralInRange(0, 800);
                r = LBL_DrawTextTrueTypeW(n1, n2, -24, 0, reinterpret_cast<const tavlen_char16*>(u"Face"),
                                          in.ConsumeIntegralInRange(0, 9), 0, 0, 0, 0, ta, tb);
                break;
            }
            case 19:
                call = "LBL_DrawBar2D_QREx";
                r = LBL_DrawBar2D_QREx(n1, n2, 0, in.ConsumeIntegralInRange(0, 4), 0, 0, 8, ta, tb);
                break;
            case 20:
                call = "LBL_PcxGraphicsDel";
                r = LBL_PcxGraphicsDel(ta);
                break;
            case 21:
                call = "LBL_RecallBinGraphics";
                r = LBL_RecallBinGraphics(n1, n2, ta);
                break;
            case 22:
                // Only while a network connection is open, where it is refused
                // at once; otherwise its reader thread and waits are for the
                // unit tests.
                if (fake::Fake().OpenSockets() == 0) continue;
                call = "LBL_ErrorReport";
                r = LBL_ErrorReport(4, 0, 9600, 0, 0);
                Check(r == -4350);
                break;
            case 23: {
                static const std::uint32_t kLimits[] = {0, 500, 3600000, 3600001};
                call = "LBL_SetPortWriteTimeout";
                sends = false;
                const std::uint32_t limit = kLimits[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kLimits) - 1)];
                r = LBL_SetPortWriteTimeout(limit);
                Check(r == (limit > 3600000 ? -4110 : 0));
                break;
            }
            default:
                if (fake::Fake().OpenSockets() == 0) continue;
                call = "LBL_ReadRFTagDataNet";
                r = LBL_ReadRFTagDataNet(reinterpret_cast<const tavlen_char16*>(u"10.0.0.21"), 9100, 0, 0, 0, tag);
                Check(r == -4350);
                break;
        }
        if (kTrace) {
            std::fprintf(stderr, "%s -> %d (writes %zu, sends %zu)\n", call, r,
                         fake::Fake().writes.size() - before.writes, fake::Fake().sends.size() - before.sends);
        }
        // Faults left over from this call do not carry into the next.
        fake::Fake().outcomes.clear();
        fake::Fake().sendOutcomes.clear();
        fake::Fake().waitOutcomes.clear();
        fake::Fake().portSteps.clear();
        fake::Fake().fullUntil = 0;
        fake::Fake().fullUntilWaitEnds = false;
        fake::Fake().faults = fake::FaultTable{};
        CheckCall(call, sends, r, before);
    }
    ClosePort();
    LBL_CloseConnect();
    Check(fake::Fake().liveAllocations == 0);
    Check(fake::Fake().OpenSockets() == 0);
    Check(fake::Fake().socketsStarted == 0);
    return 0;
}
