/*
 * Runs a background reader that copies incoming serial bytes straight into a ring while the
 * calling thread takes answers of a given size out of it. Opening sets up the line, prepares the
 * ring and starts the thread last; closing joins the thread before anything it uses is freed. The
 * two sides share the ring's two counts, the running flag and two signals, one for new bytes and
 * one for freed space. The signals only shorten waits; the counts and the flag decide what happens
 * next.
 */
#include "transport/read_back.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/codes.h"
#include "tavlen.h"
#include "transport/argument_note.h"
#include "transport/connection.h"
#include "transport/context.h"
#include "transport/serial.h"
#include "transport/trace.h"

namespace tavlen {

namespace {

// The channel's codes: both serial read-back calls report them as their own.
using codes::Of;
using codes::Role;
constexpr const char* kStatus = "LBL_ErrorReport";
constexpr const char* kTag = "LBL_ReadRFTagData";
// The codes below are read from one call's entries alone, so the build stops if the two calls
// differ in one of these roles. A role newly used by the channel belongs in this list too.
consteval bool SameChannelCodes() {
    for (Role r :
         {Role::kSharedPurge, Role::kBadComPort, Role::kBadRate, Role::kCannotOpen, Role::kSerialPurge,
          Role::kSerialGetSettings, Role::kSerialSetSettings, Role::kSerialGetTimeouts, Role::kSerialSetTimeouts,
          Role::kNoReadEvent, Role::kNoMask, Role::kNoRingMemory, Role::kNoDataEvent, Role::kNoThread}) {
        if (Of(kStatus, r) != Of(kTag, r)) return false;
    }
    return true;
}
static_assert(SameChannelCodes());
constexpr std::int32_t kSharedPurgeFailed = Of(kStatus, Role::kSharedPurge);
constexpr std::int32_t kBadComPort = Of(kStatus, Role::kBadComPort);
constexpr std::int32_t kBadBaudRate = Of(kStatus, Role::kBadRate);
constexpr std::int32_t kCannotOpen = Of(kStatus, Role::kCannotOpen);
constexpr SerialSetUpCodes kChannelCodes{Of(kStatus, Role::kSerialPurge), Of(kStatus, Role::kSerialGetSettings),
                                         Of(kStatus, Role::kSerialSetSettings), Of(kStatus, Role::kSerialGetTimeouts),
                                         Of(kStatus, Role::kSerialSetTimeouts)};
constexpr std::int32_t kNoReadEvent = Of(kStatus, Role::kNoReadEvent);
constexpr std::int32_t kNoMask = Of(kStatus, Role::kNoMask);
constexpr std::int32_t kNoRingMemory = Of(kStatus, Role::kNoRingMemory);
constexpr std::int32_t kNoDataEvent = Of(kStatus, Role::kNoDataEvent);
constexpr std::int32_t kNoThread = Of(kStatus, Role::kNoThread);

std::atomic_ref<bool> Running() { return std::atomic_ref<bool>(State().answerLine.running); }

// The reader thread works on the ring's context, never on a current one.
bool StillRunning(const ReadBackRing& ring) {
    return std::atomic_ref<bool>(*ring.runningWord).load(std::memory_order_acquire);
}

// Waits for the settle time, then reads what the port has queued, at most
// `maximum` bytes. 0 when nothing is there or the read failed.
std::uint32_t ReadAvailableBytes(ReadBackRing& ring, std::uint8_t* buffer, std::uint32_t maximum) {
    platform::SleepMilliseconds(kReadSettleMilliseconds);
    const std::int64_t queued = platform::QueuedInputBytes(ring.port);
    if (queued <= 0) return 0;
    // The minimum is taken in 64 bits before narrowing: 5000 bytes queued with room for 1000 reads
    // 1000, and the rest stays queued for the next read.
    const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(queued, maximum));
    const platform::ReadResult r = platform::ReadPort(ring.port, buffer, n, ring.readEvent);
    if (r.status != platform::ReadResult::Status::kRead) {
        platform::QueuedInputBytes(ring.port);  // clears the port's error state
        return 0;
    }
    // Capped at what was asked for, so a count reported too high cannot carry the ring's position
    // past the room.
    const std::uint32_t got = std::min(r.count, n);
    trace::Received(*ring.traceLabel, buffer, got);
    return got;
}

void CloseSignalOnce(platform::SignalHandle& signal) {
    if (signal != platform::kInvalidHandle) platform::CloseSignal(signal);
    signal = platform::kInvalidHandle;
}

// The code is stored after the teardown, so nothing done while closing can replace it as the last
// error.
std::int32_t FailOpen(std::int32_t code) {
    CloseReadBackChannel();
    return StoreError(code);
}

}  // namespace

void ReaderThread(void* argument) {
    ReadBackRing& ring = *static_cast<ReadBackRing*>(argument);
    while (StillRunning(ring)) {
        const std::uint32_t room = ring.ContiguousRoom();
        if (room == 0) {
            // Full: wait until the caller takes bytes out (or the channel
            // closes, which raises the space signal too).
            platform::WaitSignal(ring.spaceEvent, kReadBackWaitStep);
            // Cleared before the room is looked at again: bytes taken before the clearing already
            // show in the count, and later takes raise the signal anew.
            platform::ClearSignal(ring.spaceEvent);
            continue;
        }
        // Stays fixed for the whole pass while `stored` moves on with the written count. The room
        // measured above remains a valid limit, since the caller can only add to the free space
        // meanwhile.
        std::uint8_t* const at = ring.start + ring.written.load(std::memory_order_relaxed) % ring.capacity;
        std::uint32_t stored = 0;
        while (stored < room && StillRunning(ring)) {
            // Whether the wait saw bytes or ended early, the queue is looked
            // at: a port whose receive events do not work is then read every
            // settle time instead of never.
            platform::WaitForReceive(ring.port, ring.readEvent);
            if (!StillRunning(ring)) break;
            // The running flag is looked at before every read: a printer
            // that keeps sending must not keep the reader reading after the
            // channel closed.
            while (StillRunning(ring)) {
                const std::uint32_t n = ReadAvailableBytes(ring, at + stored, room - stored);
                if (n == 0) break;
                stored += n;
                // Count first, then signal: a caller woken by it finds the new bytes already
                // counted.
                ring.Commit(n);
                platform::RaiseSignal(ring.dataEvent);
                if (stored == room) break;
            }
        }
    }
    std::atomic_ref<std::uint32_t>(*ring.threadIdWord).store(0, std::memory_order_release);
}

std::int32_t OpenReadBackChannel(std::int32_t comPort, std::uint32_t baudRate, std::int32_t handshake) {
    ConnectionState& s = State();
    AnswerLine& line = s.answerLine;
    if (line.sharesPort) {
        // Input left from before this call is purged so that it is not taken for the new answer. A
        // failure here leaves the port open.
        if (!platform::PurgeSerial(line.handle, kPurgeInput)) return StoreError(kSharedPurgeFailed);
    } else {
        if (comPort < 1 || comPort > 3) return StoreNoted(kBadComPort, RangeNote("comPort", comPort, 1, 3));
        if (!IsTableRate(baudRate)) {
            return StoreNoted(kBadBaudRate, ArgumentNote("baudRate").Number(baudRate).Text(kTableRatesRule));
        }
        // OpenDevicePort numbers COM1 to COM3 as 4 to 6, so comPort 2 opens device port 5.
        const platform::PortHandle h = platform::OpenDevicePort(comPort + 3).value;
        if (!platform::IsValid(h)) return StoreError(kCannotOpen);
        const std::int32_t r =
            SetUpSerialPort(h, s.serialSettings, ClampTableRate(baudRate), handshake, kChannelCodes).value;
        if (r != 0) {
            // The handle is not in the record yet, so it is closed here and the main connection
            // stays open.
            platform::ClosePort(h);
            return StoreError(r);
        }
        line.handle = h;
        trace::Name(line.label, "com", static_cast<std::uint64_t>(comPort));
    }

    // Set before the thread starts, since a reader that finds the flag false ends at once. From
    // here on each failure goes through FailOpen, which tears down the whole channel.
    Running().store(true, std::memory_order_release);
    ReadBackRing& ring = Ring();
    ring.port = line.handle;
    // On the open serial port the answers come in on the port itself.
    ring.traceLabel = line.sharesPort ? &s.port.label : &line.label;
    ring.readEvent = platform::CreateSignal();
    if (ring.readEvent == platform::kInvalidHandle) return FailOpen(kNoReadEvent);
    if (!platform::SetReceiveMask(line.handle, true)) return FailOpen(kNoMask);
    ring.start = static_cast<std::uint8_t*>(platform::AllocateZeroed(kReadBackRingSize));
    if (ring.start == nullptr) return FailOpen(kNoRingMemory);
    ring.capacity = kReadBackRingSize;
    ring.written.store(0, std::memory_order_relaxed);
    ring.taken.store(0, std::memory_order_relaxed);
    ring.threadIdWord = &line.threadId;
    ring.runningWord = &line.running;
    ring.dataEvent = platform::CreateSignal();
    if (ring.dataEvent == platform::kInvalidHandle) return FailOpen(kNoDataEvent);
    ring.spaceEvent = platform::CreateSignal();
    if (ring.spaceEvent == platform::kInvalidHandle) return FailOpen(kNoDataEvent);

    // The identifier is in place before the thread runs, so the thread's
    // clearing it at its end always comes last.
    platform::ThreadHandle& reader = ReaderThreadHandle();
    reader = platform::StartThread(&ReaderThread, &ring, line.threadId);
    if (reader == platform::kInvalidHandle) return FailOpen(kNoThread);
    return 0;
}

bool ReadBackBytes(std::uint8_t* destination, std::uint32_t count, AnswerWaits& waits) {
    if (destination == nullptr) return false;
    std::memset(destination, 0, count);
    ReadBackRing& ring = Ring();
    const bool open = ring.start != nullptr;
    // With the ring open, a count of 0 succeeds at once, and so does a read whose bytes are
    // already there, even after an earlier read of the call ran out of waits.
    while (!open || count > ring.capacity || ring.FillLevel() < count) {
        if (waits.ranOut || waits.left <= 0) {
            waits.ranOut = true;
            // Nothing has been taken, so bytes of a partial answer stay in the ring for a later
            // read.
            return false;
        }
        // A wait cut short by new bytes costs a step as well: with 5 left, the waiting lasts about
        // 500 ms at most, and less when the bytes trickle in.
        --waits.left;
        if (open) {
            platform::WaitSignal(ring.dataEvent, kReadBackWaitStep);
            platform::ClearSignal(ring.dataEvent);
        } else {
            platform::SleepMilliseconds(kReadBackWaitStep);
        }
    }
    ring.Take(destination, count);
    platform::RaiseSignal(ring.spaceEvent);
    return true;
}

void CloseReadBackChannel() {
    AnswerLine& line = State().answerLine;
    ReadBackRing& ring = Ring();
    // Must come before ClosePort below, which returns without closing a shared port while this
    // flag is set.
    Running().store(false, std::memory_order_release);
    ReleaseCommandBuffer();
    if (platform::IsValid(line.handle)) platform::SetReceiveMask(line.handle, false);
    if (ring.spaceEvent != platform::kInvalidHandle) platform::RaiseSignal(ring.spaceEvent);
    if (platform::ThreadHandle& reader = ReaderThreadHandle(); reader != platform::kInvalidHandle) {
        // Until the join returns, the reader may still use the ring, its signals and the port, so
        // their release has to come after it.
        platform::JoinThread(reader);
        reader = platform::kInvalidHandle;
    }
    CloseSignalOnce(ring.readEvent);
    CloseSignalOnce(ring.dataEvent);
    CloseSignalOnce(ring.spaceEvent);
    platform::Release(ring.start);
    ring.start = nullptr;
    ring.capacity = 0;
    ring.written.store(0, std::memory_order_relaxed);
    ring.taken.store(0, std::memory_order_relaxed);
    ring.port = platform::kInvalidHandle;
    ring.threadIdWord = nullptr;
    ring.traceLabel = nullptr;

    ::ClosePort();
    // For a shared line, ClosePort has already closed the port and invalidated this handle, so
    // only a COM handle of the channel's own is left to close.
    if (platform::IsValid(line.handle)) {
        platform::ClosePort(line.handle);  // clears its error state first
        line.handle = platform::kInvalidHandle;
    }
}

}  // namespace tavlen
