// The virtual network printer without its sockets: what the connections of
// one printer share (printer memory, the memory bound of the process, the
// label files and their bounds, the label numbers, the log) and each
// connection's handling of the bytes it receives. `tavlen serve` puts
// sockets and threads around it; a fuzz target drives it directly.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "vprint/label_files.h"
#include "vprint/memory.h"
#include "vprint/model.h"

namespace tavlen::vprint {

struct ServerOptions {
    std::filesystem::path out = ".";  // where the label files go
    std::string status = "00";        // the two characters of the status answer
    std::string tag;                  // the tag answer's bytes
    unsigned codePage = 437;          // the stream's text, for the log and the JSON files
    // Memory: the whole process (connections and printer memory), and each
    // connection's stream.
    std::uint64_t memoryLimit = 1ull << 30;
    std::uint64_t connectionMemory = 256ull << 20;
    // What a connection costs besides what its stream makes it hold (its
    // thread and buffers), counted against the process's bound.
    std::uint64_t connectionCost = 256u << 10;
    // Files and bytes the run writes, and each connection.
    OutputLimits output;
    OutputLimits connectionOutput{20000, 512ull << 20};
    // How long a connection may receive nothing before it is idle; 0: never.
    std::uint64_t idleLimitMs = 30000;
    // The model's limits on label pictures; the reader's on lines and payloads.
    std::int64_t maxSide = 16384;
    std::int64_t mostLabels = 1000;
    ReaderLimits reader;
};

// A label as the run handled it: for a live view of the run.
struct LabelRecord {
    std::uint64_t connection = 0;
    const Label* label = nullptr;  // valid during the call only
    LabelFiles::Result files;
};

class PrinterServer {
public:
    using Log = std::function<void(const std::string& line)>;

    // `log` is called from the connections' threads, one line at a time;
    // `stop`, when set, ends long work (a print of many labels) early.
    PrinterServer(ServerOptions options, Log log, const std::atomic<bool>* stop = nullptr);
    ~PrinterServer();
    PrinterServer(const PrinterServer&) = delete;
    PrinterServer& operator=(const PrinterServer&) = delete;

    class Connection;
    // Opens connection `id`, whose answers go out through `send` (false:
    // they cannot, and the connection is to end). Null, with a log line,
    // when the process's memory bound has no room for one more connection.
    std::unique_ptr<Connection> Open(std::uint64_t id, std::function<bool(std::string_view)> send, std::uint64_t nowMs);

    // Called after each printed label, from the connection's thread. Set it
    // before connections open.
    void OnLabel(std::function<void(const LabelRecord&)> sink) { onLabel_ = std::move(sink); }

    std::uint64_t labels() const { return labels_->load(); }
    bool failed() const { return failed_.load(); }  // a label file could not be written
    const MemoryBudget& memory() const { return memory_; }
    // What of it printer memory (stored forms and graphics) holds.
    std::uint64_t printerMemory() const { return store_->used(); }
    const LabelFiles& files() const { return files_; }
    const ServerOptions& options() const { return options_; }

private:
    friend class Connection;

    const ServerOptions options_;
    const Log log_;
    const std::atomic<bool>* const stop_;
    MemoryBudget memory_;
    std::shared_ptr<Store> store_;
    LabelFiles files_;
    std::shared_ptr<std::atomic<std::uint64_t>> labels_;
    std::atomic<bool> failed_{false};
    std::atomic<bool> runBoundLogged_{false};
    std::function<void(const LabelRecord&)> onLabel_;
};

class PrinterServer::Connection {
public:
    ~Connection();  // logs how many bytes it read
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Reads bytes that arrived at `nowMs` (a steady clock's milliseconds).
    // False once the connection is to end: its stream was cut at a bound,
    // or an answer could not go out.
    bool Receive(std::string_view bytes, std::uint64_t nowMs);
    // Whether it has received nothing (since it opened, or since the last
    // bytes) for the idle limit.
    bool Idle(std::uint64_t nowMs) const;
    // The peer closed its side: what is left is read as the stream's end.
    void Finish();
    // Ends the connection for a reason of the caller's (idle, stopped), logged.
    void End(const std::string& why);

    std::uint64_t id() const { return id_; }
    std::uint64_t received() const { return received_; }
    bool ended() const { return ended_; }
    const MemoryAccount& memory() const { return account_; }

private:
    friend class PrinterServer;
    Connection(PrinterServer& server, std::uint64_t id, std::function<bool(std::string_view)> send,
               std::uint64_t nowMs);
    void Log(const std::string& text);
    bool Chatty(std::uint64_t& count);
    void Printed(const Label& label);

    PrinterServer& server_;
    const std::uint64_t id_;
    const std::string who_;
    std::function<bool(std::string_view)> send_;
    std::uint64_t lastMs_ = 0;  // when it last received
    MemoryAccount account_;
    OutputShare share_;
    std::unique_ptr<VirtualPrinter> printer_;
    std::uint64_t received_ = 0;
    std::uint64_t answers_ = 0, notes_ = 0;  // what it answered and said: only the first are logged
    bool ended_ = false;
    bool answersFail_ = false;
};

}  // namespace tavlen::vprint
