// LBL_ListUsbPrinters on the fake platform: every interface listed with its
// fields and the reason OpenPort would or would not take it.
#include <string>
#include <vector>

#include "core_fixture.h"
#include "fake/fake_trace.h"

namespace tavlen::test {
namespace {

// Puts printer interfaces on the fake platform, lists them and compares the records, the count and
// the error codes. One test covers the fields and each verdict, another a buffer that is too
// small, bad arguments and a failed enumeration. The last feeds the port number from the listing
// back into OpenPort and requires both to agree, so a change to the rules for accepting a model
// has to reach both calls.
const std::u16string kGuid = u"#{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}";

// Reads up to the terminating zero, so comparing a field through it also relies on a cut path
// still being terminated.
std::u16string Text(const tavlen_char16* s) {
    std::u16string out;
    for (; *s != 0; ++s) out += static_cast<char16_t>(*s);
    return out;
}

class UsbList : public CoreTest {};

TEST_F(UsbList, ListsEveryInterfaceWithItsFieldsAndVerdict) {
    // 26 characters before the serial, 240 in it and 39 for the suffix make 305, more than the 259
    // a record keeps.
    const std::u16string tooLong = u"\\\\?\\USB#VID_1234&PID_5678#" + std::u16string(240, u'L') + kGuid;
    fake().usbPrinters = {
        {u"\\\\?\\USB#VID_0BAD&PID_0BAD#FOREIGN" + kGuid, 3}, {u"\\\\?\\USB#VID_1234&PID_5678#00NOPORT" + kGuid, -1},
        {u"\\\\?\\USB#VID_1234&PID_567A#A1B2C3" + kGuid, 1},  {tooLong, 2},
        {u"\\\\?\\USB#VID_1234&PID_567B#B2" + kGuid, 249},
    };
    // No interface would open: the list does not ask.
    fake().faults.FailAlways(fake::Op::kOpenUsbPrinter, true);
    std::vector<LBL_UsbPrinterInfo> records(8);
    // Starts at a value the listing cannot report, so a count left unwritten would show.
    int32_t count = -1;
    ASSERT_EQ(LBL_ListUsbPrinters(records.data(), 8, &count), 0);
    ASSERT_EQ(count, 5);
    // openPort is the port number plus 6: 3 gives 9 and 1 gives 7. 249 would give 255, which has
    // its own meaning, so it is 0 there although the model is accepted. A refused model still gets
    // its number.
    const struct {
        std::u16string serial;
        int32_t vendor, product, portNumber, openPort, reason, cut;
    } expected[] = {
        {u"FOREIGN", 0x0BAD, 0x0BAD, 3, 9, LBL_USB_NOT_SUPPORTED, 0},
        {u"00NOPORT", 0x1234, 0x5678, -1, 0, LBL_USB_NO_PORT_NUMBER, 0},
        {u"A1B2C3", 0x1234, 0x567A, 1, 7, LBL_USB_TAKEN, 0},  // whether it opens is not asked
        {std::u16string(), 0x1234, 0x5678, -1, 0, LBL_USB_PATH_TOO_LONG, 1},
        {u"B2", 0x1234, 0x567B, 249, 0, LBL_USB_TAKEN, 0},  // OpenPort(255) is any printer
    };
    for (int i = 0; i < 5; ++i) {
        const LBL_UsbPrinterInfo& r = records[static_cast<std::size_t>(i)];
        SCOPED_TRACE(i);
        EXPECT_EQ(Text(r.serial), expected[i].serial);
        EXPECT_EQ(r.vendorId, expected[i].vendor);
        EXPECT_EQ(r.productId, expected[i].product);
        EXPECT_EQ(r.portNumber, expected[i].portNumber);
        EXPECT_EQ(r.openPort, expected[i].openPort);
        EXPECT_EQ(r.reason, expected[i].reason);
        EXPECT_EQ(r.pathCut, expected[i].cut);
    }
    EXPECT_EQ(Text(records[0].devicePath), fake().usbPrinters[0].path) << "as the system reports it";
    // The cut falls inside the run of L's, after 233 of them, so the end of the serial is lost and
    // the record leaves the serial empty. Vendor and product come earlier in the path and are
    // still reported.
    EXPECT_EQ(Text(records[3].devicePath), tooLong.substr(0, 259));
    EXPECT_TRUE(fake().usbOpens.empty()) << "listing opens nothing";
    EXPECT_EQ(LBL_GetErrState(), 0);
}

TEST_F(UsbList, CountsBeyondTheRoomAndRefusesBadArguments) {
    fake().usbPrinters = {{u"\\\\?\\USB#VID_1234&PID_5678#A" + kGuid, 1},
                          {u"\\\\?\\USB#VID_1234&PID_5678#B" + kGuid, 2}};
    LBL_UsbPrinterInfo one{};
    int32_t count = 0;
    EXPECT_EQ(LBL_ListUsbPrinters(&one, 1, &count), 0);
    // The count is the number of interfaces present, not of records written, so a caller can see
    // that its room was too small.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Text(one.serial), u"A");
    EXPECT_EQ(LBL_ListUsbPrinters(nullptr, 0, &count), 0) << "asking for the count only";
    EXPECT_EQ(count, 2);

    EXPECT_EQ(LBL_ListUsbPrinters(&one, 1, nullptr), -4300);
    // A null buffer is accepted only with room for 0 records.
    EXPECT_EQ(LBL_ListUsbPrinters(nullptr, 1, &count), -4300);
    EXPECT_EQ(LBL_ListUsbPrinters(&one, -1, &count), -4301);
    EXPECT_EQ(LBL_GetErrState(), -4301);
    fake().faults.FailAlways(fake::Op::kEnumerateUsbPrinters, true);
    EXPECT_EQ(LBL_ListUsbPrinters(&one, 1, &count), -4302);
    // After a failed enumeration the count is 0, so a caller looping up to it reads no record.
    EXPECT_EQ(count, 0);
}

// The listing says what OpenPort would do, with the same rules: the built-in
// table, the models LBL_AddUsbPrinterId added and those TAVLEN_USB_IDS lists
// (it once called a printer refused that TAVLEN_USB_IDS let OpenPort take).
// A malformed TAVLEN_USB_IDS, which both ignore whole, is named in the detail
// of the listing and of the failed open.
TEST_F(UsbList, VerdictIsOpenPortsForEveryWayOfAdmittingAModel) {
    const struct {
        const char* what;
        const char* ids;  // TAVLEN_USB_IDS; nullptr: unset
        bool addCall;
        int32_t reason;
    } cases[] = {
        {"built-in table only", nullptr, false, LBL_USB_NOT_SUPPORTED},
        {"listed by the variable", "0bad:0bad", false, LBL_USB_TAKEN},
        {"the variable's wildcard", "*", false, LBL_USB_TAKEN},
        {"another model listed", "0bad:0bae", false, LBL_USB_NOT_SUPPORTED},
        {"added by the call", nullptr, true, LBL_USB_TAKEN},
        {"a malformed list", "0bad:0bad,", false, LBL_USB_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Added models outlive a single call. Without this reset the model from the "added by the
        // call" row would still be accepted in the malformed row after it.
        ResetCore();
        fake::Environment() = fake::FakeEnvironment{};
        if (c.ids != nullptr) {
            const std::string ids = c.ids;
            fake::Environment().variables["TAVLEN_USB_IDS"] = std::u16string(ids.begin(), ids.end());
        }
        // Has to come after ResetCore, which would drop the model again.
        if (c.addCall) {
            ASSERT_EQ(LBL_AddUsbPrinterId(0x0bad, 0x0bad), 0);
        }
        fake().usbPrinters = {{u"\\\\?\\USB#VID_0BAD&PID_0BAD#FOREIGN" + kGuid, 3}};
        LBL_UsbPrinterInfo r{};
        int32_t count = 0;
        ASSERT_EQ(LBL_ListUsbPrinters(&r, 1, &count), 0);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(r.reason, c.reason);
        // Copied now because the OpenPort below puts its own detail in place of this one.
        const std::string listed = Detail();
        // The interface has port number 3, so this is OpenPort(9) in refused rows too, and the
        // refusal comes from the model rather than from a missing port.
        const int32_t opened = ::OpenPort(r.openPort);
        EXPECT_EQ(opened == 0, c.reason == LBL_USB_TAKEN) << "OpenPort(" << r.openPort << ") gave " << opened;
        const std::string failed = Detail();
        ::ClosePort();
        if (std::string(c.what) == "a malformed list") {
            const std::string note = "TAVLEN_USB_IDS ignored: '0bad:0bad,' expected vvvv:pppp entries";
            // rfind with position 0 tests for a prefix. The listing still succeeds with 0; the
            // ignored variable is only a remark after the result.
            EXPECT_EQ(listed.rfind("LBL_ListUsbPrinters: 0 success: " + note, 0), 0u) << listed;
            EXPECT_EQ(failed.rfind("OpenPort(9): -1009 ", 0), 0u) << failed;
            EXPECT_NE(failed.find(": " + note), std::string::npos) << failed;
        } else {
            EXPECT_EQ(listed.find("TAVLEN_USB_IDS"), std::string::npos) << listed;
        }
    }
    // The last row leaves a malformed list in the environment, which must not reach later tests.
    fake::Environment() = fake::FakeEnvironment{};
}

}  // namespace
}  // namespace tavlen::test
