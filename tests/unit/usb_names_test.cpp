// The pure text handling of USB discovery, on small golden inputs.
#include <gtest/gtest.h>

#include <string>

#include "base/usb_names.h"

namespace tavlen::test {
namespace {

using std::u16string;
// Exercises the functions that turn a device path into a registry key, match it against id pairs,
// fold its case, read id and device-number texts, and build a Linux path. The table-driven tests
// name the failing row through SCOPED_TRACE. The tests share only this constant and call functions
// on local buffers, so their order does not matter.
const u16string kGuid(usb::kPrinterClassGuid);

// The "backslashes inside" row has them at 2, 4 and 5, so replacing only positions 1, 2 and 4,
// where the device prefix has its own, would fail there.
TEST(UsbNames, PortNumberKeyTurnsEveryBackslashIntoHash) {
    const u16string prefix =
        u"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{28d78fad-5a12-11d1-ae5b-0000f803a8c2}\\";
    const u16string suffix = u"\\#\\Device Parameters";
    struct Case {
        const char* what;
        u16string path, keyPart;
    };
    const Case cases[] = {
        {"usual path", u"\\\\?\\usb#vid_1234&pid_5678#abc#" + kGuid, u"##?#usb#vid_1234&pid_5678#abc#" + kGuid},
        {"backslashes at 1, 2 and 4 only", u"\\\\x\\yz", u"##x#yz"},
        {"backslashes inside", u"a\\b\\\\c", u"a#b##c"},
        {"no backslash", u"plain", u"plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char16_t key[1024];
        ASSERT_TRUE(usb::PortNumberKey(c.path, key, 1024));
        // Building the string from the bare pointer reads up to the NUL, so this also needs the
        // key to be terminated.
        EXPECT_EQ(u16string(key), prefix + c.keyPart + suffix);
    }
}

TEST(UsbNames, PortNumberKeyThatDoesNotFitIsRefusedEmpty) {
    // 259 units is the longest path that discovery takes.
    const u16string path(259, u'p');
    // 86 + 259 + 20 + 1 = 366 units: the size counts the terminator, and 365 must be refused.
    const std::size_t exact = 86 + 259 + 20 + 1;  // prefix, path, suffix, terminator
    char16_t key[1024];
    ASSERT_TRUE(usb::PortNumberKey(path, key, exact));
    EXPECT_EQ(u16string(key).size(), exact - 1);
    // A non-zero mark, so the NUL found below must come from the refused call.
    key[0] = u'x';
    EXPECT_FALSE(usb::PortNumberKey(path, key, exact - 1));
    EXPECT_EQ(key[0], u'\0');
}

TEST(UsbNames, FilterNeedsBothFragmentsOfOnePair) {
    const usb::IdPair pairs[] = {{u"aaa", u"bbbb"}, {u"ccc", u"dddd"}};
    struct Case {
        const char* what;
        u16string path;
        bool accepted;
    };
    // Fragments are found anywhere in the path, but both must come from the same pair: "aaa" with
    // "dddd" takes one half from each and fails. Case must be folded beforehand.
    const Case cases[] = {
        {"first pair", u"\\\\?\\usb#vid_aaa0&pid_bbbb#1#", true},
        {"second pair, any position, any order", u"dddd-x-ccc", true},
        {"fragments inside other text", u"xxaaaxxbbbbxx", true},
        {"vendor only", u"vid_aaa0&pid_0000", false},
        {"product only", u"vid_0000&pid_bbbb", false},
        {"halves of two pairs", u"vid_aaa0&pid_dddd", false},
        {"upper case is not folded here", u"vid_AAA0&pid_BBBB", false},
        {"empty path", u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(usb::AcceptedPrinter(c.path, pairs, 2), c.accepted);
    }
}

TEST(UsbNames, NoSupportedModelMatchesThePathFrameAlone) {
    // The class GUID and the fixed text of a device path are in every path:
    // a fragment found there would accept any printer.
    EXPECT_FALSE(usb::AcceptedPrinter(u"\\\\?\\usb#vid_&pid_##" + kGuid));
    // The length check also keeps out an empty fragment, which a substring search would find in
    // every path.
    for (const usb::IdPair& p : usb::kAcceptedIds) {
        EXPECT_TRUE(p.vendor.size() == 3 || p.vendor.size() == 4);
        EXPECT_TRUE(p.product.size() == 3 || p.product.size() == 4);
        EXPECT_TRUE(usb::AcceptedPrinter(u"vid_" + u16string(p.vendor) + u"&pid_" + u16string(p.product)));
    }
}

// U+00C4 stays as it is, while the Z after it is still folded.
TEST(UsbNames, LowerCaseFoldsAsciiLettersOnly) {
    u16string text = u"\\\\?\\USB#Vid_12AB&PID_5678#Ser\u00C4Z#{ABC}";
    usb::LowerCase(text.data(), text.size());
    EXPECT_EQ(text, u"\\\\?\\usb#vid_12ab&pid_5678#ser\u00C4z#{abc}");
}

TEST(UsbNames, UsbIdFilesAreFourHexDigits) {
    struct Case {
        std::string text;
        bool ok;
        u16string digits;
    };
    // One trailing newline is allowed, a second is not, and upper-case digits come out in lower
    // case.
    const Case cases[] = {
        {"04b8\n", true, u"04b8"}, {"ABCD", true, u"abcd"}, {"12345\n", false, u""},  {"123\n", false, u""},
        {"12g4\n", false, u""},    {"", false, u""},        {"1234\n\n", false, u""}, {" 1234", false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char16_t out[4] = {u'-', u'-', u'-', u'-'};
        ASSERT_EQ(usb::ParseUsbId(c.text, out), c.ok);
        if (c.ok) {
            // The four digits carry no terminator, so the length is given.
            EXPECT_EQ(u16string(out, 4), c.digits);
        }
    }
}

TEST(UsbNames, DeviceNumbersGiveTheMinor) {
    struct Case {
        std::string text;
        std::int64_t minor;
    };
    // Minor 0 is valid, so only a negative result means refusal. 99999999999 would fit the 64-bit
    // result and is refused all the same.
    const Case cases[] = {
        {"180:0\n", 0}, {"180:3", 3},   {"180:15\n", 15}, {"180:", -1}, {":3", -1},
        {"1803\n", -1}, {"180:3x", -1}, {"180:-1", -1},   {"", -1},     {"180:99999999999", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(usb::ParseDeviceMinor(c.text), c.minor);
    }
}

TEST(UsbNames, LinuxDevicePathHasTheWindowsFieldLayout) {
    const char16_t vendor[4] = {u'1', u'2', u'3', u'4'};
    const char16_t product[4] = {u'5', u'6', u'7', u'a'};
    struct Case {
        const char* what;
        std::string node, serial;
        u16string path;  // empty: refused
    };
    // LBL_GetUSBID takes the third '#' field and counts a run of separators once. An empty serial
    // would therefore move the GUID into its place, hence the "0". A '#' in the serial becomes
    // '_', as does each byte of a non-ASCII character; one in the node refuses the path.
    const Case cases[] = {
        {"usual", "/dev/usb/lp0", "A1B2c3\n", u"/dev/usb/lp0#vid_1234&pid_567a#A1B2c3#" + kGuid},
        {"no serial", "/dev/usb/lp1", "", u"/dev/usb/lp1#vid_1234&pid_567a#0#" + kGuid},
        {"separators and odd bytes in the serial", "/n", "a#b c\xC3\xA4-_.",
         u"/n#vid_1234&pid_567a#a_b_c__-_.#" + kGuid},
        {"a '#' in the node", "/tmp/a#b/lp0", "1", u""},
        {"no node", "", "1", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char16_t out[260];
        const bool ok = usb::LinuxDevicePath(c.node, vendor, product, c.serial, out, 260);
        EXPECT_EQ(ok, !c.path.empty());
        // For a refused row this checks that the output was left as an empty string.
        EXPECT_EQ(u16string(out), c.path);
    }
    // Too long for the stored path: refused whole, not cut.
    char16_t out[260];
    EXPECT_FALSE(usb::LinuxDevicePath("/n", vendor, product, std::string(300, 's'), out, 260));
    EXPECT_EQ(out[0], u'\0');
}

}  // namespace
}  // namespace tavlen::test
