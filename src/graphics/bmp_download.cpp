// BMP files converted to PCX beside them and stored in the printer.
#include <cstdint>

#include "commands/command.h"
#include "commands/text.h"
#include "graphics/bmp.h"
#include "graphics/pcx_store.h"
#include "tavlen.h"

namespace platform = tavlen::platform;
using tavlen::StoreError;

namespace {

class FileSource final : public tavlen::bmp::Source {
public:
    explicit FileSource(platform::FileHandle h) : h_(h) {}
    std::int64_t Read(std::uint64_t offset, std::uint8_t* out, std::uint32_t capacity) override {
        const platform::ReadResult r = platform::ReadFileAt(h_, offset, out, capacity);
        if (r.status != platform::ReadResult::Status::kRead || r.count > capacity) return -1;
        return r.count;
    }

private:
    platform::FileHandle h_;
};

class FileSink final : public tavlen::bmp::Sink {
public:
    explicit FileSink(platform::FileHandle h) : h_(h) {}
    bool Write(const std::uint8_t* bytes, std::size_t count) override {
        return platform::WriteToFile(h_, bytes, count);
    }

private:
    platform::FileHandle h_;
};

// The caller's path with ".pcx" appended, on the heap; null without memory.
tavlen::HeapBlock ConvertedPath(const tavlen_char16* path) {
    std::size_t length = 0;
    while (path[length] != 0) ++length;
    static constexpr char16_t kSuffix[] = u".pcx";
    tavlen::HeapBlock block((length + sizeof kSuffix / 2) * sizeof(char16_t));
    auto* p = block.as<char16_t>();
    if (p == nullptr) return block;
    for (std::size_t i = 0; i < length; ++i) p[i] = static_cast<char16_t>(path[i]);
    for (std::size_t i = 0; kSuffix[i] != 0; ++i) p[length + i] = kSuffix[i];
    return block;
}

// Reads the BMP and writes the converted file. The file is created only
// once the BMP has been read, so a refused BMP leaves nothing behind.
std::int32_t Convert(const tavlen_char16* path, const char16_t* pcxPath, std::uint32_t rotation) {
    namespace bmp = tavlen::bmp;
    const platform::FileOpenResult in = platform::OpenFileForReading(reinterpret_cast<const char16_t*>(path));
    if (in.status == platform::FileOpenResult::Status::kNoMemory) return bmp::kNoMemory;
    if (in.status != platform::FileOpenResult::Status::kOpened) return bmp::kReadFailed;
    bmp::Converted converted;
    {
        const tavlen::graphics::ScopedFile file(in.file);
        FileSource source(file.get());
        if (const std::int32_t r = bmp::ReadBmp(source, rotation, converted); r != 0) return r;
    }
    const platform::FileOpenResult out = platform::CreateFileForWriting(pcxPath);
    if (out.status == platform::FileOpenResult::Status::kNoMemory) return bmp::kNoMemory;
    if (out.status != platform::FileOpenResult::Status::kOpened) return bmp::kWriteFailed;
    const tavlen::graphics::ScopedFile file(out.file);
    FileSink sink(file.get());
    return bmp::WritePcx(converted, sink);
}

}  // namespace

// The BMP path names the file as it is, in UTF-16, and the converted file
// is that path with ".pcx" appended, of any length. The conversion's result
// becomes the last error, 0 included.
extern "C" TAVLEN_API int32_t LBL_BmpGraphicsDownload(const tavlen_char16* graphicName, const tavlen_char16* path,
                                                      uint32_t rotation) {
    const tavlen::ContextLock contextLock;
    using tavlen::codes::Role;
    constexpr auto kCall = tavlen::OpeningCodesOf(tavlen::bmp::kCall);
    constexpr auto kCodes = tavlen::graphics::StoreCodesOf(kCall.call, Role::kNoMemory, Role::kWriteFailed);
    const tavlen::CallName callName(kCall.call);
    if (const std::int32_t r = tavlen::OpenCommand(kCall); r != 0) return r;

    if (graphicName == nullptr) return StoreError(kCodes.badName);
    if (path == nullptr) return StoreError(kCodes.pathNoMemory);
    tavlen::OemText name;
    if (!name.Convert(graphicName)) return StoreError(kCodes.pathNoMemory);
    const tavlen::HeapBlock pcxPath = ConvertedPath(path);
    if (!pcxPath) return StoreError(kCodes.pathNoMemory);

    const std::int32_t converted = StoreError(Convert(path, pcxPath.as<char16_t>(), rotation));
    if (converted != 0) return converted;
    return tavlen::graphics::StorePcxFile(name.view(), pcxPath.as<char16_t>(), kCodes);
}
