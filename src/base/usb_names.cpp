/*
 * Recognises supported printers by their device path, and builds or parses the texts used to find
 * them: a registry key, sysfs identifiers and numbers, and a Linux path in the Windows field
 * layout. Matching is exact, so a path must be in lower case before it is tested. Both builders
 * write through one bounded writer whose failure sticks. They need not check each step, since its
 * final call reports the failure and empties the output.
 */
#include "base/usb_names.h"

namespace tavlen::usb {

void LowerCase(char16_t* text, std::size_t units) {
    for (std::size_t i = 0; i < units; ++i) {
        if (text[i] >= u'A' && text[i] <= u'Z') text[i] = static_cast<char16_t>(text[i] - u'A' + u'a');
    }
}

bool AcceptedPrinter(std::u16string_view path, const IdPair* pairs, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // An empty fragment is found in every path, so a half-filled pair would otherwise accept
        // printers on its other half alone.
        if (pairs[i].vendor.empty() || pairs[i].product.empty()) continue;
        if (path.find(pairs[i].vendor) != std::u16string_view::npos &&
            path.find(pairs[i].product) != std::u16string_view::npos) {
            return true;
        }
    }
    return false;
}

namespace {

// Appends to a bounded, NUL-terminated output; false once it would not fit.
class Writer {
public:
    Writer(char16_t* out, std::size_t capacity) : out_(out), cap_(capacity) {
        if (cap_ != 0) out_[0] = 0;
    }
    bool Put(char16_t c) {
        // After a refusal size_ no longer grows, so later units are refused too and the text
        // cannot continue past a gap.
        if (size_ + 1 >= cap_) return ok_ = false;
        out_[size_++] = c;
        out_[size_] = 0;
        return true;
    }
    bool Put(std::u16string_view s) {
        for (char16_t c : s) {
            if (!Put(c)) return false;
        }
        return true;
    }
    bool Put(std::string_view s) {
        for (char c : s) {
            if (!Put(static_cast<char16_t>(static_cast<unsigned char>(c)))) return false;
        }
        return true;
    }
    // False, with the output emptied, when anything did not fit.
    bool Finish() {
        if (!ok_ && cap_ != 0) out_[0] = 0;
        return ok_ && cap_ != 0;
    }

private:
    char16_t* out_;
    std::size_t cap_;
    std::size_t size_ = 0;
    bool ok_ = true;
};

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view WithoutLineEnd(std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return text;
}

}  // namespace

bool PortNumberKey(std::u16string_view path, char16_t* out, std::size_t capacity) {
    Writer w(out, capacity);
    w.Put(u"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\");
    w.Put(kPrinterClassGuid);
    w.Put(u'\\');
    for (char16_t c : path) {
        if (!w.Put(c == u'\\' ? u'#' : c)) break;
    }
    w.Put(u"\\#\\Device Parameters");
    return w.Finish();
}

bool ParseUsbId(std::string_view text, char16_t out[4]) {
    text = WithoutLineEnd(text);
    if (text.size() != 4) return false;
    // All four digits are checked before any is written, so out is unchanged on failure. It gets
    // no terminator on success.
    for (std::size_t i = 0; i < 4; ++i) {
        if (HexValue(text[i]) < 0) return false;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        const char c = text[i];
        out[i] = static_cast<char16_t>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    }
    return true;
}

std::int64_t ParseDeviceMinor(std::string_view text) {
    text = WithoutLineEnd(text);
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return -1;
    // Only the first colon is exempt, so a second one fails as a non-digit: 180:3:1 gives -1.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i != colon && (text[i] < '0' || text[i] > '9')) return -1;
    }
    const std::string_view minor = text.substr(colon + 1);
    if (minor.size() > 9) return -1;  // far beyond any real minor number
    std::int64_t value = 0;
    for (char c : minor) value = value * 10 + (c - '0');
    return value;
}

bool LinuxDevicePath(std::string_view node, const char16_t vendor[4], const char16_t product[4],
                     std::string_view serial, char16_t* out, std::size_t capacity) {
    // Constructed before the node is checked, because its constructor empties out and the early
    // return below relies on that.
    Writer clean(out, capacity);
    // The node is the open target; a '#' in it would move every field.
    if (node.empty() || node.find('#') != std::string_view::npos) return false;
    clean.Put(node);
    clean.Put(u"#vid_");
    clean.Put(std::u16string_view(vendor, 4));
    clean.Put(u"&pid_");
    clean.Put(std::u16string_view(product, 4));
    clean.Put(u'#');
    serial = WithoutLineEnd(serial);
    // PathField takes a run of '#' as one separator, so an empty serial would make the class GUID
    // the third field.
    if (serial.empty()) clean.Put(u'0');
    for (char c : serial) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.';
        clean.Put(plain ? static_cast<char16_t>(c) : u'_');
    }
    clean.Put(u'#');
    clean.Put(kPrinterClassGuid);
    return clean.Finish();
}

// The returned view points into the text of path and must not outlive it.
std::u16string_view PathField(std::u16string_view path, int number) {
    std::size_t i = 0;
    // Leading separators are skipped as well. In a#b##c the third field is c. A number below 1
    // matches no field and gives an empty view.
    for (int field = 1; i < path.size(); ++field) {
        while (i < path.size() && path[i] == u'#') ++i;
        std::size_t stop = i;
        while (stop < path.size() && path[stop] != u'#') ++stop;
        if (field == number) return path.substr(i, stop - i);
        i = stop;
    }
    return {};
}

}  // namespace tavlen::usb
