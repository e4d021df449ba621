/*
 * Runs one virtual printer per connection, with a store, a label counter and a memory account
 * shared by the whole server. Open takes a connection's fixed cost from that account or refuses
 * it. Receive then feeds the printer, whose events send answers, write label files and log notes
 * while the bytes are being read. A connection ends through a cut, a failed answer, Finish or End,
 * and takes no bytes after that. Connections refer back to the server, so it must outlive them.
 */
#include "vprint/server.h"

#include "vprint/report.h"
#include "vprint/text_decode.h"

namespace tavlen::vprint {

PrinterServer::PrinterServer(ServerOptions options, Log log, const std::atomic<bool>* stop)
    : options_(std::move(options)),
      log_(std::move(log)),
      stop_(stop),
      memory_(options_.memoryLimit),
      store_(std::make_shared<Store>(&memory_)),
      files_(options_.out, options_.output),
      labels_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

PrinterServer::~PrinterServer() = default;

std::unique_ptr<PrinterServer::Connection> PrinterServer::Open(std::uint64_t id,
                                                               std::function<bool(std::string_view)> send,
                                                               std::uint64_t nowMs) {
    // A connection costs a little besides its stream; with no room for
    // that it is not taken.
    if (!memory_.Take(options_.connectionCost)) {
        log_("connection " + std::to_string(id) + ": refused: the memory bound of " + SizeText(memory_.limit()) +
             " for the whole process is reached");
        return nullptr;
    }
    // The destructor gives back the cost taken above, so a connection made anywhere else would
    // return memory that was never taken.
    return std::unique_ptr<Connection>(new Connection(*this, id, std::move(send), nowMs));
}

PrinterServer::Connection::Connection(PrinterServer& server, std::uint64_t id,
                                      std::function<bool(std::string_view)> send, std::uint64_t nowMs)
    : server_(server),
      id_(id),
      who_("connection " + std::to_string(id)),
      send_(std::move(send)),
      lastMs_(nowMs),
      account_(server.options_.connectionMemory, &server.memory_) {
    share_.limits = server.options_.connectionOutput;
    const ServerOptions& o = server.options_;
    PrinterModel::Settings settings;
    settings.status = o.status;
    settings.tag = o.tag;
    settings.maxSide = o.maxSide;
    settings.mostLabels = o.mostLabels;
    settings.numbers = server.labels_;  // labels are numbered across the whole run
    settings.memory = &account_;
    settings.stop = server.stop_;
    PrinterModel::Events events;
    // The handlers hold the address of this object, so a connection must stay where it was created
    // for as long as its printer lives.
    events.printed = [this](const Label& label) { Printed(label); };
    events.answer = [this](std::string_view answer, const Entry& e) {
        // One Feed can bring several answers. After the first failed send the rest are dropped
        // here, and Receive ends the connection once Feed returns.
        if (answersFail_) return;
        if (!send_(answer)) {
            // A client that does not take its answers: the connection ends.
            answersFail_ = true;
            Log("answer to " + std::string(e.name) + " could not be sent: the client takes no answers");
            return;
        }
        if (Chatty(answers_)) Log("answer to " + std::string(e.name) + ": " + PrintableBytes(answer));
    };
    events.note = [this](const Entry& e, const std::string& note) {
        if (Chatty(notes_)) Log("at " + std::to_string(e.offset) + ": " + ToUtf8(note, server_.options_.codePage));
    };
    printer_ = std::make_unique<VirtualPrinter>(server.store_, settings, events, nullptr, o.reader);
    Log("open");
}

bool PrinterServer::Connection::Chatty(std::uint64_t& count) {
    // A stream cannot flood the log: the first answers and notes of a
    // connection are logged, the rest counted.
    constexpr std::uint64_t kLogged = 200;
    if (++count <= kLogged) return true;
    // Calls 1 to 200 return true, call 201 writes the one closing line, and later calls only
    // count.
    if (count == kLogged + 1) {
        // The address tells which counter this is, so callers have to pass the member itself and
        // not a copy.
        Log("further " + std::string(&count == &answers_ ? "answers" : "notes") + " are counted, not logged");
    }
    return false;
}

PrinterServer::Connection::~Connection() {
    std::string counted;
    // This 200 has to match the limit in Chatty. The number given is the full total, with the
    // logged ones included.
    if (answers_ > 200) counted += ", " + std::to_string(answers_) + " answers";
    if (notes_ > 200) counted += ", " + std::to_string(notes_) + " notes";
    // The byte count is read from the printer, so this line must come before the reset below.
    Log("closed after " + std::to_string(printer_->reader().consumed()) + " bytes" + counted);
    printer_.reset();  // what the stream held goes back before the connection's own cost
    server_.memory_.Give(server_.options_.connectionCost);
}

void PrinterServer::Connection::Log(const std::string& text) { server_.log_(who_ + ": " + text); }

void PrinterServer::Connection::Printed(const Label& label) {
    const LabelFiles::Result r = server_.files_.Write(label, server_.options_.codePage, id_, share_);
    switch (r.outcome) {
        case LabelFiles::Outcome::kWritten: {
            const std::string copies =
                label.count > 1 ? std::to_string(label.count) + " labels of " + std::to_string(label.copies) + " copies"
                                : std::to_string(label.copies) + " copies";
            Log("label " + std::to_string(label.number) + " (" + std::string(label.command) + ", " + copies + ", " +
                std::to_string(label.elements.size()) + " elements) -> " + r.stem + ".png, " + r.stem + ".json");
            break;
        }
        case LabelFiles::Outcome::kRunBound:
            // Said once for the run; the labels are still read and counted.
            if (!server_.runBoundLogged_.exchange(true)) {
                Log("label " + std::to_string(label.number) + " not written: " + r.message +
                    " is reached; labels are read and counted, no longer written");
            }
            break;
        case LabelFiles::Outcome::kConnectionBound:
            // This connection's stream would write more than it may: cut.
            printer_->Cut("it would pass " + r.message);
            break;
        case LabelFiles::Outcome::kFailed:
            // A failed write is remembered for the whole server, but the connection goes on and
            // its later labels are still tried.
            server_.failed_ = true;
            Log(r.message);
            break;
    }
    // The hook hears of every label whatever the outcome, so it must look at the result before it
    // relies on any file. The record points to the label and holds no copy.
    if (server_.onLabel_) server_.onLabel_(LabelRecord{id_, &label, r});
}

bool PrinterServer::Connection::Idle(std::uint64_t nowMs) const {
    const std::uint64_t limit = server_.options_.idleLimitMs;
    // A limit of 0 turns the check off. The times are unsigned, so a clock reading before the last
    // one would wrap to a huge difference without the middle test. With a limit of 5000 and bytes
    // last received at 1000, the connection is idle from 6000 on.
    return limit != 0 && nowMs >= lastMs_ && nowMs - lastMs_ >= limit;
}

bool PrinterServer::Connection::Receive(std::string_view bytes, std::uint64_t nowMs) {
    if (ended_) return false;
    lastMs_ = nowMs;
    received_ += bytes.size();
    printer_->Feed(bytes);
    if (printer_->cut() || answersFail_) ended_ = true;
    return !ended_;
}

void PrinterServer::Connection::Finish() {
    // After a cut, a failed answer or End, the unfinished rest of the stream is not read as
    // commands.
    if (ended_) return;
    printer_->Finish();
    ended_ = true;
}

void PrinterServer::Connection::End(const std::string& why) {
    // Only the first ending counts, so a later reason is neither logged nor put in its place.
    if (ended_) return;
    ended_ = true;
    Log("ended: " + why);
}

}  // namespace tavlen::vprint
