// Raw file transfer: any file sent to the printer unchanged.
#include "commands/command.h"
#include "transport/codes_4300.h"
#include "transport/scoped.h"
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

// The file goes out in pieces of the command buffer's size, read straight
// into the buffer, in file order, with 64-bit offsets. Its size is taken once
// at the start and exactly that many bytes are sent: bytes appended while the
// transfer runs are not sent, and a file that shrinks or fails ends the call
// with the read-error code before the piece that could not be read whole.
// Pieces already sent stay sent. `progress`, when given, hears of the start
// and of every piece sent, and may stop the transfer between pieces.
std::int32_t SendFileWithProgress(const tavlen_char16* path, LBL_SendProgress progress, void* context) {
    if (!tavlen::ConnectionIsOpen()) return StoreError(kNotOpen);
    tavlen::ConnectionState& s = State();
    if (s.commandBuffer == nullptr) return StoreError(kNotOpen);
    s.commandBuffer[0] = 0;
    s.commandLength = 0;
    if (path == nullptr) return StoreError(kNoMemory);

    const platform::FileOpenResult opened = platform::OpenFileForReading(reinterpret_cast<const char16_t*>(path));
    if (opened.status == platform::FileOpenResult::Status::kNoMemory) return StoreError(kNoMemory);
    if (opened.status != platform::FileOpenResult::Status::kOpened) return StoreError(kCannotOpen);
    const tavlen::ScopedFile file(opened.file);

    const std::int64_t size = platform::FileSize(file.get());
    if (size < 0) return StoreError(kReadError);
    const auto total = static_cast<std::uint64_t>(size);
    if (progress != nullptr && progress(0, total, context) != 0) return StoreError(tavlen::kSendFileStopped);

    for (std::uint64_t offset = 0; offset < total;) {
        const auto piece = static_cast<std::uint32_t>(
            total - offset < tavlen::kCommandBufferSize ? total - offset : tavlen::kCommandBufferSize);
        if (!tavlen::ReadFilePiece(file.get(), offset, s.commandBuffer, piece)) return StoreError(kReadError);
        s.commandLength = piece;
        if (tavlen::SendCommandBuffer() < 0) return StoreError(kSendFailed);
        offset += piece;
        if (progress != nullptr && progress(offset, total, context) != 0 && offset < total) {
            return StoreError(tavlen::kSendFileStopped);
        }
    }
    return 0;
}

}  // namespace

extern "C" TAVLEN_API int32_t LBL_SendFile(const tavlen_char16* path) { return SendFileWithProgress(path, nullptr, nullptr); }

extern "C" TAVLEN_API int32_t LBL_SendFileProgress(const tavlen_char16* path, LBL_SendProgress progress,
                                                   void* context) {
    return SendFileWithProgress(path, progress, context);
}
