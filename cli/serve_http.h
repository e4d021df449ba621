// The web page of `tavlen serve --http`: the labels the virtual printer
// received, newest first, each with its picture and its commands, updating
// as they arrive. The board keeps the last labels in memory (bounded); a
// small HTTP/1.1 server on its own thread serves the page, the list of
// labels after a number (JSON) and each label's PNG and JSON.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavlen::vprint {
struct Label;
}

namespace tavlen::cli {

class LabelBoard {
public:
    struct Item {
        std::uint64_t number = 0;
        std::uint64_t connection = 0;
        std::string png;       // the label's PNG file
        std::string json;      // the label's JSON file (an object)
        std::string commands;  // the command listing that made it, one a line
    };
    // The most labels, and PNG and listing bytes, kept; older ones leave.
    static constexpr std::size_t kMostLabels = 500;
    static constexpr std::size_t kMostBytes = 64u << 20;

    void Add(Item item);
    // Labels numbered above `after`, newest first, at most `most`.
    std::vector<std::shared_ptr<const Item>> After(std::uint64_t after, std::size_t most) const;
    std::shared_ptr<const Item> Find(std::uint64_t number) const;

private:
    mutable std::mutex mutex_;
    std::deque<std::shared_ptr<const Item>> items_;  // oldest first
    std::size_t bytes_ = 0;
};

class HttpView {
public:
    explicit HttpView(const LabelBoard& board) : board_(board) {}
    ~HttpView();
    HttpView(const HttpView&) = delete;
    HttpView& operator=(const HttpView&) = delete;
    // Serves the page on a listening socket (which it closes at the end)
    // from a thread of its own.
    void Start(std::intptr_t listener);
    void Stop();

private:
    void Run();
    void Serve(std::intptr_t client);

    const LabelBoard& board_;
    std::intptr_t listener_ = 0;
    bool listening_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The commands that drew a label, one a line: its elements as the printer
// read them, and its print command.
std::string CommandListing(const vprint::Label& label, unsigned codePage);

// The answer to one request ("GET /path HTTP/1.1" and its headers): the
// whole HTTP response. Exposed for the tests.
std::string HttpAnswer(const LabelBoard& board, const std::string& request);

}  // namespace tavlen::cli
