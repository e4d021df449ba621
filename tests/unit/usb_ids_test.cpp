// USB models added by LBL_AddUsbPrinterId and TAVLEN_USB_IDS, on the fake
// platform's printers.
#include <string>
#include <vector>

#include "core_fixture.h"
#include "fake/fake_site.h"
#include "fake/fake_trace.h"
#include "transport/trace.h"
#include "transport/usb_ids.h"

namespace tavlen::test {
namespace {

using std::u16string;

// Checks how a printer model outside the built-in table becomes acceptable. The list parser and
// the path matcher are first called on their own; then a model is added by call or by variable and
// OpenPort(255) shows whether it took effect. The shared fixture empties the fake environment and
// the trace around each test, and the one derived from it plugs in a single foreign printer whose
// acceptance is read by opening and closing the port. The last test uses the environment alone,
// for the variable that moves the capture file.
const u16string kGuid = u"{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}";
// The parts stay in upper case as given; the path expected in usbOpens further down is the same
// one in lower case.
u16string Path(const u16string& vidPid, const u16string& serial) {
    return u"\\\\?\\USB#" + vidPid + u"#" + serial + u"#" + kGuid;
}
// Sets an environment variable of the fake platform (ASCII values).
void SetVar(const char* name, const std::string& value) {
    // Replaces any earlier value. An empty string leaves the variable set but empty, which is not
    // the same as unset.
    fake::Environment().variables[name] = u16string(value.begin(), value.end());
}

// The fake's environment and the trace start and end empty.
class WithEnvironment : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        trace::ResetForTests();
        fake::Environment() = fake::FakeEnvironment{};
    }
    void TearDown() override {
        CoreTest::TearDown();
        trace::ResetForTests();
        // The fake environment is reached through a free function, not through the fixture, so
        // variables left here could reach the next test.
        fake::Environment() = fake::FakeEnvironment{};
    }
    // The note lines of the trace that name `what`.
    int Notes(const std::string& what) {
        // The name must match the value a test gives TAVLEN_TRACE. No such file means nothing was
        // traced, which counts as zero notes.
        const auto it = fake().files.find(u"trace.log");
        if (it == fake().files.end()) return 0;
        int n = 0;
        const std::string& text = it->second.content;
        for (std::size_t at = 0; (at = text.find(" note - ", at)) != std::string::npos; ++at) {
            // On a last line without a newline `end` is npos; the length is then huge and substr
            // stops at the end of the text.
            const std::size_t end = text.find('\n', at);
            if (text.substr(at, end - at).find(what) != std::string::npos) ++n;
        }
        return n;
    }
};

// A model outside the built-in table.
const u16string kForeign = Path(u"VID_0BAD&PID_0BAD", u"OTHER");

TEST(UsbIdList, IsTakenWholeOrNotAtAll) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<std::pair<int, int>> ids;
        bool wildcard;
    };
    // Numbers are hexadecimal, one to four digits, with blanks allowed around an entry but not in
    // place of a separator. "0:0" means the same as "*" and adds no entry, while a single zero
    // half is refused.
    const Case cases[] = {
        {"0bad:0bad", true, {{0x0bad, 0x0bad}}, false},
        {"0BAD:0BAD,1234:abcd", true, {{0x0bad, 0x0bad}, {0x1234, 0xabcd}}, false},
        {" 1:2 ,\t3:4 ", true, {{1, 2}, {3, 4}}, false},
        {"*", true, {}, true},
        {"0bad:0bad,*", true, {{0x0bad, 0x0bad}}, true},
        {"0:0", true, {}, true},
        {"", true, {}, false},
        {"  ", true, {}, false},
        // Refused.
        {"0bad", false, {}, false},
        {"0bad:", false, {}, false},
        {":0bad", false, {}, false},
        {"10000:1", false, {}, false},
        {"0bad:0bad0", false, {}, false},
        {"0x0bad:0x0bad", false, {}, false},
        {"0bad:0bad,", false, {}, false},
        {",0bad:0bad", false, {}, false},
        {"0bad:0bad,,1:2", false, {}, false},
        {"0bad:0bad,zz:1", false, {}, false},
        {"0:1", false, {}, false},
        {"1:0", false, {}, false},
        {"0bad:0bad:1", false, {}, false},
        {"**", false, {}, false},
        {"0bad 0bad", false, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        usb::IdList list;
        // A stale count shows whether the parser resets the list: refused rows expect 0 entries,
        // so a leftover 99 fails.
        list.count = 99;
        EXPECT_EQ(usb::ParseIdList(c.text, list), c.ok);
        // Must stop the test on a mismatch, because the loop below indexes c.ids up to list.count.
        ASSERT_EQ(list.count, c.ids.size());
        for (std::size_t i = 0; i < list.count; ++i) {
            EXPECT_EQ(list.ids[i].vendor, c.ids[i].first);
            EXPECT_EQ(list.ids[i].product, c.ids[i].second);
        }
        EXPECT_EQ(list.wildcard, c.wildcard);
    }
    // 64 entries are taken, 65 are not.
    std::string many;
    // Builds "1:1,2:1,...,65:1". The decimal digits are read as hexadecimal, but the 65 models
    // still differ from one another.
    for (int i = 1; i <= 65; ++i) {
        if (i > 1) many += ',';
        many += std::to_string(i);
        many += ":1";
    }
    usb::IdList list;
    EXPECT_FALSE(usb::ParseIdList(many, list));
    // Cutting at the last comma drops entry 65 together with its separator; a comma left at the
    // end would be refused for its own reason.
    EXPECT_TRUE(usb::ParseIdList(many.substr(0, many.rfind(',')), list));
    EXPECT_EQ(list.count, 64u);
}

TEST(UsbIdList, APathNamesAModelByItsWholeIdentifiers) {
    const usb::UsbId id{0x0bad, 0x0bad};
    EXPECT_TRUE(usb::PathNamesModel(u"\\\\?\\usb#vid_0bad&pid_0bad#x#{g}", id));
    EXPECT_TRUE(usb::PathNamesModel(u"/dev/usb/lp0#vid_0bad&pid_0bad#0#{g}", id));
    EXPECT_FALSE(usb::PathNamesModel(u"\\\\?\\usb#vid_0bad&pid_0bad1#x#{g}", id)) << "a longer product";
    EXPECT_FALSE(usb::PathNamesModel(u"\\\\?\\usb#vid_0bad&pid_0ba#x#{g}", id));
    EXPECT_FALSE(usb::PathNamesModel(u"\\\\?\\usb#vid_1234&pid_0bad#0bad#{g}", id)) << "digits elsewhere";
    // The product may also end where the path ends, with no '#' after it.
    EXPECT_TRUE(usb::PathNamesModel(u"vid_00ab&pid_0001", {0xab, 1})) << "short identifiers in four digits";
}

class UsbIds : public WithEnvironment {
protected:
    void SetUp() override {
        WithEnvironment::SetUp();
        // The foreign printer is the only interface, so OpenPort(255), which takes any printer,
        // can succeed only if its model is accepted.
        fake().usbPrinters = {{kForeign, 1}};
    }
    // Whether OpenPort(255) takes the foreign printer.
    bool Taken() {
        // The result is kept before closing, and the port is closed after a refusal too, so each
        // call starts anew.
        const int32_t r = ::OpenPort(255);
        ::ClosePort();
        return r == 0;
    }
};

TEST_F(UsbIds, AModelOutsideTheTableIsTakenOnceAdded) {
    EXPECT_FALSE(Taken());
    EXPECT_EQ(LBL_AddUsbPrinterId(0x0bad, 0x0bae), 0);
    EXPECT_FALSE(Taken()) << "another product of the vendor";
    StoreEarlierCode();
    EXPECT_EQ(LBL_AddUsbPrinterId(0x0bad, 0x0bad), 0);
    // A successful add leaves the stored error code as it was.
    EXPECT_EQ(LBL_GetErrState(), kEarlierCode);
    EXPECT_TRUE(Taken());
    ASSERT_FALSE(fake().usbOpens.empty());
    EXPECT_EQ(fake().usbOpens.back(), u"\\\\?\\usb#vid_0bad&pid_0bad#other#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
}

TEST_F(UsbIds, TheWildcardTakesAnyPrinter) {
    EXPECT_EQ(LBL_AddUsbPrinterId(0, 0), 0);
    EXPECT_TRUE(Taken());
}

TEST_F(UsbIds, BadIdentifiersAreRefusedAndAFullListToo) {
    struct Case {
        uint32_t vendor, product;
    };
    // 0x10000 is one past the 16-bit range. Zero is valid only in both halves at once, as the
    // wildcard.
    for (const Case c : {Case{0x10000, 1}, Case{1, 0x10000}, Case{0, 1}, Case{1, 0}, Case{UINT32_MAX, UINT32_MAX}}) {
        SCOPED_TRACE(c.vendor);
        EXPECT_EQ(LBL_AddUsbPrinterId(c.vendor, c.product), -4120);
        EXPECT_EQ(LBL_GetErrState(), -4120);
    }
    EXPECT_FALSE(Taken()) << "nothing of a refused pair was added";
    // Fills the list with 0x1000:0x0001 to 0x1000:0x0040, the 64 models it can hold.
    for (uint32_t i = 1; i <= 64; ++i) ASSERT_EQ(LBL_AddUsbPrinterId(0x1000, i), 0);
    EXPECT_EQ(LBL_AddUsbPrinterId(0x1000, 1), 0) << "a model already there needs no room";
    EXPECT_EQ(LBL_AddUsbPrinterId(0x0bad, 0x0bad), -4121);
    EXPECT_FALSE(Taken());
    EXPECT_EQ(LBL_AddUsbPrinterId(0, 0), 0) << "the wildcard needs no room";
    EXPECT_TRUE(Taken());
}

TEST_F(UsbIds, TheVariableAddsModelsAndAMalformedValueIsIgnoredWithOneWarning) {
    fake::Environment().variables["TAVLEN_TRACE"] = u"trace.log";
    struct Case {
        const char* value;
        bool taken;
    };
    // The variable is read afresh for each open: "0bad:0bae" comes after "*" and is refused, so
    // the wildcard does not outlast its value.
    for (const Case c :
         {Case{"1234:0001,0bad:0bad", true}, Case{"*", true}, Case{"0bad:0bae", false}, Case{"", false}}) {
        SCOPED_TRACE(c.value);
        SetVar("TAVLEN_USB_IDS", c.value);
        EXPECT_EQ(Taken(), c.taken);
    }
    EXPECT_EQ(Notes("TAVLEN_USB_IDS"), 0);

    SetVar("TAVLEN_USB_IDS", "0bad:0bad,0bad");
    EXPECT_FALSE(Taken()) << "the good entry of a malformed list is not taken";
    EXPECT_FALSE(Taken());
    // Two opens met the same bad value, yet only one note was written. The trace is not emptied in
    // between, so the counts below add up.
    EXPECT_EQ(Notes("TAVLEN_USB_IDS ignored"), 1) << "one warning in the trace";
    // The trailing comma spoils the whole value, so even its wildcard has no effect.
    SetVar("TAVLEN_USB_IDS", "*,");
    EXPECT_FALSE(Taken());
    EXPECT_EQ(Notes("TAVLEN_USB_IDS ignored"), 2) << "a new malformed value warns again";
    SetVar("TAVLEN_USB_IDS", std::string(2000, '1'));
    EXPECT_FALSE(Taken()) << "a value too long to read whole";
    EXPECT_EQ(Notes("TAVLEN_USB_IDS ignored"), 3);
}

// ---- Where files go ---------------------------------------------------------

TEST_F(WithEnvironment, CaptureFileFromTheEnvironment) {
    ASSERT_EQ(::OpenPort(0), 0);
    ::ClosePort();
    EXPECT_EQ(fake().captureFiles, std::vector<u16string>{u"PBuffi.txt"});

    SetVar("TAVLEN_CAPTURE_FILE", "/srv/labels/out.prn");
    ASSERT_EQ(::OpenPort(0), 0);
    EXPECT_EQ(LBL_SetDarkness(5), 0);
    // One command gives one write; the check must stop the test before writes[0] is read.
    ASSERT_EQ(fake().writes.size(), 1u);
    EXPECT_TRUE(fake().writes[0].atEnd) << "appended like the default capture file";
    ::ClosePort();
    EXPECT_EQ(fake().captureFiles, (std::vector<u16string>{u"PBuffi.txt", u"/srv/labels/out.prn"}));

    fake::Fake().faults.FailAlways(fake::Op::kOpenCaptureFile, true);
    EXPECT_EQ(::OpenPort(0), -1001);
    SetVar("TAVLEN_CAPTURE_FILE", std::string(1100, 'a'));
    // With the fault lifted, the next -1001 can come only from the length of the path.
    fake::Fake().faults.FailAlways(fake::Op::kOpenCaptureFile, false);
    EXPECT_EQ(::OpenPort(0), -1001) << "a path too long is refused, not cut";
    // The third entry is the attempt that the fault made fail; the path of 1100 characters never
    // got as far as an open.
    EXPECT_EQ(fake().captureFiles.size(), 3u);
    SetVar("TAVLEN_CAPTURE_FILE", "");
    ASSERT_EQ(::OpenPort(0), 0) << "empty: the default file";
    EXPECT_EQ(fake().captureFiles.back(), u"PBuffi.txt");
}

}  // namespace
}  // namespace tavlen::test
