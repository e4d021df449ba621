// The journal of `tavlen batch`: a text file with one line per label
// handed over, written (and flushed) right after the label went out, so
// that a run that stops can be continued where it stopped.
//
//   tavlen batch journal 1
//   start template=5f0c... handed=network unsure-bytes=1048576 from=1 port=tcp:10.0.0.20
//   row 1 end 212
//   row 2 end 398
//   taken 212            (a pipe, when its reader went away: the bytes it read)
//   end                  (the run went through to its last row)
//
// "end B" of a row is the number of bytes the connection had taken once
// that row's label was handed over, counted from the connection's start.
// A journal can hold several runs (a resumed run appends its own start).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tavlen::batch {

// What "handed over" means for a port.
enum class Handed : std::uint8_t {
    kFile,     // written into a regular file: there for good
    kPipe,     // written into a FIFO: the tool learns what its reader took when the reader goes away
    kDevice,   // written to a device: what its driver and the printer still hold may be lost
    kNetwork,  // given to the system's socket: what the system and the printer still hold may be lost
};
const char* HandedName(Handed h);

class Journal {
public:
    ~Journal();
    // Opens `path` for appending (made when missing); false with the reason.
    bool Open(const std::string& path, std::string& why);
    bool open() const { return file_ != nullptr; }
    void Start(std::uint64_t templateHash, Handed handed, std::uint64_t unsureBytes, std::uint64_t from,
               const std::string& port);
    void Row(std::uint64_t row, std::uint64_t end);
    void Taken(std::uint64_t bytes);
    void End();

private:
    void Line(const std::string& text);
    std::FILE* file_ = nullptr;
};

// Where a journal says a run continues.
struct ResumePoint {
    bool any = false;           // a label was handed over at all
    std::uint64_t lastRow = 0;  // the last row handed over
    std::uint64_t next = 1;     // the first row to send again
    std::uint64_t templateHash = 0;
    bool ended = false;                 // the run went through (unsure rows may still be lost)
    std::vector<std::uint64_t> unsure;  // rows that may not have arrived (sent again from `next` on)
    Handed handed = Handed::kFile;
};

// Reads a journal; false with the reason when it cannot be read or is not
// a journal.
bool ReadJournal(const std::string& path, ResumePoint& point, std::string& why);

// FNV-1a of the bytes: the template a journal was written with.
std::uint64_t Fingerprint(const std::string& bytes);

}  // namespace tavlen::batch
