// The TCP connection to a network printer: LBL_Connect, LBL_CloseConnect and
// the socket side of the transmit routine.
#include <cstddef>
#include <optional>
#include <string_view>

#include "base/codes.h"
#include "tavlen.h"
#include "transport/connection.h"
#include "transport/failure.h"
#include "transport/limits.h"
#include "transport/network.h"
#include "transport/oem_text.h"
#include "transport/socket_send.h"
#include "transport/trace.h"

namespace tavlen {

namespace {

using codes::Of;
using codes::Role;
constexpr const char* kConnect = "LBL_Connect";
constexpr std::int32_t kNoSockets = Of(kConnect, Role::kNoSockets);
constexpr std::int32_t kNoAddressMemory = Of(kConnect, Role::kNoMemory);
constexpr std::int32_t kBadAddress = Of(kConnect, Role::kBadAddress);
constexpr std::int32_t kBadPort = Of(kConnect, Role::kBadPort);
constexpr std::int32_t kConnectFailed = Of(kConnect, Role::kConnectFailed);
constexpr std::int32_t kNoBufferMemory = Of(kConnect, Role::kNoBufferMemory);

// Starts the socket library and creates the socket. False when either
// fails; what was started stays recorded for ReleaseNetwork.
bool StartNetwork() {
    ConnectionState& s = State();
    if (!platform::StartSockets()) {
        s.networkStarted = 0;
        return false;
    }
    s.networkStarted = 1;
    s.networkSocket = platform::OpenTcpSocket();
    return s.networkSocket != platform::kInvalidSocket;
}

}  // namespace

void ReleaseNetwork() {
    ConnectionState& s = State();
    if (s.networkSocket != platform::kInvalidSocket) {
        platform::CloseSocket(s.networkSocket);
        s.networkSocket = platform::kInvalidSocket;
    }
    s.networkConnected = 0;
    s.networkPace = SocketPace{};
    if (s.networkStarted == 1) {
        platform::StopSockets();
        s.networkStarted = 0;
    }
}

void CloseNetwork() {
    ReleaseNetwork();
    ReleaseCommandBufferIfUnused();
}

std::int32_t ConnectFails(std::int32_t code) {
    CloseNetwork();
    return StoreError(code);
}

std::int32_t FinishConnect(std::int32_t noMemoryCode) {
    // An open port's buffer is shared rather than replaced.
    if (!AcquireCommandBuffer()) return ConnectFails(noMemoryCode);
    State().networkConnected = 1;
    return 0;
}

void CloseNetworkConnection() { CloseNetwork(); }

std::int32_t SendOverSocket() {
    ConnectionState& s = State();
    using Outcome = SocketSendResult::Outcome;
    const std::uint32_t length = s.commandLength;
    const SocketSendResult r = SendOnConnection(s.networkSocket, s.commandBuffer, length, s.networkPace,
                                                LimitOf(&NetworkLimits::writableWaitMs),
                                                LimitOf(&NetworkLimits::sendStallMs));
    // The socket stayed full: nothing of the command went out.
    if (r.outcome == Outcome::kNotWritable) return StoreStepError(kNetworkNotWritable, kNetworkStep);
    if (length == 0) return 0;
    const bool taken = r.outcome != Outcome::kFailed;
    trace::Sent(true, s.commandBuffer, length, taken ? static_cast<std::int64_t>(r.count) : -1);
    // A failed send may have handed over any part of the command.
    s.bytesOut += taken && r.count < length ? r.count : length;
    if (r.outcome == Outcome::kStalled && r.count == 0) {
        // Not one byte went out: the stream is still whole.
        return StoreStepError(kNetworkNotWritable, kNetworkStep);
    }
    if (r.outcome != Outcome::kSent) {
        // Failed, or stalled part-way through the command: the printer holds
        // a broken command, so the connection cannot carry another one.
        CloseNetwork();
        return StoreStepError(kNetworkSendBroken, kNetworkStep);
    }
    return 0;
}

}  // namespace tavlen

using tavlen::State;
using tavlen::StoreError;
namespace platform = tavlen::platform;

extern "C" TAVLEN_API int32_t LBL_Connect(const tavlen_char16* address, uint32_t port) {
    const tavlen::ContextLock contextLock;
    const tavlen::CallName name(tavlen::kConnect);
    tavlen::ConnectionState& s = State();
    // What an earlier LBL_Connect left open is replaced, not leaked.
    tavlen::ReleaseNetwork();

    if (!tavlen::StartNetwork()) {
        tavlen::FailureFacts facts;
        facts.systemError = platform::LastSystemError();
        tavlen::CloseNetwork();
        return tavlen::StoreFailure(tavlen::kNoSockets, facts);
    }

    if (address == nullptr) return tavlen::ConnectFails(tavlen::kBadAddress);
    std::optional<std::uint32_t> ipv4;
    {
        tavlen::OemText text;
        if (!text.Convert(address)) return tavlen::ConnectFails(tavlen::kNoAddressMemory);
        ipv4 = tavlen::ParseIpv4(text.view());
    }
    if (!ipv4) return tavlen::ConnectFails(tavlen::kBadAddress);
    if (port > 65535) return tavlen::ConnectFails(tavlen::kBadPort);

    const platform::ConnectStatus connected = platform::ConnectTcp(
        s.networkSocket, *ipv4, static_cast<std::uint16_t>(port), tavlen::LimitOf(&tavlen::NetworkLimits::connectMs));
    if (connected != platform::ConnectStatus::kConnected) {
        // The detail names the address and port and why the printer did not
        // take the connection.
        tavlen::FailureFacts facts;
        if (connected == platform::ConnectStatus::kTimedOut) {
            facts.ownReason = "no answer in time";
        } else {
            facts.systemError = platform::LastSystemError();
        }
        char subject[tavlen::kFailureSubjectBytes];
        std::size_t n = tavlen::Utf16ToUtf8(reinterpret_cast<const char16_t*>(address), subject, sizeof subject - 8);
        subject[n++] = ':';
        char digits[8];
        std::size_t d = 0;
        for (std::uint32_t p = port; d == 0 || p != 0; p /= 10) digits[d++] = static_cast<char>('0' + p % 10);
        while (d > 0) subject[n++] = digits[--d];
        facts.subject = std::string_view(subject, n);
        tavlen::CloseNetwork();
        return tavlen::StoreFailure(tavlen::kConnectFailed, facts);
    }

    const std::int32_t r = tavlen::FinishConnect(tavlen::kNoBufferMemory);
    if (r == 0) tavlen::trace::NetworkOpened(*ipv4, static_cast<std::uint16_t>(port));
    return r;
}

extern "C" TAVLEN_API void LBL_CloseConnect(void) {
    const tavlen::ContextLock contextLock;
    tavlen::CloseNetwork();
}
