// Windows backend: the files the library reads and writes, its scratch
// files, and the random bytes of names nobody can guess.
#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h: RtlGenRandom (advapi32).
#include <ntsecapi.h>

#include "platform/platform.h"
#include "platform/win32/handles.h"

namespace tavlen::platform {

using win32::AsHandle;
using win32::FromHandle;

Result<FileHandle> OpenFileForReading(const char16_t* path) {
    if (path == nullptr) return {kInvalidHandle, ERROR_INVALID_PARAMETER};
    // Shared for reading and writing, as a C runtime "rb" open is. A
    // directory does not open without backup semantics.
    const Result<FileHandle> opened = win32::Opened<FileHandle>(
        CreateFileW(reinterpret_cast<const wchar_t*>(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!IsValid(opened.value)) return opened;
    if (GetFileType(AsHandle(opened.value)) != FILE_TYPE_DISK) {
        CloseHandle(AsHandle(opened.value));
        // Not a file on a disk: the refusal is ours, not the system's.
        return {kInvalidHandle, 0};
    }
    return opened;
}

std::int64_t FileSize(FileHandle file) {
    LARGE_INTEGER size{};
    if (!IsValid(file) || !GetFileSizeEx(AsHandle(file), &size) || size.QuadPart < 0) return -1;
    return size.QuadPart;
}

ReadResult ReadFileAt(FileHandle file, std::uint64_t offset, void* out, std::uint32_t capacity) {
    if (!IsValid(file)) return {ReadResult::Status::kError, 0};
    // On a handle opened without overlapped mode the record only carries the
    // 64-bit offset, and ReadFile completes before it returns.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (ReadFile(AsHandle(file), out, capacity, &got, &at)) return {ReadResult::Status::kRead, got};
    if (GetLastError() == ERROR_HANDLE_EOF) return {ReadResult::Status::kRead, 0};
    return {ReadResult::Status::kError, 0};
}

void CloseFile(FileHandle file) {
    if (IsValid(file)) CloseHandle(AsHandle(file));
}

Result<FileHandle> CreateFileForWriting(const char16_t* path) {
    if (path == nullptr) return {kInvalidHandle, ERROR_INVALID_PARAMETER};
    const Result<FileHandle> opened = win32::Opened<FileHandle>(
        CreateFileW(reinterpret_cast<const wchar_t*>(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!IsValid(opened.value)) return opened;
    // A device name (NUL, COM1, LPT1.pcx) opens the device: not a file.
    if (GetFileType(AsHandle(opened.value)) != FILE_TYPE_DISK) {
        CloseHandle(AsHandle(opened.value));
        // Not a file on a disk: the refusal is ours, not the system's.
        return {kInvalidHandle, 0};
    }
    return opened;
}

bool WriteToFile(FileHandle file, const void* data, std::size_t count) {
    if (!IsValid(file)) return false;
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (count > 0) {
        const DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
        DWORD written = 0;
        if (!WriteFile(AsHandle(file), p, chunk, &written, nullptr) || written == 0) return false;
        p += written;
        count -= written;
    }
    return true;
}

ScratchFileResult CreateScratchFile(const char16_t* path) {
    using Status = ScratchFileResult::Status;
    if (path == nullptr) return {Status::kFailed, kInvalidHandle};
    // Only a new file, shared with nobody while it is open, deleted when it
    // is closed.
    const HANDLE h =
        CreateFileW(reinterpret_cast<const wchar_t*>(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) {
        const DWORD e = GetLastError();
        return {e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS ? Status::kExists : Status::kFailed,
                kInvalidHandle};
    }
    return {Status::kCreated, FileHandle{reinterpret_cast<std::intptr_t>(h)}};
}

ScratchFileResult CreateExclusiveFile(const char16_t* path) {
    using Status = ScratchFileResult::Status;
    if (path == nullptr) return {Status::kFailed, kInvalidHandle};
    // CREATE_NEW fails on any name that exists, a link included. DELETE
    // access and FILE_SHARE_DELETE let the file be renamed while open.
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path), GENERIC_READ | GENERIC_WRITE | DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) {
        const DWORD e = GetLastError();
        return {e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS ? Status::kExists : Status::kFailed,
                kInvalidHandle};
    }
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        SetLastError(0);
        return {Status::kFailed, kInvalidHandle};
    }
    return {Status::kCreated, FromHandle<FileHandle>(h)};
}

bool ReplaceFileName(const char16_t* from, const char16_t* to) {
    if (from == nullptr || to == nullptr) return false;
    // Replacing moves the name: a link at `to` is replaced, not followed.
    return MoveFileExW(reinterpret_cast<const wchar_t*>(from), reinterpret_cast<const wchar_t*>(to),
                       MOVEFILE_REPLACE_EXISTING) != 0;
}

bool RemoveFileName(const char16_t* path) {
    return path != nullptr && DeleteFileW(reinterpret_cast<const wchar_t*>(path)) != 0;
}

FileHandle OpenAppendFile(const char16_t* path) {
    if (path == nullptr || *path == 0) return kInvalidHandle;
    // A link at the name is opened as itself, not followed, and refused.
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return kInvalidHandle;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(h) == FILE_TYPE_DISK &&
        (GetFileInformationByHandle(h, &info) == 0 || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
        CloseHandle(h);
        return kInvalidHandle;
    }
    return FromHandle<FileHandle>(h);
}

FileAccess AccessOf(FileHandle file) {
    FileAccess a;
    if (!IsValid(file)) return a;
    a.known = true;
    switch (GetFileType(AsHandle(file))) {
        case FILE_TYPE_DISK: a.kind = FileAccess::Kind::kRegular; break;
        case FILE_TYPE_PIPE: a.kind = FileAccess::Kind::kFifo; break;
        case FILE_TYPE_CHAR: a.kind = FileAccess::Kind::kDevice; break;
        default: a.kind = FileAccess::Kind::kOther; break;
    }
    // The folder's ACL decides who else may use it; it is not examined.
    a.ownedBySelf = true;
    a.othersMayAccess = false;
    return a;
}

bool RestrictToOwner(FileHandle file) { return IsValid(file); }

bool RandomBytes(void* out, std::size_t count) {
    auto* p = static_cast<unsigned char*>(out);
    while (count > 0) {
        const ULONG chunk = count > 0x10000u ? 0x10000u : static_cast<ULONG>(count);
        if (!RtlGenRandom(p, chunk)) return false;
        p += chunk;
        count -= chunk;
    }
    return true;
}

}  // namespace tavlen::platform
