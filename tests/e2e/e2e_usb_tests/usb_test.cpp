// USB printers found, filtered and opened by the library's real discovery.
//
// Both builds see the same five printers, in this enumeration order:
//   name     model                port number  opens
//   foreign  0bad:0bad (unknown)  3            yes
//   noport   1234:5678            none         yes
//   gone     1234:5678            4            no
//   first    1234:5678, A1B2C3    1            yes
//   second   1234:567a, B2        2            yes
// Linux: the test builds a sysfs class directory and device nodes (plain
// files) in its scratch directory and points the library at them.
// Windows (under wine): the test session registers the printers as
// interfaces of the USB printing class, each that opens a FIFO whose bytes
// a reader appends to $TAVLEN_TEST_WINE_USB/<name>.bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "support/library.h"
#include "support/wide.h"

#if defined(_WIN32)
#  include <windows.h>
#endif

namespace tavlen::test {
namespace {

namespace fs = std::filesystem;

const char* const kNames[] = {"foreign", "noport", "gone", "first", "second"};

class UsbPrinters : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
#if defined(_WIN32)
        const char* usb = std::getenv("TAVLEN_TEST_WINE_USB");
        if (usb == nullptr) GTEST_SKIP() << "needs the wine test session's USB printers";
        for (const char* name : kNames) {
            const fs::path bytes = fs::path(std::string("Z:") + usb) / (std::string(name) + ".bytes");
            if (fs::exists(bytes)) {
                receivers[name] = bytes;
                start[name] = ReadFile(bytes).size();
            }
        }
#else
        struct SysPrinter {
            const char* name;
            const char* vendor;
            const char* product;
            const char* serial;
            const char* dev;  // nullptr: no "dev" file, so no port number
            bool node;
        };
        const SysPrinter printers[] = {
            {"foreign", "0bad", "0bad", "FOREIGN", "180:2\n", true},
            {"noport", "1234", "5678", "00NOPORT", nullptr, true},
            {"gone", "1234", "5678", "0GONE", "180:3\n", false},
            {"first", "1234", "5678", "A1B2C3", "180:0\n", true},
            {"second", "1234", "567A", "B2", "180:1\n", true},
        };
        const fs::path classDir = dir.path() / "class";
        const fs::path devDir = dir.path() / "dev";
        fs::create_directories(devDir);
        int n = 0;
        for (const SysPrinter& p : printers) {
            const std::string lp = "lp" + std::to_string(n++);
            // The USB device with its identifiers, and the interface below it
            // that the class entry's "device" link names.
            const fs::path usbDevice = dir.path() / "devices" / ("1-" + std::to_string(n));
            const fs::path iface = usbDevice / ("1-" + std::to_string(n) + ":1.0");
            fs::create_directories(iface);
            WriteFile(usbDevice / "idVendor", std::string(p.vendor) + "\n");
            WriteFile(usbDevice / "idProduct", std::string(p.product) + "\n");
            WriteFile(usbDevice / "serial", std::string(p.serial) + "\n");
            fs::create_directories(classDir / lp);
            fs::create_directory_symlink(iface, classDir / lp / "device");
            if (p.dev != nullptr) WriteFile(classDir / lp / "dev", p.dev);
            if (p.node) {
                WriteFile(devDir / lp, "");
                receivers[p.name] = devDir / lp;
                start[p.name] = 0;
            }
        }
        SetEnv("TAVLEN_USB_CLASS_DIR", classDir.string().c_str());
        SetEnv("TAVLEN_USB_DEV_DIR", devDir.string().c_str());
#endif
    }

    // From here on Received() counts. The Linux nodes are plain files that
    // each open writes from their start, so they are emptied.
    void Mark() {
        for (auto& [name, path] : receivers) {
#if defined(_WIN32)
            start[name] = ReadFile(path).size();
#else
            WriteFile(path, "");
            start[name] = 0;
#endif
        }
    }

    // Bytes that printer `name` received since the last Mark(), once
    // `expected` are there where a reader process sits in between.
    std::string Received(const std::string& name, std::size_t expected) {
        if (receivers.count(name) == 0) return "";
        return BytesOnceThere(receivers[name], start[name], expected);
    }

    std::map<std::string, fs::path> receivers;
    std::map<std::string, std::uintmax_t> start;
};

TEST_F(UsbPrinters, OpenPortTakesTheSupportedPrinterWithThePortNumber) {
    struct Case {
        const char* what;
        int port;
        int32_t result;
        const char* printer;  // the one that receives the commands
        std::u16string id;    // LBL_GetUSBID afterwards
    };
    const Case cases[] = {
        {"port number 1", 7, 0, "first", u"a1b2c3"},
        {"port number 2", 8, 0, "second", u"b2"},
        {"first that qualifies and opens", 255, 0, "first", u"a1b2c3"},
        {"only an unsupported model at 3", 9, -1009, nullptr, u""},
        // Accepted, so its path is the one kept, but it cannot be opened.
        {"printer at 4 does not open", 10, -1009, nullptr, u"0gone"},
        {"nothing at 5", 11, -1009, nullptr, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mark();

        ASSERT_EQ(lib->OpenPort(c.port), c.result);
        EXPECT_EQ(lib->LBL_GetErrState(), c.result);
        if (c.result == 0) {
            EXPECT_EQ(lib->LBL_SetDarkness(8), 0);
            EXPECT_EQ(lib->LBL_PrintLabel(1, 1), 0);
            lib->ClosePort();
            const std::string expected = "H8\r\nW1,1\r\n";
            EXPECT_EQ(Received(c.printer, expected.size()), expected);
        } else {
            EXPECT_EQ(lib->LBL_SetDarkness(8), -3002);
        }
        if (!c.id.empty()) {
            Text16 id(260, 0);
            ASSERT_EQ(lib->LBL_GetUSBID(id.data()), 0);
            EXPECT_EQ(Text16(id.c_str()), W(c.id));
            EXPECT_EQ(lib->LBL_GetErrState(), 0);
        }
        // No other printer was written to.
        for (const char* name : kNames) {
            if (c.printer == nullptr || name != std::string(c.printer)) {
                EXPECT_EQ(Received(name, 0), "") << name;
            }
        }
    }
}

TEST_F(UsbPrinters, SecondOpenWhileAUsbPrinterIsOpenIsRefused) {
    ASSERT_EQ(lib->OpenPort(8), 0);
    EXPECT_EQ(lib->OpenPort(7), -1000);
    ASSERT_EQ(lib->LBL_FeedMedia(), 0);
    lib->ClosePort();
    EXPECT_EQ(Received("second", 4), "FM\r\n");
    EXPECT_EQ(Received("first", 0), "");
}

#if defined(_WIN32)
// Only a whole DWORD of at most 65535 is a port number: anything else would
// be read from unset bytes or alias a real port by its low 16 bits.
TEST_F(UsbPrinters, PortNumberMustBeADwordOfSixteenBits) {
    const wchar_t* key =
        L"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{28d78fad-5a12-11d1-ae5b-0000f803a8c2}\\"
        L"##?#USB#VID_1234&PID_567A#B2#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}\\#\\Device Parameters";
    HKEY parameters = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_SET_VALUE, &parameters), ERROR_SUCCESS);
    struct Case {
        const char* what;
        DWORD type;
        std::string data;
        int32_t result;
    };
    const Case cases[] = {
        {"text whose bytes read 2", REG_SZ, std::string("\x02\0\0\0", 4), -1009},
        {"two bytes", REG_BINARY, std::string("\x02\x00", 2), -1009},
        {"four bytes, not a DWORD", REG_BINARY, std::string("\x02\x00\x00\x00", 4), -1009},
        {"low 16 bits are 2", REG_DWORD, std::string("\x02\x00\x01\x00", 4), -1009},
        {"eight bytes", REG_QWORD, std::string("\x02\x00\x00\x00\x00\x00\x00\x00", 8), -1009},
        {"a DWORD of 2", REG_DWORD, std::string("\x02\x00\x00\x00", 4), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(RegSetValueExW(parameters, L"Port Number", 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()),
                                 static_cast<DWORD>(c.data.size())),
                  ERROR_SUCCESS);
        EXPECT_EQ(lib->OpenPort(8), c.result);
        lib->ClosePort();
    }
    RegCloseKey(parameters);  // the last case put the session's value back
}
#else
TEST_F(UsbPrinters, WithoutThePrinterClassNothingIsFound) {
    SetEnv("TAVLEN_USB_CLASS_DIR", (dir.path() / "no-such-class").string().c_str());
    EXPECT_EQ(lib->OpenPort(255), -1007);
    EXPECT_EQ(lib->OpenPort(7), -1009);
}

TEST_F(UsbPrinters, FirstSupportedPrinterThatDoesNotOpenIsPassedOver) {
    fs::remove(dir.path() / "dev" / "lp3");  // "first"
    ASSERT_EQ(lib->OpenPort(255), 0);
    ASSERT_EQ(lib->LBL_FeedMedia(), 0);
    lib->ClosePort();
    EXPECT_EQ(Received("second", 4), "FM\r\n");
    EXPECT_EQ(lib->OpenPort(7), -1009);
}
#endif

// ---- Models added to the built-in table ------------------------------------
// What LBL_AddUsbPrinterId adds stays for the process, so these tests come
// last in the file (each runs in a process of its own under CTest).

TEST_F(UsbPrinters, TheVariableAddsAModelAndAMalformedListIsIgnoredWithAWarning) {
    // The warning goes to the byte trace; the variable is read at the first
    // traced event of the process.
    const fs::path trace = dir.path() / "trace.log";
    SetEnv("TAVLEN_TRACE", trace.string().c_str());
    Mark();
    EXPECT_EQ(lib->OpenPort(9), -1009) << "the model at port number 3 is outside the table";
    SetEnv("TAVLEN_USB_IDS", "0bad:0bad,0bad");
    EXPECT_EQ(lib->OpenPort(9), -1009) << "nothing of a malformed list is taken";
    EXPECT_EQ(lib->OpenPort(9), -1009);
    const std::string warned = ReadFile(trace);
    EXPECT_NE(warned.find(" note - "), std::string::npos) << warned;
    EXPECT_NE(warned.find("TAVLEN_USB_IDS ignored"), std::string::npos) << warned;
    EXPECT_EQ(warned.find("TAVLEN_USB_IDS"), warned.rfind("TAVLEN_USB_IDS")) << "one warning: " << warned;

    for (const char* value : {"1234:0001, 0BAD:0BAD", "*"}) {
        SCOPED_TRACE(value);
        SetEnv("TAVLEN_USB_IDS", value);
        Mark();
        ASSERT_EQ(lib->OpenPort(9), 0);
        ASSERT_EQ(lib->LBL_FeedMedia(), 0);
        lib->ClosePort();
        EXPECT_EQ(Received("foreign", 4), "FM\r\n");
    }
    SetEnv("TAVLEN_USB_IDS", nullptr);
    EXPECT_EQ(lib->OpenPort(9), -1009);
    SetEnv("TAVLEN_TRACE", nullptr);
}

TEST_F(UsbPrinters, TheCallAddsAModelAndTheWildcardTakesAnyPrinter) {
    EXPECT_EQ(lib->LBL_AddUsbPrinterId(0x0bad, 0x10000), -4120);
    EXPECT_EQ(lib->LBL_AddUsbPrinterId(0x0bad, 0), -4120);
    EXPECT_EQ(lib->OpenPort(9), -1009);
    EXPECT_EQ(lib->LBL_AddUsbPrinterId(0x0bad, 0x0bae), 0);
    EXPECT_EQ(lib->OpenPort(9), -1009) << "another product of the vendor";
    ASSERT_EQ(lib->LBL_AddUsbPrinterId(0x0bad, 0x0bad), 0);
    Mark();
    ASSERT_EQ(lib->OpenPort(9), 0);
    ASSERT_EQ(lib->LBL_FeedMedia(), 0);
    lib->ClosePort();
    EXPECT_EQ(Received("foreign", 4), "FM\r\n");
    Text16 id(260, 0);
    ASSERT_EQ(lib->LBL_GetUSBID(id.data()), 0);
    EXPECT_EQ(Text16(id.c_str()), W(u"foreign"));

    // With the wildcard the first printer with a port number is the one the
    // system lists first.
    ASSERT_EQ(lib->LBL_AddUsbPrinterId(0, 0), 0);
    Mark();
    ASSERT_EQ(lib->OpenPort(255), 0);
    ASSERT_EQ(lib->LBL_FeedMedia(), 0);
    lib->ClosePort();
    EXPECT_EQ(Received("foreign", 4), "FM\r\n");
    EXPECT_EQ(Received("first", 0), "");
}

}  // namespace
}  // namespace tavlen::test
