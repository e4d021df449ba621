// LBL_ListUsbPrinters: every present USB printer interface with the fields
// and the verdict of the same rules that OpenPort's USB search applies.
#include <algorithm>
#include <string_view>

#include "tavlen.h"
#include "base/codes.h"
#include "transport/argument_note.h"
#include "transport/connection.h"
#include "transport/usb_ids.h"
#include "base/usb_names.h"

namespace tavlen {

namespace {

static_assert(sizeof(LBL_UsbPrinterInfo{}.devicePath) / sizeof(tavlen_char16) == usb::kDevicePathUnits);

struct Listing {
    LBL_UsbPrinterInfo* records;
    std::int32_t capacity;
    std::int32_t found = 0;
};

// The four hexadecimal digits after `tag` ("vid_", "pid_") in the
// lower-case path; -1 when the path has none.
std::int32_t IdAfter(std::u16string_view lower, std::u16string_view tag) {
    const std::size_t at = lower.find(tag);
    if (at == std::u16string_view::npos || at + tag.size() + 4 > lower.size()) return -1;
    std::int32_t value = 0;
    for (std::size_t i = at + tag.size(); i < at + tag.size() + 4; ++i) {
        const char16_t c = lower[i];
        const int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : -1;
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

// The serial number field of the path, as LBL_GetUSBID takes it; empty when
// there is none or it does not fit `capacity` units with its terminator.
void SerialField(std::u16string_view path, tavlen_char16* out, std::size_t capacity) {
    const std::u16string_view serial = usb::PathField(path, 3);
    const std::size_t n = serial.size() < capacity ? serial.size() : 0;
    std::copy_n(serial.begin(), n, out);
    out[n] = 0;
}

bool Describe(void* context, const char16_t* path, std::size_t units) {
    Listing& listing = *static_cast<Listing*>(context);
    const std::int32_t index = listing.found++;
    if (path == nullptr || index >= listing.capacity) return false;
    LBL_UsbPrinterInfo& r = listing.records[index];
    r = LBL_UsbPrinterInfo{};
    const std::size_t kept = std::min(units, usb::kDevicePathUnits - 1);
    for (std::size_t i = 0; i < kept; ++i) r.devicePath[i] = static_cast<tavlen_char16>(path[i]);
    r.devicePath[kept] = 0;
    r.pathCut = kept < units ? 1 : 0;

    char16_t lower[usb::kDevicePathUnits] = {};
    std::copy_n(path, kept, lower);
    usb::LowerCase(lower, kept);
    const std::u16string_view view(lower, kept);
    r.vendorId = IdAfter(view, u"vid_");
    r.productId = IdAfter(view, u"pid_");
    SerialField(std::u16string_view(path, kept), r.serial, sizeof r.serial / sizeof r.serial[0]);
    r.portNumber = -1;
    r.openPort = 0;

    // The same order of tests as the USB search: a path too long for the
    // stored path, a model that is not supported, no port number.
    if (units >= usb::kDevicePathUnits) {
        r.reason = LBL_USB_PATH_TOO_LONG;
        return false;
    }
    r.portNumber = platform::UsbPortNumber(lower);
    // Port number 249 would be OpenPort(255), which means any printer.
    if (r.portNumber >= 0 && r.portNumber + 6 != 255) r.openPort = r.portNumber + 6;
    if (!usb::TakesModel(view)) {
        r.reason = LBL_USB_NOT_SUPPORTED;
    } else if (r.portNumber < 0) {
        r.reason = LBL_USB_NO_PORT_NUMBER;
    } else {
        r.reason = LBL_USB_TAKEN;
    }
    return false;
}

}  // namespace

}  // namespace tavlen

extern "C" TAVLEN_API int32_t LBL_ListUsbPrinters(LBL_UsbPrinterInfo* records, int32_t capacity, int32_t* count) {
    const tavlen::ContextLock contextLock;
    using tavlen::codes::Of;
    using tavlen::codes::Role;
    constexpr const char* kCall = "LBL_ListUsbPrinters";
    const tavlen::CallName name(tavlen::codes::NameOf(kCall));
    if (count == nullptr) return tavlen::StoreNoted(Of(kCall, Role::kRefused), tavlen::NullNote("count"));
    if (records == nullptr && capacity > 0) {
        return tavlen::StoreNoted(Of(kCall, Role::kRefused),
                                  tavlen::ArgumentNote("records").Text("null with a capacity of ").Number(capacity));
    }
    if (capacity < 0) {
        return tavlen::StoreNoted(Of(kCall, Role::kBadCapacity),
                                  tavlen::ArgumentNote("capacity").Number(capacity).Text(" is negative"));
    }
    *count = 0;
    tavlen::Listing listing{records, capacity};
    if (!tavlen::platform::EnumerateUsbPrinters(&tavlen::Describe, &listing).value) {
        return tavlen::StoreError(Of(kCall, Role::kListUnavailable));
    }
    *count = listing.found;
    // The listing took the same rules as OpenPort; a malformed
    // TAVLEN_USB_IDS, which both ignore whole, is said in the detail.
    char note[tavlen::kFailureSubjectBytes];
    if (tavlen::usb::DescribeMalformedIds(note, sizeof note)) tavlen::NoteSuccess(note);
    return 0;
}
