// LBL_ListUsbPrinters on the fake platform: every interface listed with its
// fields and the reason OpenPort would or would not take it.
#include <string>
#include <vector>

#include "core_fixture.h"

namespace tavlen::test {
namespace {

// Checks what LBL_ListUsbPrinters reports about printers planted in the fake platform's
// usbPrinters list. The first test reads back a full set of records and compares each field with a
// table whose rows stand in enumeration order. The second covers a caller whose array is too
// small, refused arguments and a failed enumeration. Listing must not open a printer, so open
// failures are switched on and the log of opens has to stay empty.
const std::u16string kGuid = u"#{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}";

std::u16string Text(const tavlen_char16* s) {
    std::u16string out;
    for (; *s != 0; ++s) out += static_cast<char16_t>(*s);
    return out;
}

class UsbList : public CoreTest {};

TEST_F(UsbList, ListsEveryInterfaceWithItsFieldsAndVerdict) {
    // 26 units of frame, 240 of serial and 39 of GUID make 305, more than a 260-unit path field
    // can hold.
    const std::u16string tooLong = u"\\\\?\\USB#VID_1234&PID_5678#" + std::u16string(240, u'L') + kGuid;
    fake().usbPrinters = {
        {u"\\\\?\\USB#VID_0BAD&PID_0BAD#FOREIGN" + kGuid, 3},
        {u"\\\\?\\USB#VID_1234&PID_5678#00NOPORT" + kGuid, -1},
        {u"\\\\?\\USB#VID_1234&PID_567A#A1B2C3" + kGuid, 1},
        {tooLong, 2},
        {u"\\\\?\\USB#VID_1234&PID_567B#B2" + kGuid, 249},
    };
    // No interface would open: the list does not ask.
    fake().faults.FailAlways(fake::Op::kOpenUsbPrinter, true);
    std::vector<LBL_UsbPrinterInfo> records(8);
    // Starts at a value no listing gives, so the 5 below must come from the call.
    int32_t count = -1;
    ASSERT_EQ(LBL_ListUsbPrinters(records.data(), 8, &count), 0);
    ASSERT_EQ(count, 5);
    // openPort is the port number plus 6, so 3 gives 9, and it is 0 when OpenPort has no value for
    // the printer. 249 + 6 would be 255, which already means any printer. The path that is too
    // long keeps port number -1 although the fake holds 2 for it.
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
    // 259 units and the terminator fill the field. The cut record still gets its vendor and
    // product, but no serial.
    EXPECT_EQ(Text(records[3].devicePath), tooLong.substr(0, 259));
    EXPECT_TRUE(fake().usbOpens.empty()) << "listing opens nothing";
    EXPECT_EQ(LBL_GetErrState(), 0);
}

TEST_F(UsbList, CountsBeyondTheRoomAndRefusesBadArguments) {
    fake().usbPrinters = {{u"\\\\?\\USB#VID_1234&PID_5678#A" + kGuid, 1},
                          {u"\\\\?\\USB#VID_1234&PID_5678#B" + kGuid, 2}};
    // Room for one record with two printers present: the call succeeds, fills in the first and
    // still counts both.
    LBL_UsbPrinterInfo one{};
    int32_t count = 0;
    EXPECT_EQ(LBL_ListUsbPrinters(&one, 1, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Text(one.serial), u"A");
    EXPECT_EQ(LBL_ListUsbPrinters(nullptr, 0, &count), 0) << "asking for the count only";
    EXPECT_EQ(count, 2);

    EXPECT_EQ(LBL_ListUsbPrinters(&one, 1, nullptr), -4300);
    // A null array is accepted only together with a room of 0, as in the count query above.
    EXPECT_EQ(LBL_ListUsbPrinters(nullptr, 1, &count), -4300);
    EXPECT_EQ(LBL_ListUsbPrinters(&one, -1, &count), -4301);
    EXPECT_EQ(LBL_GetErrState(), -4301);
    fake().faults.FailAlways(fake::Op::kEnumerateUsbPrinters, true);
    EXPECT_EQ(LBL_ListUsbPrinters(&one, 1, &count), -4302);
    // After a failed enumeration the count reads 0, so a caller looping up to it touches no
    // records.
    EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace tavlen::test
