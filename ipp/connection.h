// One printer's connection through the library: a context of its own (so
// printers print in parallel), the target its device URI names, and the
// sending of one label with retries on a fresh connection.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "target.h"
#include "tavlen.h"

namespace tavlen_ipp {

// UTF-8 to the library's UTF-16 text.
std::u16string Utf16(const std::string& utf8);
const tavlen_char16* Text(const std::u16string& s);

// The library's detail of the calling thread's last failure.
std::string LastDetail();

class Connection {
public:
    explicit Connection(const Target& target);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Makes this connection's context the calling thread's and opens the
    // target when it is not open. Returns 0 or the library's code; `why`
    // gets the library's detail.
    std::int32_t Open(std::string& why);
    // Closes what is open (the context stays).
    void Close();
    // Runs `send` (a sequence of library calls returning 0 or a code) on an
    // open connection; when it fails, the connection is opened again and the
    // whole sequence sent again, up to `attempts` times in all. Returns 0 or
    // the last code, with its detail in `why`.
    std::int32_t Send(const std::function<std::int32_t()>& send, int attempts, std::string& why);

    // Asks the printer for its status where the port has a status request:
    // the USB printing class's status byte (LBL_ErrorReportUSB) or the
    // serial status answer (LBL_ErrorReport, waiting up to half a second).
    // The request opens the port itself, so the connection is closed first
    // and opened again by the next Send. Returns false, with `why`, when
    // the port has no status request or the printer gives no answer.
    bool ReadStatus(int& status, std::string& why);

    const Target& target() const { return target_; }

private:
    std::int32_t OpenLocked(std::string& why);
    void CloseLocked();

    Target target_;
    LBL_Context* context_;
    bool open_ = false;
    // PAPPL may hand the device to a status query and a job at once.
    std::mutex mutex_;
};

}  // namespace tavlen_ipp
