// Pure text handling for USB printer discovery: the table of accepted
// printer identifiers, device-path case folding, the registry key that holds
// an interface's port number, and the sysfs texts the Linux backend reads.
// Nothing here touches the system, so every host tests it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavlen::usb {

// Capacity of the stored device path, terminator included. Longer paths are
// refused rather than cut: a cut path would name another interface.
inline constexpr std::size_t kDevicePathUnits = 260;

// The interface class of USB printers, in the lower-case form that device
// paths and the registry use.
inline constexpr std::u16string_view kPrinterClassGuid = u"{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

// One supported printer model: fragments of its vendor and product
// identifiers (3 or 4 lower-case hexadecimal digits) that its lower-case
// device path contains.
struct IdPair {
    std::u16string_view vendor;
    std::u16string_view product;
};

// The supported models, tested in this order. Set at build time: replace
// these values with the identifiers of the models the library supports.
inline constexpr IdPair kAcceptedIds[5] = {
    {u"1234", u"5678"}, {u"1234", u"5679"}, {u"1234", u"567a"}, {u"1234", u"567b"}, {u"1234", u"567c"},
};

// ASCII letters to lower case, everything else unchanged: device paths are
// ASCII, and no locale takes part.
void LowerCase(char16_t* text, std::size_t units);

// The `number`th field (1 for the first) of a device path, the fields
// separated by '#' and a run of '#' counting as one separator:
// "\\\\?\\usb#vid_1234&pid_5678#a1b2c3#{...}" has the serial number "a1b2c3"
// as its third. Empty when the path has fewer fields.
std::u16string_view PathField(std::u16string_view path, int number);

// True when the lower-case `path` contains both fragments of one pair of
// `pairs`, each anywhere in it.
bool AcceptedPrinter(std::u16string_view path, const IdPair* pairs, std::size_t count);
inline bool AcceptedPrinter(std::u16string_view path) { return AcceptedPrinter(path, kAcceptedIds, 5); }

// Writes the registry key (below HKEY_LOCAL_MACHINE) under which the printing
// class keeps the "Port Number" of the interface at `path`: every backslash
// of the path becomes "#". NUL-terminates `out`. False, with `out` empty,
// when the key does not fit in `capacity` units.
bool PortNumberKey(std::u16string_view path, char16_t* out, std::size_t capacity);

// ---- Linux sysfs ------------------------------------------------------------

// A USB identifier file ("idVendor", "idProduct"): exactly four hexadecimal
// digits and an optional line end. Returns the four digits in lower case
// (into out[0..3]), false for anything else.
bool ParseUsbId(std::string_view text, char16_t out[4]);

// A "dev" file ("180:3\n"): returns the minor number, or -1 when the text is
// not MAJOR:MINOR with a line end at most.
std::int64_t ParseDeviceMinor(std::string_view text);

// Builds the device path that the Linux backend reports for a printer:
// "<node>#vid_<vendor>&pid_<product>#<serial>#<class guid>", the same field
// layout as a Windows device path, so that the identifier filter and the
// serial number field work alike. The node's bytes are widened one by one
// (the path names the printer; the backend opens the node it came from).
// Serial bytes other than ASCII letters,
// digits, '-', '_' and '.' become '_'; a missing serial is "0". False, with
// `out` empty, when the path does not fit in `capacity` units (terminator
// included).
bool LinuxDevicePath(std::string_view node, const char16_t vendor[4], const char16_t product[4],
                     std::string_view serial, char16_t* out, std::size_t capacity);

}  // namespace tavlen::usb
