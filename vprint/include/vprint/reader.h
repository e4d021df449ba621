// The stream reader of the virtual printer: splits a command stream into
// the commands that the library writes, with their fields and the binary
// payloads whose length the command declares. Platform-free; bytes go in as
// they arrive, entries come out as soon as they are complete.
//
// Every byte of the stream belongs to exactly one entry, in order: an entry
// starts where the one before it ended. Bytes that form no command the
// library writes become "unknown" entries, and reading resumes right after
// them; that point, offset + size, is the recovery point.
//
// What the reader recognises is one table of command shapes (the command's
// name and the layout of its fields); an entry's fields are views into the
// stream, so reading a command allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tavlen::vprint {

class MemoryAccount;

// The commands the reader knows, one for each name in its table (two
// shapes of one command share it).
enum class Command : std::uint8_t {
    kNone,  // unknown bytes
    kN,
    kT,
    kH,
    kS,
    kq,
    kQ,
    kg,
    kR,
    kRR,
    kRS,
    kRF,
    kRZ,
    kW,
    kWA,
    kX,
    kLE,
    kLO,
    kLS,
    kLW,
    kB,
    kBK,
    kBI,
    kb,
    kEI,
    kEK,
    kI,
    kCF,
    kCT,
    kC,
    kV,
    kFK,
    kFS,
    kFR,
    kFI,
    kFE,
    kFM,
    kJB,
    kJF,
    kU,
    kO,
    kMD,
    kZ,
    kZS,
    kZN,
    kGC,
    kGG,
    kGK,
    kGI,
    kGD,
    kGW,
    kGM,
    kResetPrinter,   // ^@
    kStatusRequest,  // ^ee
    kVariableData,   // ?
    kCodePage,       // #UM>CP
};

// The command's name as the library writes it: "T", "GW", "^ee", ...;
// empty for kNone.
std::string_view CommandName(Command c);

struct Field {
    // The field's value: quoted text without its quotes, a number as sent.
    std::string_view value;
    bool quoted = false;  // text that was sent between quotes
    // How many bytes before the value name it: 1 for the "o" of "o3" in a
    // 2D symbol, the "B" of "B24" in the mark form of Q; else 0.
    std::uint8_t letters = 0;
    // The field as sent, its letters included (quotes still left out).
    std::string_view text() const { return {value.data() - letters, value.size() + letters}; }
};

// The fields of one command: at most kCapacity, held in place.
class Fields {
public:
    static constexpr std::size_t kCapacity = 16;
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Field& operator[](std::size_t i) const { return items_[i]; }
    const Field& back() const { return items_[size_ - 1]; }
    const Field* begin() const { return items_; }
    const Field* end() const { return items_ + size_; }
    void clear() { size_ = 0; }
    // False when the list is full.
    bool push(const Field& f) {
        if (size_ == kCapacity) return false;
        items_[size_++] = f;
        return true;
    }

private:
    Field items_[kCapacity];
    std::uint8_t size_ = 0;
};

struct Entry {
    enum class Kind : std::uint8_t { kCommand, kUnknown };
    Kind kind = Kind::kCommand;
    Command command = Command::kNone;
    // The command as this library writes it: "T", "GW", "WA", "^ee", ...;
    // empty for unknown bytes.
    std::string_view name;
    Fields fields;             // views into the stream: valid during the callback only
    std::uint64_t offset = 0;  // stream offset of the entry's first byte
    std::uint64_t size = 0;    // bytes the entry covers: line or header, payload
    // The command line without its line end, or the header of a payload
    // command; for unknown entries the bytes themselves. Valid during the
    // callback only.
    std::string_view bytes;
    // GD, GW and GM: the declared payload and what of it came.
    bool hasPayload = false;
    std::uint64_t payloadDeclared = 0;
    std::uint64_t payloadReceived = 0;
    // The payload itself when it was kept (at most kMaxKeptPayload bytes);
    // valid during the callback only.
    bool payloadKept = false;
    std::string_view payload;
    // Not empty when something was wrong: what, and how reading went on.
    std::string problem;

    bool Is(Command c) const { return command == c; }
    bool Is(std::string_view n) const { return kind == Kind::kCommand && name == n; }
    // The field as a number (0 when it is missing or not a number).
    std::int64_t Number(std::size_t index) const;
    std::string_view Text(std::size_t index) const {
        return index < fields.size() ? fields[index].value : std::string_view();
    }
};

// A field's value as a number: an optional sign, then digits (0 when there
// are none; digits past 2^40 are not taken).
std::int64_t FieldNumber(std::string_view value);

struct ReaderLimits {
    // The longest line: the library's command buffer holds 1,024,000 bytes.
    std::size_t maxLine = 1024000 + 2;
    // Payloads up to this size are kept in memory and handed out whole;
    // larger ones are counted through without being kept.
    std::size_t maxKeptPayload = 64u << 20;
};

class StreamReader {
public:
    using Sink = std::function<void(const Entry&)>;

    // What the reader keeps is taken from `account` when there is one; when
    // the account refuses, the reader stops (see stopped()).
    explicit StreamReader(Sink sink, ReaderLimits limits = {}, MemoryAccount* account = nullptr);
    ~StreamReader();
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    // Reads more of the stream; complete entries go to the sink at once.
    void Feed(std::string_view bytes);
    // The stream ended: what is left goes out (a short payload, a last line
    // without its line end, unknown bytes).
    void Finish();
    // Reads nothing more, not even the rest of what is being fed (a sink
    // may call it); what it keeps is given back.
    void Stop();
    bool stopped() const { return stopped_; }

    std::uint64_t consumed() const { return consumed_; }
    // The most bytes the reader ever held at once. Never more than
    // maxLine or maxKeptPayload plus a header of at most maxLine bytes,
    // plus 1 MB of input being read.
    std::size_t peakHeld() const { return peak_; }
    // What the reader holds now (the start of an entry not yet complete).
    std::size_t held() const { return buf_.size() - pos_; }

private:
    enum class Step : std::uint8_t { kNeedMore, kDone };
    // Reads entries from `v`; returns the bytes taken (the rest is the
    // start of an entry that needs more).
    std::size_t Run(std::string_view v, bool end);
    Step ParseOne(std::string_view v, bool end, Entry& e, std::size_t& consumed);
    Step ParseLineCommand(std::string_view v, bool end, Entry& e, std::size_t& consumed);
    Step ParseGd(std::string_view v, bool end, Entry& e, std::size_t& consumed);
    Step ParseGw(std::string_view v, bool end, Entry& e, std::size_t& consumed);
    Step ParseGm(std::string_view v, bool end, Entry& e, std::size_t& consumed);
    Step ParseZ(std::string_view v, bool end, Entry& e, std::size_t& consumed);
    // A payload command whose header is `header` bytes and whose payload
    // is `size` bytes.
    Step TakePayload(std::string_view v, bool end, std::size_t header, std::uint64_t size, Entry& e,
                     std::size_t& consumed);
    void Emit(Entry& e);
    void FeedSome(std::string_view bytes);
    // Keeps `bytes`; `whole`, when not 0, is what the entry being kept
    // comes to in all.
    bool Keep(std::string_view bytes, std::uint64_t whole);
    void Release();
    void ReleaseAll();

    Sink sink_;
    ReaderLimits limits_;
    MemoryAccount* account_;
    std::uint64_t charged_ = 0;  // taken from the account
    bool stopped_ = false;
    // The start of an entry that is not complete yet, and what follows.
    std::string buf_;
    std::size_t pos_ = 0;
    std::uint64_t consumed_ = 0;  // stream offset of the next byte to read
    std::size_t peak_ = 0;
    // Bytes the entry held in buf_ still needs, when known (a payload).
    std::uint64_t need_ = 0;
    Entry entry_;
    // A payload too large to keep, being counted through.
    bool skipping_ = false;
    std::uint64_t skipLeft_ = 0;
    Entry pending_;
    std::string pendingHeader_;
};

// Whether a byte can begin a command the library writes.
bool CanStartCommand(unsigned char c);

}  // namespace tavlen::vprint
