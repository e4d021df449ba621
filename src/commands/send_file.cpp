// Raw file transfer: any file sent to the printer unchanged.
#include "commands/command.h"
#include "transport/failure.h"
#include "transport/scoped.h"
#include "tavlen.h"

namespace platform = tavlen::platform;
using tavlen::StoreError;
using tavlen::codes::Role;

// The file goes out in pieces of the command buffer's size, read straight
// into the buffer, in file order, with 64-bit offsets. Its size is taken once
// at the start and exactly that many bytes are sent: bytes appended while the
// transfer runs are not sent, and a file that shrinks or fails ends the call
// with the read-error code before the piece that could not be read whole.
// Pieces already sent stay sent.
extern "C" TAVLEN_API int32_t LBL_SendFile(const tavlen_char16* path) {
    constexpr auto kCodes = tavlen::CodesOf("LBL_SendFile");
    const tavlen::CallName name(kCodes.call);
    if (const std::int32_t r = tavlen::OpenCommand(kCodes); r != 0) return r;
    if (path == nullptr) return StoreError(kCodes.Code(Role::kNoMemory));

    const platform::FileOpenResult opened = platform::OpenFileForReading(reinterpret_cast<const char16_t*>(path));
    if (opened.status == platform::FileOpenResult::Status::kNoMemory) return StoreError(kCodes.Code(Role::kNoMemory));
    if (opened.status != platform::FileOpenResult::Status::kOpened) {
        tavlen::FailureFacts facts;
        facts.systemError = platform::LastSystemError();
        facts.subject16 = reinterpret_cast<const char16_t*>(path);
        return tavlen::StoreFailure(kCodes.Code(Role::kCannotOpen), facts);
    }
    const tavlen::ScopedFile file(opened.file);

    const std::int64_t size = platform::FileSize(file.get());
    if (size < 0) return StoreError(kCodes.Code(Role::kReadError));
    const platform::Handle handle = file.get();
    switch (tavlen::SendPieces(&tavlen::FileSource, &handle, static_cast<std::uint64_t>(size), false)) {
        case tavlen::PiecesResult::kSent: return 0;
        case tavlen::PiecesResult::kSourceFailed: return StoreError(kCodes.Code(Role::kReadError));
        case tavlen::PiecesResult::kSendFailed: break;
    }
    return StoreError(kCodes.sendFailed);
}
