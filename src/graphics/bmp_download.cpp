// BMP files converted to PCX beside them and stored in the printer.
#include <cstdint>

#include "commands/command.h"
#include "commands/text.h"
#include "graphics/bmp.h"
#include "graphics/bmp_file_source.h"
#include "graphics/fresh_name.h"
#include "graphics/pcx_graphics.h"
#include "tavlen.h"

namespace platform = tavlen::platform;
using tavlen::StoreError;

namespace {

using tavlen::bmp::FileSource;

class FileSink final : public tavlen::bmp::Sink {
public:
    explicit FileSink(platform::FileHandle h) : h_(h) {}
    bool Write(const std::uint8_t* bytes, std::size_t count) override {
        return platform::WriteToFile(h_, bytes, count);
    }

private:
    platform::FileHandle h_;
};

// The caller's path with ".pcx" appended, and after its NUL the name of the
// new file written first, "<path>.pcx.<16 digits>.tmp", in one block on the
// heap; null without memory. `length` receives the first name's length.
tavlen::HeapBlock ConvertedPath(const tavlen_char16* path, std::size_t& length) {
    std::size_t n = 0;
    while (path[n] != 0) ++n;
    static constexpr char16_t kSuffix[] = u".pcx";
    length = n + 4;
    constexpr std::size_t kTail = 1 + tavlen::graphics::kRandomDigits + 4;
    tavlen::HeapBlock block((2 * (length + 1) + kTail) * sizeof(char16_t));
    auto* p = block.as<char16_t>();
    if (p == nullptr) return block;
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<char16_t>(path[i]);
    for (std::size_t i = 0; kSuffix[i] != 0; ++i) p[n + i] = kSuffix[i];
    p[length] = 0;
    char16_t* temp = p + length + 1;
    for (std::size_t i = 0; i < length; ++i) temp[i] = p[i];
    temp[length] = u'.';
    for (std::size_t i = 0; i < tavlen::graphics::kRandomDigits; ++i) temp[length + 1 + i] = u'0';
    constexpr char16_t kTmp[] = u".tmp";
    for (std::size_t i = 0; i < 4; ++i) temp[length + 1 + tavlen::graphics::kRandomDigits + i] = kTmp[i];
    temp[length + kTail] = 0;
    return block;
}

// The converted file under construction: a new file of its own under a
// fresh name beside the target, which nobody can have planted a file or link
// under. Until Keep() it is removed when it goes out of scope.
class NewFile {
public:
    // `name` is "<target>.<16 digits>.tmp", its digits at `digits`; both
    // outlive this file.
    NewFile(char16_t* name, char16_t* digits) : name_(name), digits_(digits) {}
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile() {
        if (!platform::IsValid(file_)) return;
        platform::CloseFile(file_);
        if (!kept_) platform::RemoveFileName(name_);
    }
    // Creates the file under fresh digits, drawing new ones while the name
    // is taken. 0, kNoMemory or kWriteFailed.
    std::int32_t Create() {
        namespace bmp = tavlen::bmp;
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (!tavlen::graphics::RandomDigits(digits_)) return bmp::kWriteFailed;
            const platform::ScratchFileResult r = platform::CreateExclusiveFile(name_);
            if (r.status == platform::ScratchFileResult::Status::kCreated) {
                file_ = r.file;
                return 0;
            }
            if (r.status == platform::ScratchFileResult::Status::kNoMemory) return bmp::kNoMemory;
            if (r.status != platform::ScratchFileResult::Status::kExists) return bmp::kWriteFailed;
        }
        return bmp::kWriteFailed;
    }
    // Renames the file over `target`, replacing a file or link there (never
    // writing through it); the file stays open for sending.
    bool Keep(const char16_t* target) {
        kept_ = platform::ReplaceFileName(name_, target);
        return kept_;
    }
    platform::FileHandle get() const { return file_; }

private:
    char16_t* name_;
    char16_t* digits_;
    platform::FileHandle file_ = platform::kInvalidHandle;
    bool kept_ = false;
};

// Reads the BMP and writes the converted file into `out`, which is then
// renamed to `pcxPath`. The file is created only once the BMP has been read,
// so a refused BMP leaves nothing behind; a failed write leaves neither the
// new file nor a change at `pcxPath`.
std::int32_t Convert(const tavlen_char16* path, const char16_t* pcxPath, std::uint32_t rotation, NewFile& out,
                     std::int32_t& systemError) {
    namespace bmp = tavlen::bmp;
    const platform::Result<platform::FileHandle> in =
        platform::OpenFileForReading(reinterpret_cast<const char16_t*>(path));
    if (in.error == platform::kNoMemoryError) return bmp::kNoMemory;
    if (!platform::IsValid(in.value)) {
        systemError = in.error;
        return bmp::kReadFailed;
    }
    bmp::Converted converted;
    {
        const tavlen::graphics::ScopedFile file(in.value);
        FileSource source(file.get());
        if (const std::int32_t r = bmp::ReadBmp(source, 0, converted); r != 0) return r;
    }
    if (const std::int32_t r = out.Create(); r != 0) return r;
    FileSink sink(out.get());
    if (const std::int32_t r = bmp::WriteTurnedPcx(converted, rotation, sink); r != 0) return r;
    return out.Keep(pcxPath) ? 0 : bmp::kWriteFailed;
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

    if (graphicName == nullptr) return tavlen::StoreNoted(kCodes.badName, tavlen::NullNote("graphicName"));
    if (path == nullptr) return tavlen::StoreNoted(kCodes.pathNoMemory, tavlen::NullNote("path"));
    tavlen::OemText name;
    if (const tavlen::Refusal r = tavlen::ConvertArgument("graphicName", graphicName, name,
                                                          {kCodes.badName, kCodes.badName, kCodes.pathNoMemory})) {
        return r.Store();
    }
    std::size_t length = 0;
    const tavlen::HeapBlock pcxPath = ConvertedPath(path, length);
    if (!pcxPath) return StoreError(kCodes.pathNoMemory);
    char16_t* const temp = pcxPath.as<char16_t>() + length + 1;

    // The bytes sent are read back through the handle that wrote them: the
    // file at <path>.pcx may be swapped by someone else the moment it is
    // renamed there, the bytes sent cannot.
    NewFile file(temp, temp + length + 1);
    std::int32_t systemError = 0;
    const std::int32_t converted = Convert(path, pcxPath.as<char16_t>(), rotation, file, systemError);
    if (converted == tavlen::bmp::kReadFailed) {
        tavlen::ArgumentNote note = tavlen::PathNote(reinterpret_cast<const char16_t*>(path));
        if (systemError == 0) note.Text(": not a regular file, or it cannot be read");
        return tavlen::StoreNoted(converted, note, systemError);
    }
    if (converted == tavlen::bmp::kWriteFailed) {
        return tavlen::StoreNoted(converted, tavlen::PathNote(pcxPath.as<char16_t>()).Text(": cannot be written"));
    }
    if (converted != 0) {
        return converted == tavlen::bmp::kNoMemory
                   ? StoreError(converted)
                   : tavlen::StoreNoted(converted, tavlen::PathNote(reinterpret_cast<const char16_t*>(path)));
    }
    StoreError(0);
    return tavlen::graphics::StoreOpenPcxFile(name.view(), graphicName, file.get(), kCodes);
}
