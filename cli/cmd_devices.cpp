// tavlen devices: the USB printers the system lists, with the library's
// verdict on each, and the parallel and serial ports.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"
#include "tool.h"

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#else
#  include <sys/stat.h>
#endif

namespace tavlen::cli {

namespace {

// The words shown for a printer's verdict in ListUsb. A code without a case of its own still reads
// "refused", so a new verdict is not taken for a usable printer.
const char* Reason(std::int32_t reason) {
    switch (reason) {
        case LBL_USB_TAKEN: return "taken";
        case LBL_USB_NOT_SUPPORTED: return "refused: not a supported model";
        case LBL_USB_NO_PORT_NUMBER: return "refused: no port number";
        case LBL_USB_PATH_TOO_LONG: return "refused: device path too long";
        default: return "refused";
    }
}

std::string Hex4(std::int32_t id) {
    // A negative id means that none is known; ListUsb makes the same test before it suggests an id
    // to admit.
    if (id < 0) return "????";
    char text[16];
    // Leading zeros keep four digits, so 10 becomes "000a"; the mask stops a larger value from
    // widening the text.
    std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(id) & 0xFFFFu);
    return text;
}

int ListUsb() {
    std::int32_t count = 0;
    std::vector<LBL_UsbPrinterInfo> records;
    // With no room given, this call only asks for the count. At 0 the loop is skipped and an empty
    // list is printed.
    std::int32_t r = LBL_ListUsbPrinters(nullptr, 0, &count);
    // A printer may come between the two calls: ask until the room holds all.
    for (int attempt = 0; r == 0 && attempt < 5 && count > static_cast<std::int32_t>(records.size()); ++attempt) {
        // Four spare records cover printers plugged in meanwhile: a count of 2 makes room for 6,
        // and another round follows only when the next count is 7 or more.
        records.resize(static_cast<std::size_t>(count) + 4);
        r = LBL_ListUsbPrinters(records.data(), static_cast<std::int32_t>(records.size()), &count);
    }
    if (r != 0) return ReportFailure("LBL_ListUsbPrinters", r);
    // Drops the spare records. The minimum matters when the fifth round still counted more
    // printers than there was room for: resizing to the count would then add blank records.
    records.resize(static_cast<std::size_t>(std::min<std::int32_t>(count, static_cast<std::int32_t>(records.size()))));
    std::printf("USB printers: %d\n", static_cast<int>(records.size()));
    int n = 0;
    for (const LBL_UsbPrinterInfo& p : records) {
        std::string port = "-";
        // Only a taken printer has a value for --port: with port number 3 it is "usb:3", or plain
        // "usb" when openPort is 0. A refused one keeps "-".
        if (p.reason == LBL_USB_TAKEN) port = p.openPort != 0 ? "usb:" + std::to_string(p.portNumber) : "usb";
        std::printf("  %d. %s:%s serial %s  port number %s  %s  --port %s\n", ++n, Hex4(p.vendorId).c_str(),
                    Hex4(p.productId).c_str(), p.serial[0] != 0 ? ToUtf8(p.serial).c_str() : "(none)",
                    p.portNumber >= 0 ? std::to_string(p.portNumber).c_str() : "(none)", Reason(p.reason),
                    port.c_str());
        std::printf("     %s%s\n", ToUtf8(p.devicePath).c_str(), p.pathCut != 0 ? "... (cut)" : "");
        if (p.reason == LBL_USB_NOT_SUPPORTED) {
            if (p.vendorId >= 0 && p.productId >= 0) {
                const std::string pair = Hex4(p.vendorId) + ":" + Hex4(p.productId);
                std::printf(
                    "     to admit it: TAVLEN_USB_IDS=%s (a program: LBL_AddUsbPrinterId(0x%s, 0x%s)); any "
                    "printer: TAVLEN_USB_IDS=*\n",
                    pair.c_str(), Hex4(p.vendorId).c_str(), Hex4(p.productId).c_str());
            } else {
                std::printf("     to admit it: TAVLEN_USB_IDS=* (its path names no vid_ and pid_)\n");
            }
        } else if (p.reason == LBL_USB_NO_PORT_NUMBER) {
            std::printf("     the system recorded no USB port number for it, so no OpenPort number selects it\n");
        }
    }
    // What the listing noted: a malformed TAVLEN_USB_IDS, which OpenPort and
    // the listing ignore whole.
    char detail[1024];
    if (LBL_GetLastErrorDetail(detail, sizeof detail) > 0) {
        const std::string line = detail;
        const std::string noted = "LBL_ListUsbPrinters: 0 success: ";
        // rfind at position 0 tests for a prefix. Detail left by another call, or by a failure,
        // does not start this way and is not printed.
        if (line.rfind(noted, 0) == 0) std::printf("  note: %s\n", line.substr(noted.size()).c_str());
    }
    return 0;
}

void ListLines() {
    std::printf("Parallel and serial ports:\n");
    static const char* const kNames[] = {"lpt1", "lpt2", "lpt3", "com1", "com2", "com3"};
    for (int i = 0; i < 6; ++i) {
#if defined(_WIN32)
        wchar_t device[8] = {};
        device[0] = i < 3 ? L'L' : L'C';
        device[1] = i < 3 ? L'P' : L'O';
        device[2] = i < 3 ? L'T' : L'M';
        // The two halves of kNames share this arithmetic: i = 4 gives L'1' + 1, so COM2. The
        // zeroed array supplies the terminator.
        device[3] = static_cast<wchar_t>(L'1' + i % 3);
        wchar_t target[512];
        // The answer may hold several strings, each ended by a null; the first is the current
        // mapping, and only that one is printed.
        const DWORD n = QueryDosDeviceW(device, target, 512);
        if (n != 0) {
            std::printf("  %s  %s\n", kNames[i], ToUtf8(reinterpret_cast<const tavlen_char16*>(target)).c_str());
        } else {
            std::printf("  %s  (not present)\n", kNames[i]);
        }
#else
        const std::string variable = "TAVLEN_" + std::string(i < 3 ? "LPT" : "COM") + std::to_string(i % 3 + 1);
        const char* chosen = std::getenv(variable.c_str());
        const bool fromVariable = chosen != nullptr && *chosen != '\0';
        // Names count from 1 but device nodes from 0: com2 (i = 4) reads TAVLEN_COM2 and falls
        // back to /dev/ttyS1. An empty variable counts as unset.
        const std::string device = fromVariable ? chosen : (i < 3 ? "/dev/lp" : "/dev/ttyS") + std::to_string(i % 3);
        struct stat st {};
        const bool present = ::stat(device.c_str(), &st) == 0;
        std::printf("  %s  %s  (%s)%s\n", kNames[i], device.c_str(),
                    fromVariable ? variable.c_str() : ("default; " + variable + " unset").c_str(),
                    present ? "" : "  not present");
#endif
    }
}

}  // namespace

Run AddDevicesCommand(CLI::App& app) {
    app.add_subcommand("devices",
                       "List the USB printers the system has, whether the library takes each (and why not), and "
                       "the parallel and serial ports");
    return [] {
        // The exit code is that of the USB listing alone; the other ports are listed even when it
        // failed.
        const int r = ListUsb();
        ListLines();
        return r;
    };
}

}  // namespace tavlen::cli
