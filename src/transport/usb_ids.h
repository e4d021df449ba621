// USB printer models that callers add to the built-in table: by call
// (LBL_AddUsbPrinterId) and by the environment variable TAVLEN_USB_IDS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavlen::usb {

struct UsbId {
    std::uint16_t vendor;
    std::uint16_t product;
};

// Models that LBL_AddUsbPrinterId can add, beyond the wildcard.
inline constexpr std::size_t kMaxAddedIds = 64;
// Entries that TAVLEN_USB_IDS may list.
inline constexpr std::size_t kMaxListedIds = 64;

struct IdList {
    UsbId ids[kMaxListedIds] = {};
    std::size_t count = 0;
    bool wildcard = false;
};

// Reads a list of models: entries "vvvv:pppp" (one to four hexadecimal
// digits each, either case) joined by commas, spaces around an entry
// allowed, or "*" (any printer). "0:0" is the wildcard too. False, with
// `out` empty, when any entry is malformed, an identifier exceeds FFFF,
// only one of the pair is 0, an entry is empty, or there are more than
// kMaxListedIds entries: a list is taken whole or not at all. An empty or
// all-blank text is an empty list.
bool ParseIdList(std::string_view text, IdList& out);

// True when the lower-case device `path` names "vid_vvvv" and "pid_pppp"
// of the model, each as four digits not followed by another hexadecimal
// digit.
bool PathNamesModel(std::u16string_view path, UsbId id);

// Adds a model (0, 0: any printer). 0, or a negative code.
std::int32_t AddId(std::uint32_t vendor, std::uint32_t product);

// True when an added model, a model that TAVLEN_USB_IDS lists or a wildcard
// takes the printer at the lower-case `path`. The variable is read at each
// call; a malformed value is ignored whole, with one warning line for each
// new value.
bool AcceptedByAddedIds(std::u16string_view path);

// Whether the lower-case device `path` names a model that OpenPort takes:
// one of the built-in table, an added one, one TAVLEN_USB_IDS lists, or any
// with a wildcard. The one rule of the USB search and of the listing.
bool TakesModel(std::u16string_view path);

// The sentence that says what TAVLEN_USB_IDS must hold.
inline constexpr const char* kIdsRule = "expected vvvv:pppp entries in hexadecimal joined by commas, or *";

// When TAVLEN_USB_IDS is set but malformed, and so ignored whole: true, with
// "TAVLEN_USB_IDS ignored: '<value>' <kIdsRule>" (UTF-8, cut to `capacity`)
// in `out`. False when it is unset, empty or well formed.
bool DescribeMalformedIds(char* out, std::size_t capacity);

// Forgets the added models and the warned value (for tests).
void ResetAddedIds();

}  // namespace tavlen::usb
