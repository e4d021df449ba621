/*
 * Holds recent labels in a bounded board in memory and shows them over HTTP from a single thread.
 * Start takes over a listening socket; Run accepts a client, Serve reads its request head,
 * HttpAnswer builds the whole response from the board, and Serve sends it. Labels are added from
 * other threads meanwhile, so the board locks its list and hands out shared pointers to constant
 * items: an answer can go on using a label that has just been dropped.
 */
#include "serve_http.h"

#include <charconv>
#include <chrono>
#include <cstring>

#include "sockets.h"
#include "vprint/model.h"
#include "vprint/text_decode.h"

namespace tavlen::cli {

// ---- The board

void LabelBoard::Add(Item item) {
    // Built before the lock is taken, so readers do not wait for the allocation.
    auto shared = std::make_shared<const Item>(std::move(item));
    std::lock_guard lock(mutex_);
    bytes_ += shared->png.size() + shared->json.size() + shared->commands.size();
    items_.push_back(std::move(shared));
    // The newest label stays even when it alone exceeds kMostBytes. Sizes are subtracted before
    // pop_front, which may free the item `old` refers to.
    while (items_.size() > 1 && (items_.size() > kMostLabels || bytes_ > kMostBytes)) {
        const Item& old = *items_.front();
        bytes_ -= old.png.size() + old.json.size() + old.commands.size();
        items_.pop_front();
    }
}

// Newest first, so the limit cuts off the oldest: with labels 1 to 150, after 0 and most 100, the
// result is 150 down to 51. Lower numbers are skipped rather than ending the scan, so labels need
// not have been added in number order.
std::vector<std::shared_ptr<const LabelBoard::Item>> LabelBoard::After(std::uint64_t after, std::size_t most) const {
    std::vector<std::shared_ptr<const Item>> out;
    std::lock_guard lock(mutex_);
    for (auto it = items_.rbegin(); it != items_.rend() && out.size() < most; ++it) {
        if ((*it)->number > after) out.push_back(*it);
    }
    return out;
}

// Null when the label was dropped from the board or not added yet; HttpAnswer turns that into a
// 404.
std::shared_ptr<const LabelBoard::Item> LabelBoard::Find(std::uint64_t number) const {
    std::lock_guard lock(mutex_);
    for (const auto& item : items_) {
        if (item->number == number) return item;
    }
    return nullptr;
}

// Writes one line per element, with a space before the first field and commas between the rest,
// such as A 10,20,"Hi", then the label's own command with its copies. Field values are converted
// from codePage to UTF-8.
std::string CommandListing(const vprint::Label& label, unsigned codePage) {
    std::string out;
    for (const vprint::Element& e : label.elements) {
        out += e.command;
        char separator = ' ';
        for (const vprint::Field& f : e.fields) {
            out += separator;
            separator = ',';
            if (f.quoted) {
                out += '"';
                vprint::AppendUtf8(out, f.value, codePage);
                out += '"';
            } else {
                vprint::AppendUtf8(out, f.text(), codePage);
            }
        }
        out += '\n';
    }
    out += std::string(label.command) + " (" + std::to_string(label.copies) +
           (label.copies == 1 ? " copy)\n" : " copies)\n");
    return out;
}

// ---- Answers

namespace {

// The script asks for labels above `last`, the highest number it has seen, and starts the next
// poll 250 ms after the previous one is done. Answers come newest first, so it reverses them
// before prepending, which leaves the newest on top. Commands are set through textContent, so
// label text is not parsed as markup. The heading reads `copies` and `elements` from the label's
// JSON, so those names must match.
constexpr const char* kPage = R"PAGE(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>tavlen serve: labels received</title>
<style>
body { font-family: sans-serif; margin: 1em; }
.label { border: 1px solid #bbb; margin: 0 0 1em; padding: 0.5em; }
.label h2 { font-size: 1em; margin: 0 0 0.5em; }
.label img { image-rendering: pixelated; max-width: 100%; border: 1px solid #eee; }
.label pre { font-size: 12px; overflow: auto; max-height: 16em; background: #f6f6f6; padding: 0.3em; }
</style>
</head>
<body>
<h1>Labels received</h1>
<p id="status">No label yet.</p>
<div id="labels"></div>
<script>
"use strict";
let last = 0, shown = 0;
const list = document.getElementById("labels");
const status = document.getElementById("status");
function add(l) {
  const div = document.createElement("div");
  div.className = "label";
  div.id = "label-" + l.number;
  const h = document.createElement("h2");
  h.textContent = "Label " + l.number + " (connection " + l.connection + ", " + l.label.copies + " copies, " +
                  l.label.elements.length + " elements)";
  const img = document.createElement("img");
  img.src = "/label/" + l.number + ".png";
  img.alt = "label " + l.number;
  const pre = document.createElement("pre");
  pre.textContent = l.commands;
  div.append(h, img, pre);
  list.prepend(div);
}
async function poll() {
  try {
    const answer = await fetch("/labels?after=" + last, {cache: "no-store"});
    const data = await answer.json();
    for (const l of data.labels.reverse()) {
      add(l);
      last = Math.max(last, l.number);
      shown++;
    }
    while (list.children.length > 200) list.lastChild.remove();
    if (shown > 0) status.textContent = shown + " labels received, the newest first.";
  } catch (e) {
    status.textContent = "The virtual printer does not answer (" + e + ").";
  }
  setTimeout(poll, 250);
}
poll();
</script>
</body>
</html>
)PAGE";

// For HEAD the body is left out but Content-Length still gives its size. Connection: close matches
// Serve, which answers one request per connection.
std::string Response(int code, const char* reason, const char* type, const std::string& body, bool head) {
    std::string out = "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\nContent-Type: " + type +
                      "\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
    if (!head) out += body;
    return out;
}

bool Number(std::string_view text, std::uint64_t& n) {
    // Nineteen digits at most fit in 64 bits, so no accepted length can overflow.
    if (text.empty() || text.size() > 19) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text must be digits: "12x" fails, though n has then already been set to 12.
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string HttpAnswer(const LabelBoard& board, const std::string& request) {
    const std::size_t lineEnd = request.find("\r\n");
    const std::string line = request.substr(0, lineEnd);
    const std::size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    // A line with a single space has sp1 equal to sp2 and is refused. Testing sp1 first ensures
    // that sp2 is a real position when compare uses it.
    if (sp1 == std::string::npos || sp2 == sp1 || line.compare(sp2 + 1, 5, "HTTP/") != 0) {
        return Response(400, "Bad Request", "text/plain", "bad request\n", false);
    }
    const std::string method = line.substr(0, sp1);
    const std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const bool head = method == "HEAD";
    if (method != "GET" && !head) return Response(405, "Method Not Allowed", "text/plain", "GET only\n", false);
    const std::size_t q = target.find('?');
    const std::string path = target.substr(0, q);
    const std::string query = q == std::string::npos ? "" : target.substr(q + 1);
    if (path == "/" || path == "/index.html") return Response(200, "OK", "text/html; charset=utf-8", kPage, head);
    if (path == "/labels") {
        std::uint64_t after = 0;
        // A query that does not begin with "after=" leaves `after` at 0, which asks for the newest
        // labels.
        if (query.rfind("after=", 0) == 0 && !Number(std::string_view(query).substr(6), after)) {
            return Response(400, "Bad Request", "text/plain", "after=NUMBER\n", head);
        }
        std::string body = "{\"labels\": [";
        bool first = true;
        for (const auto& item : board.After(after, 100)) {
            body += first ? "" : ", ";
            first = false;
            // The label's JSON goes in as it is, as a nested object, while the listing is plain
            // text and has to be quoted and escaped.
            body += "{\"number\": " + std::to_string(item->number) +
                    ", \"connection\": " + std::to_string(item->connection) + ", \"label\": " + item->json +
                    ", \"commands\": " + vprint::JsonString(item->commands) + "}";
        }
        body += "]}";
        return Response(200, "OK", "application/json", body, head);
    }
    // /label/N.png and /label/N.json
    if (path.rfind("/label/", 0) == 0) {
        // "/label/12.png" gives the name "12.png", number 12 and extension "png". The split is at
        // the first dot, so "12.png.x" has the extension "png.x" and ends in the 404.
        const std::string name = path.substr(7);
        const std::size_t dot = name.find('.');
        std::uint64_t number = 0;
        if (dot != std::string::npos && Number(std::string_view(name).substr(0, dot), number)) {
            const std::string ext = name.substr(dot + 1);
            if (const auto item = board.Find(number); item != nullptr && (ext == "png" || ext == "json")) {
                return ext == "png" ? Response(200, "OK", "image/png", item->png, head)
                                    : Response(200, "OK", "application/json", item->json, head);
            }
        }
    }
    return Response(404, "Not Found", "text/plain", "not found\n", head);
}

// ---- The server

namespace {

using namespace sockets;

Socket S(std::intptr_t s) { return static_cast<Socket>(s); }

// A client has this long for its request, and for taking the answer.
constexpr int kClientMs = 5000;
// Checked before each read of up to 4096 bytes, so a request can grow to 20480 bytes before it is
// given up.
constexpr std::size_t kMostRequest = 16 << 10;

}  // namespace

// Destroying a std::thread that is still joinable would end the process, so the thread is joined
// first.
HttpView::~HttpView() { Stop(); }

// Takes ownership of the listener, which Stop closes. The members are set before the thread starts
// because Run reads listener_. Call it once: stop_ is not reset here, and assigning over a running
// thread would end the process.
void HttpView::Start(std::intptr_t listener) {
    listener_ = listener;
    listening_ = true;
    thread_ = std::thread([this] { Run(); });
}

void HttpView::Stop() {
    stop_ = true;
    // Joined before the socket is closed, so Run cannot poll or accept on a closed handle. A
    // second call finds nothing to join or close.
    if (thread_.joinable()) thread_.join();
    if (listening_) CloseSocket(S(listener_));
    listening_ = false;
}

void HttpView::Run() {
    // One client at a time, each within its time limit: the page polls, so
    // a client waits at most a few seconds behind a slow one.
    while (!stop_) {
        // The short wait lets the loop notice stop_ about every 100 ms when no client comes.
        if (Poll(S(listener_), kIn, 100) <= 0) continue;
        const Socket client = ::accept(S(listener_), nullptr, nullptr);
        if (client == kNoSocket) continue;
        // Without this, a read or write that turns out not to be ready could hold the thread past
        // the client's deadline.
        NonBlocking(client);
        Serve(static_cast<std::intptr_t>(client));
        CloseSocket(client);
    }
}

// One deadline covers both reading and sending. Each early return drops the client without an
// answer or with part of it, and Run then closes the socket.
void HttpView::Serve(std::intptr_t handle) {
    const Socket client = S(handle);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kClientMs);
    const auto left = [&] {
        // Held at zero once the deadline has passed, which the tests for left() == 0 depend on.
        return static_cast<int>(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                   .count()));
    };
    std::string request;
    char buffer[4096];
    // Searches all that has arrived, so a blank line split between two reads is still found.
    while (request.find("\r\n\r\n") == std::string::npos) {
        if (request.size() > kMostRequest || stop_ || left() == 0) return;
        if (Poll(client, kIn, std::min(left(), 100)) <= 0) continue;
        const long long n = ReceiveSome(client, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && !WouldBlock())) return;
        if (n > 0) request.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string answer = HttpAnswer(board_, request);
    // A send may take just part of the answer; `rest` is a view into `answer` that shrinks by what
    // was sent.
    for (std::string_view rest = answer; !rest.empty();) {
        if (stop_ || left() == 0) return;
        if (Poll(client, kOut, std::min(left(), 100)) <= 0) continue;
        const long long n = SendSome(client, rest);
        if (n < 0 && !WouldBlock()) return;
        if (n > 0) rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace tavlen::cli
