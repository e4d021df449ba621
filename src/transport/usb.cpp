#include "transport/usb.h"

#include <algorithm>

#include "base/usb_names.h"
#include "transport/usb_ids.h"

namespace tavlen {

namespace {

struct Search {
    const UsbWanted* wanted;
    platform::PortHandle found = platform::kInvalidHandle;
};

// Examines one interface; true ends the enumeration with `found` open.
bool Examine(void* context, const char16_t* path, std::size_t units) {
    Search& search = *static_cast<Search*>(context);
    const UsbWanted& wanted = *search.wanted;
    // A path that the stored path cannot hold whole is refused: cut short it
    // would name, filter and open something else.
    if (path == nullptr || units >= usb::kDevicePathUnits) return false;

    if (!wanted.checkPort && wanted.path != nullptr) {
        std::fill_n(wanted.path, usb::kDevicePathUnits, u'\0');
        std::copy_n(path, units, wanted.path);
    }
    char16_t lower[usb::kDevicePathUnits] = {};
    std::copy_n(path, units, lower);
    usb::LowerCase(lower, units);
    const std::u16string_view model(lower, units);
    if (!usb::TakesModel(model)) return false;

    if (wanted.checkPort) {
        const std::int32_t number = platform::UsbPortNumber(lower);
        if (number < 0) return false;
        if (!wanted.anyPort && static_cast<std::uint32_t>(number) != wanted.port) return false;
    }

    if (wanted.stored != nullptr) std::copy_n(lower, usb::kDevicePathUnits, wanted.stored);
    search.found = platform::OpenUsbPrinter(lower).value;
    return platform::IsValid(search.found);
}

}  // namespace

platform::Result<platform::PortHandle> FindUsbPrinter(const UsbWanted& wanted) {
    Search search{&wanted};
    const platform::Result<bool> listed = platform::EnumerateUsbPrinters(&Examine, &search);
    if (platform::IsValid(search.found)) return {search.found};
    return {platform::kInvalidHandle, listed.error};
}

}  // namespace tavlen
