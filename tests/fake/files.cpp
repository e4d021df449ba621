// The fake platform's files: files a test put in place, files the library
// writes, and scratch files.
#include "fake/fake_trace.h"
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "fake/fake_answers.h"
#include "fake/fake_platform.h"
#include "fake/fake_serial.h"
#include "fake/fake_truetype.h"

namespace tavlen::fake {

// A virtual file only changes its number; a real one is cut, or filled up with zero bytes.
// Resizing a virtual file to 0 turns it into an ordinary one, whose size is that of `content`.
void FakeFile::Resize(std::uint64_t size) {
    if (virtualSize != 0) {
        virtualSize = size;
    } else {
        content.resize(size);
    }
}

}  // namespace tavlen::fake

namespace tavlen::platform {

namespace {
// Goes from the handle to the path and from the path to the file, so a rename only has to change
// the path in `openFiles`. That path must be a key of `files`, because at() throws otherwise. Null
// for a handle that is not open.
fake::FakeFile* FileOf(FileHandle h) {
    fake::FakePlatform& f = fake::Fake();
    const auto it = f.openFiles.find(h);
    return it == f.openFiles.end() ? nullptr : &f.files.at(it->second);
}
std::uint64_t SizeOf(const fake::FakeFile& file) {
    return file.virtualSize != 0 ? file.virtualSize : file.content.size();
}
}  // namespace

// A missing file gives this system error number.
constexpr std::int32_t kNoSuchFile = 2;

Result<FileHandle> OpenFileForReading(const char16_t* path) {
    fake::FakePlatform& f = fake::Fake();
    if (path == nullptr) return {kInvalidHandle};
    f.readOpens.emplace_back(path);
    if (f.faults.Fails(fake::Op::kReadPathMemory)) return {kInvalidHandle, kNoMemoryError};
    const auto it = f.files.find(path);
    if (it == f.files.end()) return {kInvalidHandle, kNoSuchFile};
    // Not a regular file: refused by the backend, with no reason of the system's.
    if (it->second.kind != FileAccess::Kind::kRegular) return {kInvalidHandle};
    it->second.open = true;
    const FileHandle h{f.nextHandle++};
    f.openFiles[h] = it->first;
    return {h};
}

std::int64_t FileSize(FileHandle h) {
    fake::FakePlatform& f = fake::Fake();
    const fake::FakeFile* file = FileOf(h);
    // Asked even when the handle is unknown, so that the nth call means the nth FileSize call
    // whatever its handle.
    const bool fails = f.faults.Fails(fake::Op::kFileSize);
    if (file == nullptr || fails) return -1;
    return static_cast<std::int64_t>(SizeOf(*file));
}

ReadResult ReadFileAt(FileHandle h, std::uint64_t offset, void* out, std::uint32_t capacity) {
    fake::FakePlatform& f = fake::Fake();
    fake::FaultTable& faults = f.faults;
    constexpr fake::Op kRead = fake::Op::kReadFile;
    fake::FakeFile* file = FileOf(h);
    const std::uint64_t failingByte = faults.FailingByte(kRead);
    // Fails() stands first because it counts the call: behind another condition it would be
    // skipped whenever that one held, and later nth faults would shift.
    if (faults.Fails(kRead) || file == nullptr || offset >= failingByte) {
        f.reads.push_back({offset, capacity, 0, out});
        faults.Ran(kRead);
        return {ReadResult::Status::kError, 0};
    }
    // The failing byte acts as an earlier end. With 10 bytes of content, failing byte 6 and a read
    // of 8 at offset 4, `end` is 6 and the read succeeds with 2 bytes; the next one, at 6, fails
    // above. Without a fault, a read at or past the end of the file succeeds with 0 bytes.
    std::uint64_t end = std::min<std::uint64_t>(SizeOf(*file), failingByte);
    std::uint64_t count = offset >= end ? 0 : std::min<std::uint64_t>(end - offset, capacity);
    if (faults.CountLimit(kRead) != 0) count = std::min<std::uint64_t>(count, faults.CountLimit(kRead));
    if (file->virtualSize != 0) {
        // A read that comes to fewer than 8 bytes leaves the buffer untouched but still reports
        // its count.
        if (count >= 8) std::memcpy(out, &offset, 8);
    } else if (count != 0) {
        std::memcpy(out, file->content.data() + offset, count);
    }
    f.reads.push_back({offset, capacity, static_cast<std::uint32_t>(count), out});
    // Comes after the copy and the record, so a change set with AfterNth, such as a Resize, is
    // first seen by the next read.
    faults.Ran(kRead);
    return {ReadResult::Status::kRead, static_cast<std::uint32_t>(count)};
}

void CloseFile(FileHandle h) {
    fake::FakePlatform& f = fake::Fake();
    fake::FakeFile* file = FileOf(h);
    if (file != nullptr) file->open = false;
    if (file != nullptr && file->scratch) {
        // The name and content are handed over before the erase destroys the content. The handle
        // is dropped last, since both lines here still look up the path through it.
        fake::ScratchClosed(f.openFiles.at(h), file->content);
        f.files.erase(f.openFiles.at(h));
    }
    f.openFiles.erase(h);
}

Result<FileHandle> CreateFileForWriting(const char16_t* path) {
    fake::FakePlatform& f = fake::Fake();
    if (path == nullptr) return {kInvalidHandle};
    if (f.faults.Fails(fake::Op::kCreateFile)) return {kInvalidHandle, fake::ErrorNumber(fake::Op::kCreateFile)};
    if (f.faults.Fails(fake::Op::kCreatePathMemory)) return {kInvalidHandle, kNoMemoryError};
    fake::FakeFile& file = f.files[path];
    file = fake::FakeFile{};
    file.open = true;
    f.created.push_back(path);
    const FileHandle h{f.nextHandle++};
    f.openFiles[h] = path;
    return {h};
}

bool WriteToFile(FileHandle h, const void* data, std::size_t count) {
    fake::FakePlatform& f = fake::Fake();
    fake::FakeFile* file = FileOf(h);
    if (file == nullptr) return false;
    if (f.faults.Fails(fake::Op::kWriteFile)) return false;
    const std::uint64_t limit = f.faults.FailingByte(fake::Op::kWriteFile);
    // The min keeps the subtraction from wrapping below zero. With the limit at 100 and 90 bytes
    // stored by all files so far, a write of 20 has room for 10: it stores those and returns
    // false, and a further write stores nothing.
    const std::uint64_t room = limit - std::min(limit, f.fileBytesWritten);
    const std::size_t stored = static_cast<std::size_t>(std::min<std::uint64_t>(room, count));
    file->content.append(static_cast<const char*>(data), stored);
    f.fileBytesWritten += stored;
    return stored == count;
}

ScratchFileResult CreateScratchFile(const char16_t* path) {
    using Status = ScratchFileResult::Status;
    fake::FakeTrueType& t = fake::TrueType();
    fake::FakePlatform& f = fake::Fake();
    t.scratchTried.emplace_back(path);
    if (f.faults.Fails(fake::Op::kScratchPathMemory)) return {Status::kNoMemory, kInvalidHandle};
    if (f.faults.Fails(fake::Op::kCreateScratchFile)) return {Status::kFailed, kInvalidHandle};
    // Names in `existing` are refused although no file stands behind them. The faults are asked
    // first, so a faulted call reports its fault even for a taken name.
    if (t.existing.count(path) != 0 || f.files.count(path) != 0) return {Status::kExists, kInvalidHandle};
    fake::FakeFile& file = f.files[path];
    file = fake::FakeFile{};
    file.open = true;
    file.scratch = true;
    const FileHandle h{f.nextHandle++};
    f.openFiles[h] = path;
    return {Status::kCreated, h};
}

ScratchFileResult CreateExclusiveFile(const char16_t* path) {
    using Status = ScratchFileResult::Status;
    fake::FakePlatform& f = fake::Fake();
    if (path == nullptr || f.faults.Fails(fake::Op::kCreateFile)) return {Status::kFailed, kInvalidHandle};
    if (f.files.count(path) != 0 || fake::TrueType().existing.count(path) != 0)
        return {Status::kExists, kInvalidHandle};
    fake::FakeFile& file = f.files[path];
    file = fake::FakeFile{};
    file.open = true;
    f.created.push_back(path);
    const FileHandle h{f.nextHandle++};
    f.openFiles[h] = path;
    return {Status::kCreated, h};
}

bool ReplaceFileName(const char16_t* from, const char16_t* to) {
    fake::FakePlatform& f = fake::Fake();
    if (from == nullptr || to == nullptr || f.faults.Fails(fake::Op::kReplaceFileName) || f.files.count(from) == 0) {
        return false;
    }
    f.renames.emplace_back(from, to);
    // Copied out before the erase, so that the content also survives a rename to the same name. A
    // file already under `to` is replaced.
    fake::FakeFile moved = f.files[from];
    f.files.erase(from);
    f.files[to] = moved;
    // Open handles follow the file to its new name; without this FileOf would look for a path that
    // is gone.
    for (auto& [h, name] : f.openFiles) {
        if (name == from) name = to;
    }
    return true;
}

bool RemoveFileName(const char16_t* path) {
    fake::FakePlatform& f = fake::Fake();
    if (path == nullptr || f.files.count(path) == 0) return false;
    // Recorded only when there was a file to remove, so a failed call leaves no trace in
    // `removed`.
    f.removed.emplace_back(path);
    f.files.erase(path);
    return true;
}

FileHandle OpenAppendFile(const char16_t* path) {
    fake::FakeEnvironment& e = fake::Environment();
    ++e.appendOpens;
    if (path == nullptr || fake::Fake().faults.Fails(fake::Op::kOpenAppendFile)) return kInvalidHandle;
    fake::FakePlatform& f = fake::Fake();
    if (const auto it = f.files.find(path); it != f.files.end() && it->second.link) return kInvalidHandle;
    fake::FakeFile& file = f.files[path];
    file.open = true;
    const FileHandle h{f.nextHandle++};
    f.openFiles[h] = path;
    return h;
}

FileAccess AccessOf(FileHandle h) {
    const fake::FakeFile* file = FileOf(h);
    FileAccess a;
    if (file == nullptr) return a;
    a.known = true;
    a.kind = file->kind;
    a.ownedBySelf = !file->foreign;
    a.othersMayAccess = file->othersMayAccess;
    return a;
}

bool RestrictToOwner(FileHandle h) {
    fake::FakeFile* file = FileOf(h);
    if (file == nullptr || file->restrictFails) return false;
    file->othersMayAccess = false;
    return true;
}

bool RandomBytes(void* out, std::size_t count) {
    fake::FakePlatform& f = fake::Fake();
    if (f.faults.Fails(fake::Op::kRandomBytes)) return false;
    auto* p = static_cast<unsigned char*>(out);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t z = (f.randomState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        p[i] = static_cast<unsigned char>(z ^ (z >> 31));
    }
    return true;
}

}  // namespace tavlen::platform
