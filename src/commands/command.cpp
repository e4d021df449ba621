/*
 * Moves commands and payloads out through the one command buffer in the shared connection state:
 * bytes are placed in it, commandLength is set, and SendCommandBuffer transmits them. A formatted
 * command needs OpenCommand first, which stores the call's code when there is no buffer to write
 * to. The piece senders return a PiecesResult instead of a call's code, and look for the buffer
 * again before each piece.
 */
#include "commands/command.h"

#include <algorithm>
#include <cstring>

#include "transport/scoped.h"

namespace tavlen {

std::int32_t OpenCommand(const CallCodes& codes) {
    if (!ConnectionIsOpen()) return StoreError(codes.notOpen);
    ConnectionState& s = State();
    // A network close while a port stays open takes the buffer away.
    if (s.commandBuffer == nullptr) return StoreError(codes.notOpen);
    s.commandBuffer[0] = 0;
    s.commandLength = 0;
    return 0;
}

CommandText CommandBufferText() { return CommandText(State().commandBuffer, kCommandBufferSize); }

std::int32_t TransmitText(const CommandText& text) {
    State().commandLength = text.size();
    return SendCommandBuffer();
}

std::int32_t SendCommandText(const CallCodes& codes, const CommandText& text) {
    // Tested before transmitting, so a command that did not fit is never sent in part.
    if (text.overflowed()) return StoreError(codes.tooLong);
    const std::int32_t r = TransmitText(text);
    if (r < 0) return StoreError(codes.sendFailed);
    // With sendPositive 0, a result of 5 falls through and the call returns 0.
    if (r > 0 && codes.sendPositive != 0) return StoreError(codes.sendPositive);
    return 0;
}

PiecesResult SendPieces(PieceSource fill, const void* source, std::uint64_t size, bool emptyPiece) {
    ConnectionState& s = State();
    std::uint64_t offset = 0;
    // With emptyPiece set, the loop body runs once with piece 0, skipping fill.
    if (size == 0 && !emptyPiece) return PiecesResult::kSent;
    do {
        // A connection that ended part-way has no buffer to fill.
        if (s.commandBuffer == nullptr) return PiecesResult::kSendFailed;
        // The minimum is taken in 64 bits before narrowing; a remainder of 2^32 narrowed first
        // would become 0.
        const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(size - offset, kCommandBufferSize));
        if (piece != 0 && !fill(source, offset, s.commandBuffer, piece)) return PiecesResult::kSourceFailed;
        s.commandLength = piece;
        if (SendCommandBuffer() < 0) return PiecesResult::kSendFailed;
        offset += piece;
    } while (offset < size);
    return PiecesResult::kSent;
}

PiecesResult SendFilePieces(platform::FileHandle file, std::uint64_t size, BetweenPieces between, const void* context) {
    ConnectionState& s = State();
    // Cleared by the first kNoPath, after which the remaining pieces go through the buffer.
    bool direct = true;
    for (std::uint64_t offset = 0; offset < size;) {
        if (s.commandBuffer == nullptr) return PiecesResult::kSendFailed;
        const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(size - offset, kCommandBufferSize));
        if (offset > 0 && between != nullptr && !between(context, offset)) return PiecesResult::kSourceFailed;
        if (direct) {
            switch (TransmitFromFile(file, offset, piece)) {
                case FileTransmit::kSent: offset += piece; continue;
                case FileTransmit::kSourceFailed: return PiecesResult::kSourceFailed;
                case FileTransmit::kSendFailed: return PiecesResult::kSendFailed;
                // This break leaves only the switch: offset is unchanged, so the same piece is
                // read and sent below, without running between again.
                case FileTransmit::kNoPath: direct = false; break;
            }
        }
        if (!ReadFilePiece(file, offset, s.commandBuffer, piece)) return PiecesResult::kSourceFailed;
        s.commandLength = piece;
        if (SendCommandBuffer() < 0) return PiecesResult::kSendFailed;
        offset += piece;
    }
    return PiecesResult::kSent;
}

bool MemorySource(const void* source, std::uint64_t offset, std::uint8_t* out, std::uint32_t count) {
    // The caller's memory must hold at least offset + count bytes.
    std::memcpy(out, static_cast<const std::uint8_t*>(source) + offset, count);
    return true;
}

bool FileSource(const void* source, std::uint64_t offset, std::uint8_t* out, std::uint32_t count) {
    return ReadFilePiece(*static_cast<const platform::FileHandle*>(source), offset, out, count);
}

}  // namespace tavlen
