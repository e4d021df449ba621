// Printer control: the identifier of the USB printer selected last, back feed, configuration print, printer state, flash
// storage, feed, media detection, cutting, reset and the status request.
// None of these calls reads an answer.
#include <algorithm>

#include "commands/command.h"
#include "tavlen.h"
#include "base/usb_names.h"

using tavlen::CodesOf;
using tavlen::CommandText;
using tavlen::RunCommand;
using tavlen::SendFormatted;
using tavlen::codes::Role;

namespace {
// Cut counts run from 1 to 999; 0 and anything larger cut once.
std::uint32_t CutCount(std::uint32_t count) { return count == 0 || count > 999 ? 1 : count; }
}  // namespace

extern "C" TAVLEN_API int32_t LBL_DisableBackFeed(void) {
    const tavlen::ContextLock contextLock;
    return SendFormatted(CodesOf("LBL_DisableBackFeed"), "JB\r\n");
}

extern "C" TAVLEN_API int32_t LBL_EnableBackFeed(int32_t backFeed) {
    const tavlen::ContextLock contextLock;
    return SendFormatted(CodesOf("LBL_EnableBackFeed"), "JF%d\r\n", backFeed);
}

extern "C" TAVLEN_API int32_t LBL_PrintConfiguration(void) {
    const tavlen::ContextLock contextLock;
    return SendFormatted(CodesOf("LBL_PrintConfiguration"), "U\r\n");
}

extern "C" TAVLEN_API int32_t LBL_SetPrinterState(tavlen_char16 state) {
    const tavlen::ContextLock contextLock;
    constexpr auto kCodes = CodesOf("LBL_SetPrinterState");
    constexpr std::int32_t kRefused = kCodes.Code(Role::kRefused);
    return RunCommand(kCodes, [&](CommandText& t) -> tavlen::Refusal {
        switch (static_cast<char16_t>(state)) {
            case u'P':
            case u'L':
            case u'D':
            case u'C':
            case u'N': t.Format("O%c\r\n", state); return 0;
            default: return {kRefused, tavlen::CharacterNote("state", state, "P, L, D, C or N")};
        }
    });
}

extern "C" TAVLEN_API int32_t LBL_EnableFLASH(void) {
    const tavlen::ContextLock contextLock;
    return SendFormatted(CodesOf("LBL_EnableFLASH"), "ZS\r\n");
}

extern "C" TAVLEN_API int32_t LBL_DisableFLASH(void) {
    const tavlen::ContextLock contextLock;
    return SendFormatted(CodesOf("LBL_DisableFLASH"), "ZN\r\n");
}

extern "C" TAVLEN_API int32_t LBL_FeedMedia(void) {
    const tavlen::ContextLock contextLock;
    return SendFormatted(CodesOf("LBL_FeedMedia"), "FM\r\n");
}

extern "C" TAVLEN_API int32_t LBL_MediaDetect(void) {
    const tavlen::ContextLock contextLock;
    return SendFormatted(CodesOf("LBL_MediaDetect"), "MD\r\n");
}

extern "C" TAVLEN_API int32_t LBL_CutPage(uint32_t count) {
    const tavlen::ContextLock contextLock;
    return SendFormatted(CodesOf("LBL_CutPage"), "#UM>CP%03d\r\n", CutCount(count));
}

extern "C" TAVLEN_API int32_t LBL_CutPageEx(uint32_t count) {
    const tavlen::ContextLock contextLock;
    return SendFormatted(CodesOf("LBL_CutPageEx"), "CT%d\r\n", CutCount(count));
}

// A caret and an at sign as two plain characters, not a control byte.
extern "C" TAVLEN_API int32_t LBL_Reset(void) {
    const tavlen::ContextLock contextLock;
    return SendFormatted(CodesOf("LBL_Reset"), "^@\r\n");
}

extern "C" TAVLEN_API int32_t LBL_FeedBack(void) {
    const tavlen::ContextLock contextLock;
    return SendFormatted(CodesOf("LBL_FeedBack"), "^ee\r\n");
}

// The third '#'-separated field of the stored device path: the serial number
// in \\?\usb#vid_1234&pid_5678#a1b2c3#{...}. Runs of '#' count as one
// separator. The stored path is read, not split in place, so the identifier
// stays available to later calls. A null buffer gets the call's only code.
extern "C" TAVLEN_API int32_t LBL_GetUSBID(tavlen_char16* usbId) {
    const tavlen::ContextLock contextLock;
    constexpr const char* kCall = "LBL_GetUSBID";
    constexpr std::int32_t kNoIdentifier = tavlen::codes::Of(kCall, Role::kRefused);
    const tavlen::CallName name(kCall);
    if (usbId == nullptr) return tavlen::StoreNoted(kNoIdentifier, tavlen::NullNote("usbId"));
    const char16_t* path = tavlen::State().usb.devicePath;
    std::size_t end = 0;
    while (end + 1 < tavlen::usb::kDevicePathUnits && path[end] != 0) ++end;
    const std::u16string_view serial = tavlen::usb::PathField(std::u16string_view(path, end), 3);
    if (serial.empty()) {
        return tavlen::StoreNoted(
            kNoIdentifier, tavlen::ArgumentNote("the last USB printer's device path")
                               .Text(end == 0 ? "none yet (no USB printer was selected)" : "has no third field"));
    }
    std::copy(serial.begin(), serial.end(), usbId);
    usbId[serial.size()] = 0;
    return tavlen::StoreError(0);
}
