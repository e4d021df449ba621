// `tavlen serve`'s connection handling without its sockets: connections of
// one virtual printer opened, fed bytes, broken off, closed, stalled past
// the idle limit and left with answers they do not read, in the order the
// input chooses, against small bounds. After every step the process's and
// every connection's memory stay within their bounds and the label files
// within theirs, nothing half written is left, and at the end every byte
// taken from the bounds has been given back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "vprint/server.h"

namespace {

namespace fs = std::filesystem;
using tavlen::vprint::PrinterServer;

// The label files go to a directory beside the run (the build folder under
// ctest), emptied before each input.
const fs::path& Dir() {
    static const fs::path dir = [] {
        std::error_code ec;
        fs::path d = fs::current_path(ec) / "serve_connection_fuzz.labels";
        fs::create_directories(d, ec);
        return d;
    }();
    return dir;
}

tavlen::vprint::ServerOptions Options() {
    tavlen::vprint::ServerOptions o;
    o.out = Dir();
    o.status = "07";
    o.tag = "TAG";
    o.memoryLimit = 6u << 20;
    o.connectionMemory = 2u << 20;
    o.connectionCost = 64u << 10;
    o.output = {24, 1u << 20};
    o.connectionOutput = {8, 512u << 10};
    o.idleLimitMs = 1000;
    o.maxSide = 600;
    o.mostLabels = 3;
    o.reader.maxLine = 4096;
    o.reader.maxKeptPayload = 1u << 20;
    return o;
}

// The label files within their bounds, and nothing half written.
void CheckFiles(const tavlen::vprint::ServerOptions& o) {
    std::uint64_t files = 0, bytes = 0;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(Dir(), ec)) {
        if (f.path().filename().string()[0] == '.') std::abort();  // a temporary file left behind
        ++files;
        bytes += f.file_size(ec);
    }
    if (files > o.output.maxFiles || bytes > o.output.maxBytes) std::abort();
}

struct Client {
    std::unique_ptr<PrinterServer::Connection> connection;
    bool reads = true;  // takes its answers
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tavlen::vprint::ServerOptions options = Options();
    {
        std::error_code ec;
        for (const auto& f : fs::directory_iterator(Dir(), ec)) fs::remove(f.path(), ec);
    }
    PrinterServer server(options, [](const std::string&) {});
    std::vector<std::unique_ptr<Client>> clients;
    std::uint64_t now = 0, nextId = 0;
    std::size_t at = 0;
    auto byte = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    auto check = [&] {
        if (server.memory().used() > options.memoryLimit || server.memory().peak() > options.memoryLimit) std::abort();
        for (const auto& c : clients) {
            if (c->connection != nullptr && c->connection->memory().peak() > options.connectionMemory) std::abort();
        }
        CheckFiles(options);
    };
    while (at < size) {
        // Each step: what happens, to which client, then what it needs.
        const std::uint8_t op = byte();
        const std::uint8_t which = byte();
        Client* c = clients.empty() ? nullptr : clients[which % clients.size()].get();
        switch (op % 6) {
            case 0:  // a new client, which takes its answers or not
                if (clients.size() < 4) {
                    auto client = std::make_unique<Client>();
                    client->reads = (op & 0x80) == 0;
                    Client* self = client.get();
                    client->connection = server.Open(
                        ++nextId, [self](std::string_view) { return self->reads; }, now);
                    clients.push_back(std::move(client));
                }
                break;
            case 1: {  // bytes for a client's connection, as much as the input says
                const std::size_t asked = 1 + byte() * 4u;
                const std::size_t n = std::min<std::size_t>(size - at, asked);
                if (c != nullptr && c->connection != nullptr && !c->connection->ended()) {
                    c->connection->Receive(std::string_view(reinterpret_cast<const char*>(data) + at, n), now);
                }
                at += n;
                break;
            }
            case 2:  // the client closes its side: the rest is the stream's end
                if (c != nullptr && c->connection != nullptr) {
                    c->connection->Finish();
                    c->connection.reset();
                }
                break;
            case 3:  // the connection breaks off
                if (c != nullptr) c->connection.reset();
                break;
            case 4:  // time passes; connections idle past the limit end
                now += 100u * byte();
                for (auto& each : clients) {
                    if (each->connection != nullptr && each->connection->Idle(now)) {
                        each->connection->End("idle");
                        each->connection.reset();
                    }
                }
                break;
            case 5:  // the client stops (or starts again) reading its answers
                if (c != nullptr) c->reads = !c->reads;
                break;
        }
        check();
    }
    clients.clear();
    check();
    // Every byte the connections took from the bound is given back: what
    // is left is printer memory.
    if (server.memory().used() != server.printerMemory()) std::abort();
    return 0;
}
