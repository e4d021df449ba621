// Windows backend of USB printers: the device interfaces of the USB printing
// class, their port numbers from the registry, the open, the class's status
// request and the read pipe.
#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <setupapi.h>

#include <cstddef>
#include <cwchar>

#include "platform/platform.h"
#include "platform/win32/handles.h"
#include "platform/win32/ports.h"
#include "base/usb_names.h"

namespace tavlen::platform {

using win32::AsHandle;
using win32::FromHandle;

namespace {

// The USB printing class's device interface.
const GUID kUsbPrintInterface = {0x28d78fad, 0x5a12, 0x11d1, {0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03, 0xa8, 0xc2}};

// Consecutive indices that may fail for other reasons than the end of the
// list before the list counts as ended: a set that fails every index would
// otherwise be walked through all 2^32 of them.
constexpr DWORD kMaxFailuresInARow = 256;

// Detail records larger than this are not real device paths.
constexpr DWORD kMaxDetailBytes = 64 * 1024;

const wchar_t* Wide(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }

// Fetches the device path of one interface and hands it to the visitor;
// returns the visitor's answer (false when the path cannot be had).
bool VisitInterface(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& iface, UsbVisitor visit, void* context) {
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &required, nullptr);
    constexpr DWORD kPathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath);
    if (required < kPathOffset + sizeof(WCHAR) || required > kMaxDetailBytes) return false;
    auto* detail =
        static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, required));
    if (detail == nullptr) return false;
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    bool stop = false;
    if (SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, required, nullptr, nullptr)) {
        // The path ends at its terminator, which must lie inside the record.
        const std::size_t room = (required - kPathOffset) / sizeof(WCHAR);
        const std::size_t units = wcsnlen(detail->DevicePath, room);
        if (units < room) stop = visit(context, reinterpret_cast<const char16_t*>(detail->DevicePath), units);
    }
    HeapFree(GetProcessHeap(), 0, detail);
    return stop;
}

}  // namespace

Result<bool> EnumerateUsbPrinters(UsbVisitor visit, void* context) {
    const HDEVINFO set =
        SetupDiGetClassDevsW(&kUsbPrintInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return win32::Failed(false);
    DWORD failures = 0;
    DWORD ended = 0;
    for (DWORD index = 0; failures < kMaxFailuresInARow; ++index) {
        SP_DEVICE_INTERFACE_DATA iface{};
        iface.cbSize = sizeof iface;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &kUsbPrintInterface, index, &iface)) {
            ended = GetLastError();
            if (ended == ERROR_NO_MORE_ITEMS) break;
            ++failures;  // this index failed; later ones may not
            continue;
        }
        failures = 0;
        if (VisitInterface(set, iface, visit, context)) {
            ended = 0;
            break;
        }
    }
    SetupDiDestroyDeviceInfoList(set);
    return {true, static_cast<std::int32_t>(ended)};
}

std::int32_t UsbPortNumber(const char16_t* path) {
    char16_t key[1024];
    if (!usb::PortNumberKey(path, key, sizeof key / sizeof key[0])) return -1;
    HKEY parameters = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(key), 0, KEY_READ, &parameters) != ERROR_SUCCESS) return -1;
    DWORD type = REG_NONE;
    DWORD value = 0;
    DWORD size = sizeof value;
    const LONG r = RegQueryValueExW(parameters, L"Port Number", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(parameters);
    // Only a whole DWORD counts: a shorter value would leave bytes unset, and
    // a number above 65535 would alias a real port by its low bits.
    if (r != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value || value > 65535) return -1;
    return static_cast<std::int32_t>(value);
}

Result<PortHandle> OpenUsbPrinter(const char16_t* path) {
    // Overlapped, as the parallel ports, so that a write can be waited for
    // with a time limit and stopped.
    const Result<PortHandle> opened = win32::Opened<PortHandle>(
        CreateFileW(Wide(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    return {win32::WithPortEvent(opened.value), opened.error};
}

namespace {

// IOCTL_USBPRINT_GET_LPT_STATUS of the USB printing class.
constexpr DWORD kGetLptStatus = 0x220030;

}  // namespace

bool UsbPrinterStatus(PortHandle port, std::uint8_t& status) {
    BYTE in = 0;
    BYTE out = 0;
    DWORD returned = 0;
    if (!IsValid(port)) return false;
    // The handle is overlapped: the request waits for its own event.
    OVERLAPPED record{};
    record.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (record.hEvent == nullptr) return false;
    bool answered = DeviceIoControl(AsHandle(port), kGetLptStatus, &in, 1, &out, 1, &returned, &record) != 0;
    if (!answered && GetLastError() == ERROR_IO_PENDING) {
        answered = GetOverlappedResult(AsHandle(port), &record, &returned, TRUE) != 0;
    }
    CloseHandle(record.hEvent);
    if (!answered || returned < 1) return false;
    status = out;
    return true;
}

Result<PipeHandle> OpenUsbReadPipe(const char16_t* pipePath) {
    return win32::Opened<PipeHandle>(CreateFileW(reinterpret_cast<const wchar_t*>(pipePath), GENERIC_READ,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                                 FILE_FLAG_OVERLAPPED, nullptr));
}

PipeReadResult ReadUsbPipe(PipeHandle pipe, void* out, std::uint32_t capacity, std::uint32_t timeoutMs) {
    const HANDLE h = AsHandle(pipe);
    // Auto-reset and raised at creation, as the read's own completion event.
    OVERLAPPED record{};
    record.hEvent = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    if (record.hEvent == nullptr) return {PipeReadResult::Status::kFailed, 0};
    ResetEvent(record.hEvent);

    PipeReadResult result{PipeReadResult::Status::kRead, 0};
    DWORD count = 0;
    if (ReadFile(h, out, capacity, &count, &record)) {
        result.count = count;
    } else {
        const DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING) {
            if (WaitForSingleObject(record.hEvent, timeoutMs) == WAIT_TIMEOUT) {
                // The read must have ended before `out` goes back to the
                // caller, who may release it: cancel, then wait for the end.
                CancelIo(h);
                GetOverlappedResult(h, &record, &count, TRUE);
                result = {PipeReadResult::Status::kTimedOut, 0};
            } else if (GetOverlappedResult(h, &record, &count, FALSE)) {
                result.count = count;
            } else if (GetLastError() != ERROR_HANDLE_EOF) {
                result.status = PipeReadResult::Status::kFailed;
            }
        } else if (error == ERROR_HANDLE_EOF) {
            result.count = 0;
        } else {
            result.status = PipeReadResult::Status::kFailed;
        }
    }
    CloseHandle(record.hEvent);
    if (result.count > capacity) result.count = capacity;
    return result;
}

void CloseUsbReadPipe(PipeHandle pipe) {
    if (IsValid(pipe)) CloseHandle(AsHandle(pipe));
}

}  // namespace tavlen::platform
