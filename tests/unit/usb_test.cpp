// USB printer discovery in OpenPort and LBL_GetUSBID, on the fake platform.
#include <string>
#include <vector>

#include "core_fixture.h"
#include "support/wide.h"
#include "transport/usb.h"

namespace tavlen::test {
namespace {

using std::u16string;

// Drives OpenPort, FindUsbPrinter and LBL_GetUSBID against a list of fake USB printers and checks
// which one is opened, which path is stored and which error code results. A search takes the
// interfaces in enumeration order, passes over unsupported models and unwanted port numbers, and
// goes on to the next when an open fails. The lower-cased path of an accepted interface lands in
// State().usbDevicePath, where LBL_GetUSBID later finds its third field. State and fake are
// shared, so table tests call ResetCore before each case.
const u16string kGuid = u"{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}";
// Paths as the system reports them (upper case), for supported models
// unless the name says otherwise.
u16string Path(const u16string& vidPid, const u16string& serial) {
    // Fields are separated by '#', which makes the serial the third one. kGuid carries no '#' of
    // its own here.
    return u"\\\\?\\USB#" + vidPid + u"#" + serial + u"#" + kGuid;
}
const u16string kFirst = Path(u"VID_1234&PID_5678", u"FIRST1");
const u16string kSecond = Path(u"VID_1234&PID_567A", u"SECOND2");
const u16string kForeign = Path(u"VID_0BAD&PID_0BAD", u"OTHER");

// Folds A to Z only and does not call the library's own folding, so a mistake there cannot slip
// into the expected values.
u16string Lower(u16string s) {
    for (char16_t& c : s) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return s;
}

// The serial number field of the stored device path, as LBL_GetUSBID gives
// it; empty when it gives none.
u16string StoredId() {
    Text16 id(260, 0);
    if (LBL_GetUSBID(id.data()) != 0) return u"";
    return u16string(reinterpret_cast<const char16_t*>(id.c_str()));
}

class Usb : public CoreTest {
protected:
    // The order given is the order of enumeration, which decides what "any printer" finds. Each
    // entry is a path and its port number, -1 for none recorded.
    void Printers(std::vector<fake::FakeUsbPrinter> printers) { fake().usbPrinters = std::move(printers); }
    // The path of the USB interface opened last, once a command has gone out
    // over it.
    u16string OpenedPath() {
        // LBL_ClearBuffer gives -3001 without an open port, so a 0 shows the connection is live.
        // It also leaves one write in the fake's log, which callers that count writes must allow
        // for.
        EXPECT_EQ(LBL_ClearBuffer(), 0);
        EXPECT_FALSE(fake().usbOpens.empty());
        // A failed EXPECT does not end the function, and back() on an empty vector is undefined,
        // hence the second check.
        return fake().usbOpens.empty() ? u"" : fake().usbOpens.back();
    }
};

TEST_F(Usb, PortNumberSelectsThePrinter) {
    struct Case {
        const char* what;
        int port;
        int32_t result;
        u16string opened;  // lower-case path opened last, when the open succeeds
        u16string id;      // the serial number field of the stored path
    };
    const Case cases[] = {
        {"port number 1", 7, 0, Lower(kFirst), u"first1"},
        {"port number 2", 8, 0, Lower(kSecond), u"second2"},
        {"any: the first enumerated", 255, 0, Lower(kFirst), u"first1"},
        {"no printer at port number 3", 9, -1009, u"", u""},
        {"port 261 wants port number 255 only", 261, -1009, u"", u""},
        {"far above every port number", INT32_MAX, -1009, u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        Printers({{kForeign, 1}, {kFirst, 1}, {kSecond, 2}});
        EXPECT_EQ(OpenPort(c.port), c.result);
        if (c.result == 0) {
            EXPECT_EQ(LBL_GetErrState(), 0);
            EXPECT_EQ(OpenedPath(), c.opened);
            EXPECT_EQ(StoredId(), c.id);
            // The USB port is written from its start, not appended to.
            ASSERT_EQ(fake().writes.size(), 1u);
            EXPECT_FALSE(fake().writes[0].atEnd);
            EXPECT_EQ(fake().usbOpens.size(), 1u);
        } else {
            EXPECT_EQ(LBL_GetErrState(), c.result);
            EXPECT_TRUE(fake().usbOpens.empty());
            EXPECT_EQ(LBL_ClearBuffer(), -3001);
        }
        ClosePort();
        EXPECT_EQ(fake().liveAllocations, 0);
    }
}

// 261 - 6 is 255, here a real port number. Were it taken as "any", the first printer would be
// opened instead of the second.
TEST_F(Usb, PortNumber255IsWantedExactlyBy261) {
    Printers({{kFirst, 1}, {kSecond, 255}});
    ASSERT_EQ(OpenPort(261), 0);
    EXPECT_EQ(OpenedPath(), Lower(kSecond));
}

TEST_F(Usb, PrintersThatDoNotQualifyAreSkipped) {
    struct Case {
        const char* what;
        std::vector<fake::FakeUsbPrinter> printers;
        int port;
        int32_t result;
        u16string opened;
        std::vector<u16string> tried;  // opens attempted, in order
        int failedOpen = 0;            // the one of them that fails (1-based), -1: all
    };
    const std::size_t frame = Path(u"VID_1234&PID_5678", u"").size();
    const u16string longPath = Path(u"VID_1234&PID_5678", u16string(260 - frame, u'L'));
    const u16string longestPath = longPath.substr(1);
    const Case cases[] = {
        {"unsupported model, never opened nor looked up", {{kForeign, 1}}, 255, -1007, u"", {}},
        {"unsupported model at the wanted port", {{kForeign, 1}}, 7, -1009, u"", {}},
        {"no recorded port number", {{kFirst, -1}, {kSecond, 2}}, 255, 0, Lower(kSecond), {Lower(kSecond)}},
        {"no recorded port number, asked by number", {{kFirst, -1}}, 7, -1009, u"", {}},
        {"first cannot be opened: the next one is",
         {{kFirst, 1}, {kSecond, 2}},
         255,
         0,
         Lower(kSecond),
         {Lower(kFirst), Lower(kSecond)},
         1},
        {"none opens", {{kFirst, 1}, {kSecond, 2}}, 255, -1007, u"", {Lower(kFirst), Lower(kSecond)}, -1},
        {"the wanted one does not open",
         {{kFirst, 1}, {kSecond, 1}},
         7,
         0,
         Lower(kSecond),
         {Lower(kFirst), Lower(kSecond)},
         1},
        {"path of 260 units is refused", {{longPath, 1}}, 255, -1007, u"", {}},
        {"path of 259 units is taken", {{longestPath, 1}}, 255, 0, Lower(longestPath), {Lower(longestPath)}},
        {"no printer at all", {}, 255, -1007, u"", {}},
    };
    ASSERT_EQ(longPath.size(), 260u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        Printers(c.printers);
        if (c.failedOpen > 0) fake().faults.FailNth(fake::Op::kOpenUsbPrinter, c.failedOpen);
        if (c.failedOpen < 0) fake().faults.FailFrom(fake::Op::kOpenUsbPrinter, 1);
        EXPECT_EQ(OpenPort(c.port), c.result);
        EXPECT_EQ(fake().usbOpens, c.tried);
        if (c.result == 0) {
            EXPECT_EQ(OpenedPath(), c.opened);
        }
        for (const u16string& looked : fake().usbPortLookups) EXPECT_NE(looked, Lower(kForeign));
        ClosePort();
    }
}

// A failed enumeration ends like a search without a match: -1007 for any printer, -1009 for a port
// number.
TEST_F(Usb, NoInterfaceListGivesEachBranchItsCode) {
    fake().faults.FailAlways(fake::Op::kEnumerateUsbPrinters, true);
    EXPECT_EQ(OpenPort(255), -1007);
    EXPECT_EQ(OpenPort(7), -1009);
    EXPECT_EQ(LBL_GetErrState(), -1009);
}

TEST_F(Usb, StoredPathIsLowerCaseAndSurvivesOtherPorts) {
    Printers({{kFirst, 1}});
    ASSERT_EQ(OpenPort(7), 0);
    ClosePort();
    EXPECT_EQ(StoredId(), u"first1");
    ASSERT_EQ(OpenPort(1), 0);
    ClosePort();
    EXPECT_EQ(StoredId(), u"first1");
    // A failed USB open that accepts nothing keeps it too.
    EXPECT_EQ(OpenPort(9), -1009);
    EXPECT_EQ(StoredId(), u"first1");
}

TEST_F(Usb, PathOfAnInterfaceThatFailedToOpenStaysUntilTheNextIsAccepted) {
    const u16string shortPath = Path(u"VID_1234&PID_5679", u"S");
    Printers({{kFirst, 1}, {shortPath, 2}});
    fake().faults.FailNth(fake::Op::kOpenUsbPrinter, 2);  // the second interface's open
    ASSERT_EQ(OpenPort(7), 0);
    ClosePort();
    EXPECT_EQ(OpenPort(8), -1009);
    EXPECT_EQ(StoredId(), u"s");
}

TEST_F(Usb, AlreadyOpenAndNoMemoryFailuresAroundTheUsbBranch) {
    Printers({{kFirst, 1}});
    ASSERT_EQ(OpenPort(0), 0);
    EXPECT_EQ(OpenPort(255), -1000);
    EXPECT_TRUE(fake().usbOpens.empty());
    ClosePort();
    // No USB printer was chosen: the status call has none to report on and
    // gives OpenPort's code for the port it cannot open.
    EXPECT_EQ(LBL_ErrorReportUSB(0), -1008);

    fake().faults.FailAlways(fake::Op::kAllocate, true);
    EXPECT_EQ(OpenPort(7), -1010);
    ASSERT_EQ(fake().usbOpens.size(), 1u);
    EXPECT_EQ(fake().closed.size(), 2u);  // the capture file and the USB handle
    EXPECT_EQ(LBL_ClearBuffer(), -3001);
}

TEST_F(Usb, LookupWithoutPortNumbersReportsThePathAsGiven) {
    Printers({{kForeign, 1}, {kFirst, -1}});
    char16_t path[260];
    char16_t stored[260];
    UsbWanted wanted;
    wanted.checkPort = false;
    wanted.path = path;
    wanted.stored = stored;
    const platform::PortHandle h = FindUsbPrinter(wanted).value;
    ASSERT_TRUE(platform::IsValid(h));
    EXPECT_EQ(u16string(path), kFirst);
    EXPECT_EQ(u16string(stored), Lower(kFirst));
    EXPECT_TRUE(fake().usbPortLookups.empty());
    platform::ClosePort(h);
}

TEST_F(Usb, GetUsbIdReturnsTheThirdField) {
    struct Case {
        const char* what;
        u16string stored;
        int32_t result;
        u16string id;
    };
    const Case cases[] = {
        {"device path", u"\\\\?\\usb#vid_1234&pid_5678#a1b2c3#{28d78fad}", 0, u"a1b2c3"},
        {"runs of separators count once", u"##a###b####c##d", 0, u"c"},
        {"third field ends the path", u"a#b#c", 0, u"c"},
        {"two fields", u"a#b##", -2103, u""},
        {"nothing selected yet", u"", -2103, u""},
        {"only separators", u"#####", -2103, u""},
        {"longest field", u"a#b#" + u16string(255, u'z'), 0, u16string(255, u'z')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCore();
        if (!c.stored.empty()) {
            // Any printer is taken, so that each path is the one stored.
            ASSERT_EQ(LBL_AddUsbPrinterId(0, 0), 0);
            Printers({{c.stored, 1}});
            ASSERT_EQ(OpenPort(7), 0);
            ClosePort();
            fake().writes.clear();
        }
        StoreEarlierCode();
        Text16 id(260, TX('?'));
        EXPECT_EQ(LBL_GetUSBID(id.data()), c.result);
        EXPECT_EQ(LBL_GetErrState(), c.result);
        if (c.result == 0) {
            EXPECT_EQ(Text16(id.c_str()), W(c.id));
            // The stored path is left whole: a second call finds it again.
            EXPECT_EQ(LBL_GetUSBID(id.data()), 0);
            EXPECT_EQ(Text16(id.c_str()), W(c.id));
        } else {
            EXPECT_EQ(id, Text16(260, TX('?')));
        }
        EXPECT_TRUE(fake().writes.empty());
    }
}

TEST_F(Usb, GetUsbIdAfterAnOpenAndWithoutABuffer) {
    Printers({{kFirst, 1}});
    ASSERT_EQ(OpenPort(7), 0);
    ClosePort();
    // No connection is needed once a path is stored.
    Text16 id(260, 0);
    ASSERT_EQ(LBL_GetUSBID(id.data()), 0);
    EXPECT_EQ(Text16(id.c_str()), W(u"first1"));
    // A null buffer gives the same code as a path without a third field, so -2103 alone does not
    // tell which it was.
    EXPECT_EQ(LBL_GetUSBID(nullptr), -2103);
    EXPECT_EQ(LBL_GetErrState(), -2103);
}

}  // namespace
}  // namespace tavlen::test
