// Raw file transfer: any file sent to the printer unchanged, with or without
// a progress callback.
#include "commands/command.h"
#include "transport/failure.h"
#include "transport/scoped.h"
#include "tavlen.h"

namespace platform = tavlen::platform;
using tavlen::StoreError;
using tavlen::codes::Role;

namespace {

// The caller's callback, told of every piece sent before the next one goes.
struct Progress {
    std::uint64_t total;
    LBL_SendProgress progress;
    void* context;
    mutable bool stopped = false;
};

bool TellProgress(const void* context, std::uint64_t offset) {
    const auto& p = *static_cast<const Progress*>(context);
    if (p.progress(offset, p.total, p.context) == 0) return true;
    p.stopped = true;
    return false;
}

// The file goes out in pieces of the command buffer's size, in file order,
// with 64-bit offsets: over a socket the system sends each piece straight
// from the file (sendfile on Linux), elsewhere it is read into the buffer. Its size is taken once
// at the start and exactly that many bytes are sent: bytes appended while the
// transfer runs are not sent, and a file that shrinks or fails ends the call
// with the read-error code before the piece that could not be read whole
// (sent by the system, after the part of it that could be read).
// Pieces already sent stay sent. `progress`, when given, hears of the start
// and of every piece sent, and may stop the transfer between pieces.
// (The codes come looked up beforehand: clang does not evaluate the lookup
// of a template's codes.)
struct SendFileCodes {
    tavlen::CallCodes frame;
    std::int32_t noMemory, cannotOpen, readError;
};

std::int32_t SendFile(const SendFileCodes& codes, const tavlen_char16* path, LBL_SendProgress progress, void* context) {
    const tavlen::CallCodes& kCodes = codes.frame;
    const std::int32_t kNoMemory = codes.noMemory, kCannotOpen = codes.cannotOpen, kReadError = codes.readError;
    const tavlen::CallName name(kCodes.call);
    if (const std::int32_t r = tavlen::OpenCommand(kCodes); r != 0) return r;
    if (path == nullptr) return tavlen::StoreNoted(kNoMemory, tavlen::NullNote("path"));

    const platform::Result<platform::FileHandle> opened =
        platform::OpenFileForReading(reinterpret_cast<const char16_t*>(path));
    if (opened.error == platform::kNoMemoryError) return StoreError(kNoMemory);
    if (!platform::IsValid(opened.value)) {
        tavlen::ArgumentNote note = tavlen::PathNote(reinterpret_cast<const char16_t*>(path));
        // Refused by the library itself, which sends regular files only.
        if (opened.error == 0) note.Text(": not a regular file");
        return tavlen::StoreNoted(kCannotOpen, note, opened.error);
    }
    const tavlen::ScopedFile file(opened.value);

    const std::int64_t size = platform::FileSize(file.get());
    if (size < 0) return StoreError(kReadError);
    const auto total = static_cast<std::uint64_t>(size);
    tavlen::PiecesResult sent;
    bool stopped = false;
    // A file cut off after its first byte went out leaves the printer inside
    // whatever command the cut fell in: the connection ends (see Transfer).
    // A stop that the caller's callback asks for keeps it.
    const tavlen::Transfer transfer;
    if (progress == nullptr) {
        sent = tavlen::SendFilePieces(file.get(), total, nullptr, nullptr);
    } else {
        if (progress(0, total, context) != 0)
            return StoreError(tavlen::codes::Of("LBL_SendFileProgress", Role::kStopped));
        const Progress told{total, progress, context};
        sent = tavlen::SendFilePieces(file.get(), total, &TellProgress, &told);
        stopped = told.stopped;
        if (sent == tavlen::PiecesResult::kSent) progress(total, total, context);
    }
    switch (sent) {
        case tavlen::PiecesResult::kSent: return 0;
        case tavlen::PiecesResult::kSourceFailed:
            if (stopped) return StoreError(tavlen::codes::Of("LBL_SendFileProgress", Role::kStopped));
            return transfer.Fail(kReadError);
        case tavlen::PiecesResult::kSendFailed: break;
    }
    return transfer.Fail(kCodes.sendFailed);
}

constexpr SendFileCodes kSendFileCodes = {
    tavlen::CodesOf("LBL_SendFile"), tavlen::codes::Of("LBL_SendFile", Role::kNoMemory),
    tavlen::codes::Of("LBL_SendFile", Role::kCannotOpen), tavlen::codes::Of("LBL_SendFile", Role::kReadError)};
constexpr SendFileCodes kSendFileProgressCodes = {tavlen::CodesOf("LBL_SendFileProgress"),
                                                  tavlen::codes::Of("LBL_SendFileProgress", Role::kNoMemory),
                                                  tavlen::codes::Of("LBL_SendFileProgress", Role::kCannotOpen),
                                                  tavlen::codes::Of("LBL_SendFileProgress", Role::kReadError)};

}  // namespace

extern "C" TAVLEN_API int32_t LBL_SendFile(const tavlen_char16* path) {
    const tavlen::ContextLock contextLock;
    return SendFile(kSendFileCodes, path, nullptr, nullptr);
}

extern "C" TAVLEN_API int32_t LBL_SendFileProgress(const tavlen_char16* path, LBL_SendProgress progress,
                                                   void* context) {
    const tavlen::ContextLock contextLock;
    return SendFile(kSendFileProgressCodes, path, progress, context);
}
