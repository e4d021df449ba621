// Raw file transfer: any file sent to the printer unchanged.
#include "commands/command.h"
#include "tavlen.h"

namespace platform = tavlen::platform;
using tavlen::State;
using tavlen::StoreError;

namespace {

constexpr std::int32_t kNotOpen = -3048;
constexpr std::int32_t kNoMemory = -2010;
constexpr std::int32_t kCannotOpen = -2101;
constexpr std::int32_t kReadError = -2061;
constexpr std::int32_t kSendFailed = -2102;

// Closes the file on every way out of the call.
class OpenFile {
public:
    explicit OpenFile(platform::Handle h) : h_(h) {}
    ~OpenFile() { platform::CloseFile(h_); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    platform::Handle get() const { return h_; }

private:
    platform::Handle h_;
};

// Fills `piece` bytes of the command buffer from the file at `offset`. False
// on a read error, or when the file ends early (it shrank after its size was
// taken).
bool ReadPiece(platform::Handle file, std::uint64_t offset, std::uint8_t* out, std::uint32_t piece) {
    std::uint32_t filled = 0;
    while (filled < piece) {
        const platform::ReadResult r = platform::ReadFileAt(file, offset + filled, out + filled, piece - filled);
        if (r.status != platform::ReadResult::Status::kRead || r.count == 0 || r.count > piece - filled) {
            return false;
        }
        filled += r.count;
    }
    return true;
}

}  // namespace

// The file goes out in pieces of the command buffer's size, read straight
// into the buffer, in file order, with 64-bit offsets. Its size is taken once
// at the start and exactly that many bytes are sent: bytes appended while the
// transfer runs are not sent, and a file that shrinks or fails ends the call
// with the read-error code before the piece that could not be read whole.
// Pieces already sent stay sent.
extern "C" TAVLEN_API int32_t LBL_SendFile(const tavlen_char16* path) {
    if (!tavlen::ConnectionIsOpen()) return StoreError(kNotOpen);
    tavlen::ConnectionState& s = State();
    if (s.commandBuffer == nullptr) return StoreError(kNotOpen);
    s.commandBuffer[0] = 0;
    s.commandLength = 0;
    if (path == nullptr) return StoreError(kNoMemory);

    const platform::FileOpenResult opened = platform::OpenFileForReading(reinterpret_cast<const char16_t*>(path));
    if (opened.status == platform::FileOpenResult::Status::kNoMemory) return StoreError(kNoMemory);
    if (opened.status != platform::FileOpenResult::Status::kOpened) return StoreError(kCannotOpen);
    const OpenFile file(opened.file);

    const std::int64_t size = platform::FileSize(file.get());
    if (size < 0) return StoreError(kReadError);
    const auto total = static_cast<std::uint64_t>(size);

    for (std::uint64_t offset = 0; offset < total;) {
        const auto piece = static_cast<std::uint32_t>(
            total - offset < tavlen::kCommandBufferSize ? total - offset : tavlen::kCommandBufferSize);
        if (!ReadPiece(file.get(), offset, s.commandBuffer, piece)) return StoreError(kReadError);
        s.commandLength = piece;
        if (tavlen::SendCommandBuffer() < 0) return StoreError(kSendFailed);
        offset += piece;
    }
    return 0;
}
