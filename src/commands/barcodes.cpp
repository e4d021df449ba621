// Barcodes and two-dimensional symbols that the printer draws: the B command
// for linear barcodes, the b command for Data Matrix, QR Code, MaxiCode,
// PDF417 and Han Xin Code. No encoding happens here: the parameters are
// tested or clamped and the data goes into the command as OEM bytes.
#include "commands/command.h"
#include "commands/text.h"
#include "tavlen.h"

using tavlen::CodesOf;
using tavlen::CommandText;
using tavlen::LineBuffer;
using tavlen::OemText;
using tavlen::RunCommand;
using tavlen::codes::Role;

namespace {

// The tests of both linear calls before their texts: 0 or the refusal.
tavlen::Refusal CheckLinearArguments(std::int32_t rotation, tavlen_char16 textFlag, std::int32_t refused) {
    if (rotation < 0 || rotation > 3) return {refused, tavlen::RangeNote("rotation", rotation, 0, 3)};
    if (textFlag != u'N' && textFlag != u'B') return {refused, tavlen::CharacterNote("textFlag", textFlag, "N or B")};
    return 0;
}

// The barcode type, converted and tested as a field of the command line.
tavlen::Refusal ConvertType(const tavlen_char16* codeType, OemText& type, std::int32_t refused) {
    if (tavlen::Refusal r = tavlen::ConvertArgument("codeType", codeType, type, {refused, refused, refused})) return r;
    constexpr std::size_t kAnyLength = ~std::size_t{0};
    return tavlen::CheckLineText("codeType", codeType, type.view(), kAnyLength, refused);
}

// Clamps of the 2D calls compare as unsigned: a negative value counts as
// very large.
std::uint32_t U(std::int32_t v) { return static_cast<std::uint32_t>(v); }
std::int32_t AboveTo(std::int32_t v, std::uint32_t limit, std::int32_t replacement) {
    return U(v) > limit ? replacement : v;
}
std::int32_t OutsideTo(std::int32_t v, std::uint32_t low, std::uint32_t high, std::int32_t replacement) {
    return U(v) < low || U(v) > high ? replacement : v;
}

// The codes of a 2D call: a positive transmit result fails with a code of
// its own, and a command too long for the command buffer is refused with the
// call's memory code, the only one it has besides the transmit codes.
consteval tavlen::CallCodes SymbolCodes(std::string_view call) { return CodesOf(call, Role::kNoMemory); }

// The data block of Data Matrix, QR and Han Xin: the data between quote
// characters, one more quote, CR LF.
tavlen::Refusal AppendQuotedData(CommandText& t, const tavlen_char16* data, std::int32_t noMemory) {
    OemText converted;
    if (tavlen::Refusal r = tavlen::ConvertArgument("data", data, converted, {noMemory, noMemory, noMemory})) return r;
    constexpr std::size_t kAnyLength = ~std::size_t{0};
    if (tavlen::Refusal r = tavlen::CheckLineText("data", data, converted.view(), kAnyLength, noMemory)) return r;
    t.Append("\"");
    t.Append(converted.view());
    t.Append("\"\"\r\n");
    return 0;
}

}  // namespace

extern "C" TAVLEN_API int32_t LBL_DrawBarcode(int32_t x, int32_t y, int32_t rotation, const tavlen_char16* codeType,
                                              int32_t field5, int32_t field6, int32_t field7, tavlen_char16 textFlag,
                                              const tavlen_char16* data) {
    const tavlen::ContextLock contextLock;
    constexpr auto kCodes = CodesOf("LBL_DrawBarcode", Role::kRefused);
    constexpr std::int32_t kRefused = kCodes.tooLong;
    return RunCommand(kCodes, [&](CommandText& t) -> tavlen::Refusal {
        if (tavlen::Refusal r = CheckLinearArguments(rotation, textFlag, kRefused)) return r;
        LineBuffer line;
        if (tavlen::Refusal r = tavlen::MakeArgumentLine("data", data, true, line, kRefused)) return r;
        OemText type;
        if (tavlen::Refusal r = ConvertType(codeType, type, kRefused)) return r;
        t.Format("B%d,%d,%d,%s,%d,%d,%d,%c,%s", x, y, rotation, type.view(), field5, field6, field7, textFlag,
                 line.view());
        return 0;
    });
}

extern "C" TAVLEN_API int32_t LBL_DrawBarcodeEx(int32_t x, int32_t y, int32_t rotation, const tavlen_char16* codeType,
                                                int32_t field5, int32_t field6, int32_t field7, tavlen_char16 textFlag,
                                                const tavlen_char16* data, int32_t plain) {
    const tavlen::ContextLock contextLock;
    constexpr auto kCodes = CodesOf("LBL_DrawBarcodeEx", Role::kRefused);
    constexpr std::int32_t kRefused = kCodes.tooLong;
    return RunCommand(kCodes, [&](CommandText& t) -> tavlen::Refusal {
        if (tavlen::Refusal r = CheckLinearArguments(rotation, textFlag, kRefused)) return r;
        {
            OemText type;
            if (tavlen::Refusal r = ConvertType(codeType, type, kRefused)) return r;
            t.Format("B%d,%d,%d,%s,%d,%d,%d,%c,", x, y, rotation, type.view(), field5, field6, field7, textFlag);
        }
        LineBuffer line;
        if (tavlen::Refusal r = tavlen::MakeArgumentLine("data", data, plain == 0, line, kRefused)) return r;
        t.Append(line.view());
        return 0;
    });
}

extern "C" TAVLEN_API int32_t LBL_DrawBar2D_DATAMATRIX(int32_t x, int32_t y, int32_t field3, int32_t field4,
                                                       int32_t oField, int32_t mField, const tavlen_char16* data) {
    const tavlen::ContextLock contextLock;
    constexpr tavlen::CallCodes kCodes = SymbolCodes("LBL_DrawBar2D_DATAMATRIX");
    return RunCommand(kCodes, [&](CommandText& t) -> tavlen::Refusal {
        t.Format("b%d,%d,DX,%d,%d,o%d,m%d,", x, y, field3, field4, AboveTo(oField, 3, 0), OutsideTo(mField, 1, 9, 1));
        return AppendQuotedData(t, data, kCodes.tooLong);
    });
}

extern "C" TAVLEN_API int32_t LBL_DrawBar2D_QR(int32_t x, int32_t y, int32_t field3, int32_t field4, int32_t oField,
                                               int32_t rField, int32_t mField, int32_t gField, int32_t sField,
                                               const tavlen_char16* data) {
    const tavlen::ContextLock contextLock;
    constexpr tavlen::CallCodes kCodes = SymbolCodes("LBL_DrawBar2D_QR");
    return RunCommand(kCodes, [&](CommandText& t) -> tavlen::Refusal {
        t.Format("b%d,%d,QR,%d,%d,o%d,r%d,m%d,g%d,s%d,", x, y, field3, field4, AboveTo(oField, 3, 0),
                 OutsideTo(rField, 1, 99, 1), AboveTo(mField, 4, 0), AboveTo(gField, 3, 0), AboveTo(sField, 8, 0));
        return AppendQuotedData(t, data, kCodes.tooLong);
    });
}

extern "C" TAVLEN_API int32_t LBL_DrawBar2D_MaxiCode(int32_t x, int32_t y, int32_t field3, int32_t field4,
                                                     const tavlen_char16* data) {
    const tavlen::ContextLock contextLock;
    constexpr tavlen::CallCodes kCodes = SymbolCodes("LBL_DrawBar2D_MaxiCode");
    return RunCommand(kCodes, [&](CommandText& t) -> tavlen::Refusal {
        t.Format("b%d,%d,M,%d,%d,", x, y, OutsideTo(field3, 2, 4, 2), AboveTo(field4, 1, 0));
        // No opening quote: the data follows the comma, one quote closes it.
        OemText converted;
        const std::int32_t kRefused = kCodes.tooLong;
        if (tavlen::Refusal r = tavlen::ConvertArgument("data", data, converted, {kRefused, kRefused, kRefused})) {
            return r;
        }
        constexpr std::size_t kAnyLength = ~std::size_t{0};
        if (tavlen::Refusal r = tavlen::CheckLineText("data", data, converted.view(), kAnyLength, kRefused)) return r;
        t.Append(converted.view());
        t.Append("\"\r\n");
        return 0;
    });
}

extern "C" TAVLEN_API int32_t LBL_DrawBar2D_Pdf417(int32_t x, int32_t y, int32_t field3, int32_t field4, int32_t sField,
                                                   int32_t cField, int32_t xField, int32_t yField, int32_t rField,
                                                   int32_t lField, int32_t tField, int32_t oField,
                                                   const tavlen_char16* data) {
    const tavlen::ContextLock contextLock;
    constexpr auto kCodes = CodesOf("LBL_DrawBar2D_Pdf417", Role::kRefused);
    constexpr std::int32_t kRefused = kCodes.tooLong;
    constexpr std::int32_t kNoMemory = kCodes.Code(Role::kNoMemory);
    constexpr std::size_t kMaxDataUnits = 2710;
    return RunCommand(kCodes, [&](CommandText& t) -> tavlen::Refusal {
        using tavlen::RangeNote;
        if (cField != 0 && cField != 1) return {kRefused, RangeNote("cField", cField, 0, 1)};
        if (oField < 0 || oField > 3) return {kRefused, RangeNote("oField", oField, 0, 3)};
        if (xField < 0 || xField > 8) return {kRefused, RangeNote("xField", xField, 0, 8)};
        if (yField < 4 || yField > 99) return {kRefused, RangeNote("yField", yField, 4, 99)};
        if (sField < 0 || sField > 8) return {kRefused, RangeNote("sField", sField, 0, 8)};
        if (tField != 0 && tField != 1) return {kRefused, RangeNote("tField", tField, 0, 1)};
        if (data == nullptr) return {kRefused, tavlen::NullNote("data")};
        // Counted without reading past the limit.
        std::size_t units = 0;
        while (data[units] != 0) {
            if (++units > kMaxDataUnits) {
                return {kRefused, tavlen::ArgumentNote("data").Text("more than 2710 UTF-16 units")};
            }
        }
        t.Format("b%d,%d,P,%d,%d,s%d,c%d,x%d,y%d,r%d,l%d,t%d,o%d,\"", x, y, field3, field4, sField, cField, xField,
                 yField, rField, lField, tField, oField);
        OemText converted;
        if (tavlen::Refusal r = tavlen::ConvertArgument("data", data, converted, {kRefused, kRefused, kNoMemory})) {
            return r;
        }
        constexpr std::size_t kAnyLength = ~std::size_t{0};
        if (tavlen::Refusal r = tavlen::CheckLineText("data", data, converted.view(), kAnyLength, kRefused)) return r;
        t.Append(converted.view());
        t.Append("\"\r\n");
        return 0;
    });
}

// Takes its fields in the order of the QR call (o, r, m, g, s) but writes
// them in the order m, o, r, g, s.
extern "C" TAVLEN_API int32_t LBL_DrawBar2D_HANXIN(int32_t x, int32_t y, int32_t field3, int32_t field4, int32_t oField,
                                                   int32_t rField, int32_t mField, int32_t gField, int32_t sField,
                                                   const tavlen_char16* data) {
    const tavlen::ContextLock contextLock;
    constexpr tavlen::CallCodes kCodes = SymbolCodes("LBL_DrawBar2D_HANXIN");
    return RunCommand(kCodes, [&](CommandText& t) -> tavlen::Refusal {
        t.Format("b%d,%d,HX,%d,%d,m%d,o%d,r%d,g%d,s%d,", x, y, field3, field4, AboveTo(mField, 6, 6),
                 AboveTo(oField, 3, 0), AboveTo(rField, 30, 30), AboveTo(gField, 3, 3), AboveTo(sField, 3, 3));
        return AppendQuotedData(t, data, kCodes.tooLong);
    });
}
