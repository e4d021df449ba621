#include "fake/fake_platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "fake/fake_serial.h"

namespace tavlen::fake {

namespace {
FakePlatform g_fake;
}

FakePlatform& Fake() { return g_fake; }
void Reset() {
    g_fake = FakePlatform{};
    ResetSerial();
}

std::string FakePlatform::Sent() const {
    std::string all;
    for (const Write& w : writes) all += w.bytes;
    return all;
}

}  // namespace tavlen::fake

namespace tavlen::platform {


Handle OpenCaptureFile() {
    ++fake::Fake().captureOpens;
    if (fake::Fake().failCaptureOpen) return kInvalidHandle;
    return fake::Fake().nextHandle++;
}

Handle OpenDevicePort(int port) {
    fake::Fake().devicePortsOpened.push_back(port);
    if (fake::Fake().failDeviceOpen) return kInvalidHandle;
    const Handle h = fake::Fake().nextHandle++;
    fake::Fake().devicePorts[h] = port;
    return h;
}

void ClosePort(Handle h) { fake::Fake().closed.push_back(h); }

WriteResult WritePort(Handle h, const void* data, std::uint32_t length, bool atEnd) {
    fake::FakePlatform& f = fake::Fake();
    fake::WriteOutcome o;
    if (!f.outcomes.empty()) {
        o = f.outcomes.front();
        f.outcomes.pop_front();
    }
    if (o.kind == fake::WriteOutcome::Kind::kNoEvent) return {WriteResult::Status::kNoEvent, 0};
    std::uint64_t transferred = length;
    if (o.kind == fake::WriteOutcome::Kind::kPartial && o.count < length) transferred = o.count;
    if (o.kind == fake::WriteOutcome::Kind::kOverReport) transferred = length + o.count;
    const auto* p = static_cast<const char*>(data);
    if (f.onWrite) {
        f.onWrite(data, static_cast<std::uint32_t>(transferred < length ? transferred : length));
        return {WriteResult::Status::kWritten, transferred};
    }
    f.writes.push_back({h, std::string(p, p + (transferred < length ? transferred : length)), atEnd});
    return {WriteResult::Status::kWritten, transferred};
}

FileOpenResult OpenFileForReading(const char16_t* path) {
    using Status = FileOpenResult::Status;
    fake::FakePlatform& f = fake::Fake();
    if (path == nullptr) return {Status::kCannotOpen, kInvalidHandle};
    if (f.failPathMemory) return {Status::kNoMemory, kInvalidHandle};
    const auto it = f.files.find(path);
    if (it == f.files.end()) return {Status::kCannotOpen, kInvalidHandle};
    it->second.open = true;
    const Handle h = f.nextHandle++;
    f.openFiles[h] = it->first;
    return {Status::kOpened, h};
}

namespace {
fake::FakeFile* FileOf(Handle h) {
    fake::FakePlatform& f = fake::Fake();
    const auto it = f.openFiles.find(h);
    return it == f.openFiles.end() ? nullptr : &f.files.at(it->second);
}
std::uint64_t SizeOf(const fake::FakeFile& file) {
    return file.virtualSize != 0 ? file.virtualSize : file.content.size();
}
}  // namespace

std::int64_t FileSize(Handle h) {
    const fake::FakeFile* file = FileOf(h);
    if (file == nullptr || file->failSize) return -1;
    return static_cast<std::int64_t>(SizeOf(*file));
}

ReadResult ReadFileAt(Handle h, std::uint64_t offset, void* out, std::uint32_t capacity) {
    fake::FakePlatform& f = fake::Fake();
    fake::FakeFile* file = FileOf(h);
    if (file == nullptr || offset >= file->failReadsFrom) {
        f.reads.push_back({offset, capacity, 0, out});
        return {ReadResult::Status::kError, 0};
    }
    std::uint64_t end = std::min<std::uint64_t>(SizeOf(*file), file->failReadsFrom);
    std::uint64_t count = offset >= end ? 0 : std::min<std::uint64_t>(end - offset, capacity);
    if (file->maxReadCount != 0) count = std::min<std::uint64_t>(count, file->maxReadCount);
    if (file->virtualSize != 0) {
        if (count >= 8) std::memcpy(out, &offset, 8);
    } else if (count != 0) {
        std::memcpy(out, file->content.data() + offset, count);
    }
    f.reads.push_back({offset, capacity, static_cast<std::uint32_t>(count), out});
    if (file->shrinkAfterReads >= 0 && static_cast<int>(f.reads.size()) == file->shrinkAfterReads) {
        if (file->virtualSize != 0) {
            file->virtualSize = file->shrinkTo;
        } else {
            file->content.resize(file->shrinkTo);
        }
    }
    return {ReadResult::Status::kRead, static_cast<std::uint32_t>(count)};
}

void CloseFile(Handle h) {
    fake::FakePlatform& f = fake::Fake();
    if (fake::FakeFile* file = FileOf(h)) file->open = false;
    f.openFiles.erase(h);
}

void* AllocateZeroed(std::size_t size) {
    fake::FakePlatform& f = fake::Fake();
    ++f.allocations;
    if (f.failAllAllocations || f.allocations == f.failAllocationNumber) return nullptr;
    void* p = std::calloc(1, size);
    if (p != nullptr) ++f.liveAllocations;
    return p;
}

void Release(void* p) {
    if (p == nullptr) return;
    --fake::Fake().liveAllocations;
    std::free(p);
}

}  // namespace tavlen::platform
