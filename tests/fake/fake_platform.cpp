#include "fake/fake_platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "fake/fake_answers.h"
#include "fake/fake_picture.h"
#include "fake/fake_serial.h"
#include "fake/fake_site.h"
#include "fake/fake_truetype.h"

namespace tavlen::fake {

namespace {
FakePlatform g_fake;
}

FakePlatform& Fake() { return g_fake; }
void Reset() {
    g_fake = FakePlatform{};
    ResetSerial();
    ResetAnswers();
    ResetText();
    ResetSite();
    ResetPictures();
}

std::string FakePlatform::Sent() const {
    std::string all;
    for (const Write& w : writes) all += w.bytes;
    return all;
}

std::string FakePlatform::SocketSent() const {
    std::string all;
    for (const SocketSend& s : sends) all += s.bytes;
    return all;
}

}  // namespace tavlen::fake

namespace tavlen::platform {

bool StartSockets() {
    fake::FakePlatform& f = fake::Fake();
    ++f.socketStarts;
    if (f.failSocketsStart) return false;
    ++f.socketsStarted;
    return true;
}

void StopSockets() { --fake::Fake().socketsStarted; }

Socket OpenTcpSocket() {
    fake::FakePlatform& f = fake::Fake();
    if (f.failSocketOpen) return kInvalidSocket;
    f.socketsOpened.push_back(f.nextSocket);
    return f.nextSocket++;
}

ConnectStatus ConnectTcp(Socket s, std::uint32_t address, std::uint16_t port, std::uint32_t timeoutMs) {
    fake::FakePlatform& f = fake::Fake();
    f.connects.push_back({s, address, port, timeoutMs});
    return f.connectOutcome;
}

WaitStatus WaitWritable(Socket, std::uint32_t timeoutMs) {
    fake::FakePlatform& f = fake::Fake();
    f.writableWaits.push_back(timeoutMs);
    if (f.waitOutcomes.empty()) return WaitStatus::kReady;
    const WaitStatus w = f.waitOutcomes.front();
    f.waitOutcomes.pop_front();
    return w;
}

SendResult SendOnSocket(Socket s, const void* data, std::uint32_t length, std::uint32_t stallMs) {
    fake::FakePlatform& f = fake::Fake();
    fake::SendOutcome o;
    if (!f.sendOutcomes.empty()) {
        o = f.sendOutcomes.front();
        f.sendOutcomes.pop_front();
    }
    const std::uint32_t taken = o.kind == fake::SendOutcome::Kind::kAll ? length : std::min(o.count, length);
    const auto* p = static_cast<const char*>(data);
    f.sends.push_back({s, std::string(p, p + taken), stallMs});
    if (o.kind == fake::SendOutcome::Kind::kFail) return {SendResult::Status::kFailed, taken};
    return {SendResult::Status::kSent, taken};
}

void CloseSocket(Socket s) {
    if (s != kInvalidSocket) fake::Fake().socketsClosed.push_back(s);
}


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
    fake::FakeFile* file = FileOf(h);
    if (file != nullptr) file->open = false;
    if (file != nullptr && file->scratch) {
        fake::ScratchClosed(f.openFiles.at(h), file->content);
        f.files.erase(f.openFiles.at(h));
    }
    f.openFiles.erase(h);
}

namespace {
std::u16string Lower(std::u16string s) {
    for (char16_t& c : s) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return s;
}
fake::FakeUsbPrinter* UsbPrinterAt(const char16_t* path) {
    for (fake::FakeUsbPrinter& p : fake::Fake().usbPrinters) {
        if (Lower(p.path) == path) return &p;
    }
    return nullptr;
}
}  // namespace

bool EnumerateUsbPrinters(UsbVisitor visit, void* context) {
    if (fake::Fake().usbListUnavailable) return false;
    // A copy: the visitor may look the printers up while this runs.
    const std::vector<fake::FakeUsbPrinter> printers = fake::Fake().usbPrinters;
    for (const fake::FakeUsbPrinter& p : printers) {
        if (visit(context, p.path.c_str(), p.path.size())) break;
    }
    return true;
}

std::int32_t UsbPortNumber(const char16_t* path) {
    fake::Fake().usbPortLookups.emplace_back(path);
    const fake::FakeUsbPrinter* p = UsbPrinterAt(path);
    return p == nullptr ? -1 : p->portNumber;
}

Handle OpenUsbPrinter(const char16_t* path) {
    fake::Fake().usbOpens.emplace_back(path);
    const fake::FakeUsbPrinter* p = UsbPrinterAt(path);
    if (p == nullptr || !p->opens) return kInvalidHandle;
    return fake::Fake().nextHandle++;
}

FileOpenResult CreateFileForWriting(const char16_t* path) {
    using Status = FileOpenResult::Status;
    fake::FakePlatform& f = fake::Fake();
    if (path == nullptr || f.failCreate) return {Status::kCannotOpen, kInvalidHandle};
    if (f.failCreatePathMemory) return {Status::kNoMemory, kInvalidHandle};
    fake::FakeFile& file = f.files[path];
    file = fake::FakeFile{};
    file.open = true;
    f.created.push_back(path);
    const Handle h = f.nextHandle++;
    f.openFiles[h] = path;
    return {Status::kOpened, h};
}

bool WriteToFile(Handle h, const void* data, std::size_t count) {
    fake::FakePlatform& f = fake::Fake();
    fake::FakeFile* file = FileOf(h);
    if (file == nullptr) return false;
    const std::uint64_t room = f.fileWriteLimit - std::min(f.fileWriteLimit, f.fileBytesWritten);
    const std::size_t stored = static_cast<std::size_t>(std::min<std::uint64_t>(room, count));
    file->content.append(static_cast<const char*>(data), stored);
    f.fileBytesWritten += stored;
    return stored == count;
}

void* AllocateZeroed(std::size_t size) {
    fake::FakePlatform& f = fake::Fake();
    ++f.allocations;
    if (f.failAllAllocations || f.allocations == f.failAllocationNumber) return nullptr;
    void* p = std::calloc(1, size);
    if (p != nullptr) ++f.liveAllocations;
    return p;
}

// Counted with the zeroed blocks; the contents are a pattern rather than
// zeros, so that a reader of bytes it never wrote shows up in the tests.
void* Allocate(std::size_t size) {
    fake::FakePlatform& f = fake::Fake();
    ++f.allocations;
    if (f.failAllAllocations || f.allocations == f.failAllocationNumber) return nullptr;
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr) {
        std::memset(p, 0xA5, size);
        ++f.liveAllocations;
    }
    return p;
}

void Release(void* p) {
    if (p == nullptr) return;
    --fake::Fake().liveAllocations;
    std::free(p);
}

}  // namespace tavlen::platform
