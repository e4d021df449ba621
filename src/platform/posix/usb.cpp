// Linux backend of USB printer discovery: the usblp printers that sysfs
// lists in the usbmisc class, with their identifiers from the USB device
// above each interface, and their nodes in /dev/usb.
#include <dirent.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/backend.h"
#include "platform/posix/ports.h"
#include "base/usb_names.h"

namespace tavlen::platform {

namespace {

std::string DirFromEnv(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : fallback;
}

// A small sysfs attribute; false when it cannot be read.
bool ReadAttribute(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    char buffer[256];
    ssize_t n;
    do {
        n = ::read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n < 0) return false;
    out.assign(buffer, static_cast<std::size_t>(n));
    return true;
}

// Room for device paths beyond what the library takes: a path too long to
// be taken is still reported whole, so the core can say why it refuses it.
constexpr std::size_t kReportedPathUnits = 1024;

struct Printer {
    std::string classEntry;  // directory of lpN in the class directory
    std::string node;        // its device node
    char16_t path[kReportedPathUnits];
    std::size_t units;
};

// Calls `each` for every listed printer whose identifiers can be read, in
// the order of their numbers; `each` returns true to stop. False, with the
// reason, when the class directory cannot be read.
Result<bool> ForEachPrinter(const std::function<bool(Printer&)>& each) {
    const std::string classDir = DirFromEnv("TAVLEN_USB_CLASS_DIR", "/sys/class/usbmisc");
    const std::string devDir = DirFromEnv("TAVLEN_USB_DEV_DIR", "/dev/usb");
    DIR* dir = ::opendir(classDir.c_str());
    // Without the usblp driver the class has no directory: no printers.
    if (dir == nullptr) return {errno == ENOENT, errno};
    std::vector<std::pair<unsigned long, std::string>> names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() < 3 || name.size() > 12 || name.compare(0, 2, "lp") != 0) continue;
        if (!std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        names.emplace_back(std::strtoul(name.c_str() + 2, nullptr, 10), name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());

    for (const auto& [number, name] : names) {
        Printer p{};
        p.classEntry = classDir + "/" + name;
        p.node = devDir + "/" + name;
        // "device" is the USB interface; the identifiers belong to the USB
        // device above it.
        const std::string usbDevice = p.classEntry + "/device/../";
        std::string vendorText, productText, serial;
        char16_t vendor[4], product[4];
        if (!ReadAttribute(usbDevice + "idVendor", vendorText) || !usb::ParseUsbId(vendorText, vendor)) continue;
        if (!ReadAttribute(usbDevice + "idProduct", productText) || !usb::ParseUsbId(productText, product)) continue;
        if (!ReadAttribute(usbDevice + "serial", serial)) serial.clear();
        if (!usb::LinuxDevicePath(p.node, vendor, product, serial, p.path, kReportedPathUnits)) continue;
        p.units = std::char_traits<char16_t>::length(p.path);
        if (each(p)) break;
    }
    return {true};
}

// Finds the printer whose lower-case path is `path` and calls `use` on it.
void WithPrinter(const char16_t* path, const std::function<void(Printer&)>& use) {
    ForEachPrinter([&](Printer& p) {
        usb::LowerCase(p.path, p.units);
        if (std::u16string_view(p.path, p.units) != std::u16string_view(path)) return false;
        use(p);
        return true;
    });
}

}  // namespace

Result<bool> EnumerateUsbPrinters(UsbVisitor visit, void* context) {
    return ForEachPrinter([&](Printer& p) { return visit(context, p.path, p.units); });
}

std::int32_t UsbPortNumber(const char16_t* path) {
    std::int32_t number = -1;
    WithPrinter(path, [&](Printer& p) {
        std::string dev;
        if (!ReadAttribute(p.classEntry + "/dev", dev)) return;
        const std::int64_t minor = usb::ParseDeviceMinor(dev);
        // lp0 is the first printer port, as USB001 is on Windows.
        if (minor >= 0 && minor < 65535) number = static_cast<std::int32_t>(minor + 1);
    });
    return number;
}

Result<PortHandle> OpenUsbPrinter(const char16_t* path) {
    Result<PortHandle> opened{kInvalidHandle, ENODEV};
    WithPrinter(path, [&](Printer& p) { opened = posix::OpenDeviceNode(p.node); });
    return opened;
}

bool UsbPrinterStatus(PortHandle port, std::uint8_t& status) {
    // usblp answers LPGETSTATUS with the printer-class port status byte in
    // an int; every other kind of descriptor refuses the request.
    int value = 0;
    if (!IsValid(port) || ::ioctl(posix::PortFd(port), LPGETSTATUS, &value) != 0) return false;
    status = static_cast<std::uint8_t>(value);
    return true;
}

Result<PipeHandle> OpenUsbReadPipe(const char16_t* pipePath) {
    // usblp has one node per printer for both directions: the read pipe is
    // that node, opened for reading.
    constexpr std::u16string_view kPipe = u"\\pipe00";
    std::u16string path(pipePath);
    usb::LowerCase(path.data(), path.size());
    if (path.size() <= kPipe.size() || path.compare(path.size() - kPipe.size(), kPipe.size(), kPipe) != 0) {
        return {kInvalidHandle, ENOENT};
    }
    path.resize(path.size() - kPipe.size());
    std::string node;
    WithPrinter(path.c_str(), [&](Printer& p) { node = p.node; });
    if (node.empty()) return {kInvalidHandle, ENOENT};
    const int fd = posix::Adopt(::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd < 0) return posix::Failed<PipeHandle>(kInvalidHandle);
    return {PipeHandle{fd}};
}

PipeReadResult ReadUsbPipe(PipeHandle pipe, void* out, std::uint32_t capacity, std::uint32_t timeoutMs) {
    const int fd = static_cast<int>(pipe.value);
    pollfd p{fd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, static_cast<int>(timeoutMs));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return {PipeReadResult::Status::kFailed, 0};
    if (ready == 0) return {PipeReadResult::Status::kTimedOut, 0};
    for (;;) {
        const ssize_t n = ::read(fd, out, capacity);
        if (n >= 0) return {PipeReadResult::Status::kRead, static_cast<std::uint32_t>(n)};
        if (errno == EINTR) continue;
        // Woken without data (a writer came and went): nothing was read.
        if (errno == EAGAIN) return {PipeReadResult::Status::kRead, 0};
        return {PipeReadResult::Status::kFailed, 0};
    }
}

void CloseUsbReadPipe(PipeHandle pipe) {
    if (IsValid(pipe)) ::close(static_cast<int>(pipe.value));
}

}  // namespace tavlen::platform
