// A printer's connection through the library.
#include "connection.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "base/utf.h"

namespace tavlen_ipp {

// The returned string owns the text. Text only points into it, so in a call such as
// Text(Utf16(host)) the temporary lasts until that full call ends, and a pointer kept longer would
// dangle.
std::u16string Utf16(const std::string& s) {
    std::u16string out;
    tavlen::utf::AppendUtf16(s, out);
    return out;
}

const tavlen_char16* Text(const std::u16string& s) { return reinterpret_cast<const tavlen_char16*>(s.c_str()); }

std::string LastDetail() {
    // Zero-filled, so the result is an empty string if the library writes nothing.
    char buffer[1024] = {};
    LBL_GetLastErrorDetail(buffer, sizeof buffer);
    return buffer;
}

Connection::Connection(const Target& target) : target_(target), context_(LBL_CreateContext()) {}

// Takes no lock, so no other thread may still be using the connection. The context is made current
// for closing, then detached from this thread before it is freed.
Connection::~Connection() {
    if (context_ == nullptr) return;
    LBL_UseContext(context_);
    CloseLocked();
    LBL_UseContext(nullptr);
    LBL_FreeContext(context_);
}

void Connection::Close() {
    const std::lock_guard<std::mutex> lock(mutex_);
    CloseLocked();
}

// The caller holds mutex_, except in the destructor. It closes both port and network connection
// whatever the target kind, so it needs no record of which was opened.
void Connection::CloseLocked() {
    LBL_UseContext(context_);
    ClosePort();
    LBL_CloseConnect();
    open_ = false;
}

std::int32_t Connection::Open(std::string& why) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return OpenLocked(why);
}

std::int32_t Connection::OpenLocked(std::string& why) {
    if (context_ == nullptr) {
        why = "no memory for a connection context";
        return -1;
    }
    // Comes before the open_ test because the current context belongs to the thread: a connection
    // opened by one thread may be used by another, whose library calls must reach this context
    // too.
    LBL_UseContext(context_);
    if (open_) return 0;
    std::int32_t r = 0;
    switch (target_.kind) {
        case Target::Kind::kNetwork: r = LBL_ConnectEx(Text(Utf16(target_.host)), target_.port, 5000); break;
        case Target::Kind::kLpt: r = OpenPort(target_.number); break;
        case Target::Kind::kCom:
            r = OpenPort(3 + target_.number);
            if (r == 0) {
                r = SetPCComPort(target_.baud, target_.handshake);
                // The port is already open here although its serial settings failed, and open_
                // will stay false, so it is closed at once.
                if (r != 0) ClosePort();
            }
            break;
        case Target::Kind::kUsb: r = OpenPort(target_.number == 0 ? 255 : 6 + target_.number); break;
        // A path of the printer's own, on its own context: no process-wide
        // setting that another printer's opening could change under it.
        case Target::Kind::kFile: r = LBL_OpenFile(Text(Utf16(target_.path))); break;
    }
    if (r != 0) {
        why = LastDetail();
        return r;
    }
    open_ = true;
    return 0;
}

// The mutex is held through all attempts and waits, so `send` must not call this object's locking
// methods. After a successful retry `why` still holds the earlier failure; only the return value
// tells the outcome.
std::int32_t Connection::Send(const std::function<std::int32_t()>& send, int attempts, std::string& why) {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::int32_t r = 0;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (attempt > 1) {
            CloseLocked();
            // The wait grows with the attempt: 400 ms before the second, 600 ms before the third.
            std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
        }
        r = OpenLocked(why);
        if (r != 0) continue;
        r = send();
        if (r == 0) return 0;
        why = LastDetail();
        // The library ends a connection on a cut transfer; whatever went out
        // of this label is discarded by starting it again from N.
        open_ = false;
    }
    return r;
}

bool Connection::ReadStatus(int& status, std::string& why) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (context_ == nullptr) {
        why = "no memory for a connection context";
        return false;
    }
    std::int32_t r = 0;
    switch (target_.kind) {
        case Target::Kind::kUsb:
            CloseLocked();
            r = LBL_ErrorReportUSB(target_.number == 0 ? 255 : target_.number);
            // The status byte, signed; the library's codes are all below it.
            if (r < -128) break;
            // Undoes the sign: -72 becomes 184 (0xB8).
            status = r & 0xFF;
            return true;
        case Target::Kind::kCom:
            CloseLocked();
            r = LBL_ErrorReport(3 + target_.number, target_.number, target_.baud, target_.handshake, 5);
            // Unlike the USB case, every negative result is a failure here.
            if (r < 0) break;
            status = r;
            return true;
        default: why = "the port has no status request"; return false;
    }
    why = LastDetail();
    return false;
}

}  // namespace tavlen_ipp
