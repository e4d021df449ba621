// USB printer models added by the caller or by TAVLEN_USB_IDS.
#include "transport/usb_ids.h"
#include "base/utf.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "base/usb_names.h"
#include "platform/platform.h"
#include "tavlen.h"
#include "transport/failure.h"
#include "transport/site_codes.h"
#include "transport/trace.h"

namespace tavlen::usb {

namespace {

// The store behind AddId and AcceptedByAddedIds. Slots 0 up to `count` hold the models, with no
// pair twice, because AddId looks for a duplicate before it appends. A wildcard takes no slot: it
// is a flag that lets the lookup skip the models.
struct Added {
    UsbId ids[kMaxAddedIds] = {};
    std::size_t count = 0;
    bool wildcard = false;
    // The last malformed TAVLEN_USB_IDS value warned about.
    char16_t warned[512] = {};
    bool warnedAny = false;
};

// The store is built at the first call. It has no lock of its own, so a caller must hold
// StoreLock() for as long as it uses the returned reference.
Added& Store() {
    static Added added;
    return added;
}

// The added models are shared by every context: calls of several threads may
// add and look them up at once.
std::mutex& StoreLock() {
    static std::mutex lock;
    return lock;
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

template <typename Char>
std::basic_string_view<Char> Trim(std::basic_string_view<Char> s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Four digits at most keep the value at FFFF or below, so ParseList can narrow it to 16 bits
// without loss. "4b8" reads as 0x4B8. On a bad digit `value` keeps what was read so far, so use it
// after true alone.
template <typename Char>
bool ParseHex(std::basic_string_view<Char> s, std::uint32_t& value) {
    if (s.empty() || s.size() > 4) return false;
    value = 0;
    for (Char c : s) {
        const int d = HexDigit(static_cast<char16_t>(c));
        if (d < 0) return false;
        value = value * 16 + static_cast<std::uint32_t>(d);
    }
    return true;
}

template <typename Char>
bool ParseList(std::basic_string_view<Char> text, IdList& out) {
    out = IdList{};
    // Blank text has to leave here: the loop below would see one empty entry without a colon and
    // refuse it.
    if (Trim(text).empty()) return true;
    // Entries collect in a local list, so a bad third entry cannot leave the first two in `out`.
    IdList list;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(static_cast<Char>(','), start);
        const std::basic_string_view<Char> entry =
            Trim(text.substr(start, comma == std::basic_string_view<Char>::npos ? text.size() - start : comma - start));
        if (entry.size() == 1 && entry[0] == static_cast<Char>('*')) {
            list.wildcard = true;
        } else {
            const std::size_t colon = entry.find(static_cast<Char>(':'));
            if (colon == std::basic_string_view<Char>::npos) return false;
            std::uint32_t vendor = 0, product = 0;
            if (!ParseHex(entry.substr(0, colon), vendor) || !ParseHex(entry.substr(colon + 1), product)) return false;
            if ((vendor == 0) != (product == 0)) return false;
            if (vendor == 0) {
                list.wildcard = true;
            } else {
                // The limit counts models, repeated ones included; wildcard entries use no slot.
                if (list.count == kMaxListedIds) return false;
                list.ids[list.count++] = {static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(product)};
            }
        }
        if (comma == std::basic_string_view<Char>::npos) break;
        start = comma + 1;
    }
    out = list;
    return true;
}

// Whether `path` holds `tag` followed by the four lower-case digits of
// `value` and no further hexadecimal digit.
bool PathHas(std::u16string_view path, std::u16string_view tag, std::uint16_t value) {
    char16_t wanted[8] = {};
    // The tag must be exactly four units long, since the digits always go to places 4 to 7 of the
    // buffer.
    std::copy(tag.begin(), tag.end(), wanted);
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    // The shifts are 12, 8, 4 and 0, highest digit first: 0x04B8 gives "04b8", with the leading
    // zero kept.
    for (int i = 0; i < 4; ++i) wanted[4 + i] = kDigits[(value >> (12 - 4 * i)) & 0xF];
    const std::u16string_view needle(wanted, 8);
    // A match followed by one more hexadecimal digit is passed over and the search goes on, since
    // the path may hold the right field further along.
    for (std::size_t at = path.find(needle); at != std::u16string_view::npos; at = path.find(needle, at + 1)) {
        const std::size_t after = at + needle.size();
        if (after == path.size() || HexDigit(path[after]) < 0) return true;
    }
    return false;
}

void WarnOnce(std::u16string_view value) {
    const std::lock_guard<std::mutex> guard(StoreLock());
    Added& a = Store();
    const std::size_t units = std::min(value.size(), std::size(a.warned) - 1);
    // Both sides are compared at the stored length. Of a longer value the first 511 units count,
    // so two values that differ after those give one warning.
    if (a.warnedAny && std::u16string_view(a.warned) == value.substr(0, units)) return;
    std::fill(std::begin(a.warned), std::end(a.warned), u'\0');
    std::copy_n(value.begin(), units, a.warned);
    a.warnedAny = true;
    trace::Note(std::string("TAVLEN_USB_IDS ignored: ") + kIdsRule);
}

}  // namespace

bool ParseIdList(std::string_view text, IdList& out) { return ParseList(text, out); }

bool PathNamesModel(std::u16string_view path, UsbId id) {
    return PathHas(path, u"vid_", id.vendor) && PathHas(path, u"pid_", id.product);
}

std::int32_t AddId(std::uint32_t vendor, std::uint32_t product) {
    if (vendor > 0xFFFF || product > 0xFFFF || (vendor == 0) != (product == 0)) return site::kBadUsbId;
    const std::lock_guard<std::mutex> guard(StoreLock());
    Added& a = Store();
    if (vendor == 0) {
        a.wildcard = true;
        return 0;
    }
    const UsbId id{static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(product)};
    for (std::size_t i = 0; i < a.count; ++i) {
        if (a.ids[i].vendor == id.vendor && a.ids[i].product == id.product) return 0;
    }
    // Tested after the search for a duplicate, so adding a known model again still returns 0 when
    // the list is full.
    if (a.count == kMaxAddedIds) return site::kUsbIdListFull;
    a.ids[a.count++] = id;
    return 0;
}

bool AcceptedByAddedIds(std::u16string_view path) {
    {
        // The inner block releases the lock before the variable is read. WarnOnce takes the same
        // mutex, which is not recursive, so calling it with the lock held would hang.
        const std::lock_guard<std::mutex> guard(StoreLock());
        const Added& a = Store();
        if (a.wildcard) return true;
        for (std::size_t i = 0; i < a.count; ++i) {
            if (PathNamesModel(path, a.ids[i])) return true;
        }
    }
    char16_t value[1024];
    const std::size_t units = platform::EnvironmentText("TAVLEN_USB_IDS", value, std::size(value));
    if (units == 0) return false;
    IdList listed;
    if (units >= std::size(value) || !ParseList(std::u16string_view(value, units), listed)) {
        WarnOnce(units >= std::size(value) ? std::u16string_view(u"(too long)") : std::u16string_view(value, units));
        return false;
    }
    if (listed.wildcard) return true;
    for (std::size_t i = 0; i < listed.count; ++i) {
        if (PathNamesModel(path, listed.ids[i])) return true;
    }
    return false;
}

// The built-in table is asked first; for a model it knows, neither the lock nor the environment
// variable is touched.
bool TakesModel(std::u16string_view path) { return AcceptedPrinter(path) || AcceptedByAddedIds(path); }

bool DescribeMalformedIds(char* out, std::size_t capacity) {
    char16_t value[1024];
    const std::size_t units = platform::EnvironmentText("TAVLEN_USB_IDS", value, std::size(value));
    if (units == 0 || capacity == 0) return false;
    IdList listed;
    const bool tooLong = units >= std::size(value);
    if (!tooLong && ParseList(std::u16string_view(value, units), listed)) return false;
    std::size_t n = utf::CopyUtf8("TAVLEN_USB_IDS ignored: '", out, capacity);
    if (tooLong) {
        n += utf::CopyUtf8("(too long)", out + n, capacity - n);
    } else {
        // In this branch `units` is below 1024, so the terminator stays inside the buffer.
        value[units] = 0;
        n += utf::ToUtf8(value, out + n, capacity - n);
    }
    n += utf::CopyUtf8("' ", out + n, capacity - n);
    utf::CopyUtf8(kIdsRule, out + n, capacity - n);
    return true;
}

void ResetAddedIds() {
    const std::lock_guard<std::mutex> guard(StoreLock());
    Store() = Added{};
}

}  // namespace tavlen::usb
