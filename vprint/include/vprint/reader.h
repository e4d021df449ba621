// The stream reader of the virtual printer: splits a command stream into
// the commands that the library writes, with their fields and the binary
// payloads whose length the command declares. Platform-free; bytes go in as
// they arrive, entries come out as soon as they are complete.
//
// Every byte of the stream belongs to exactly one entry, in order: an entry
// starts where the one before it ended. Bytes that form no command the
// library writes become "unknown" entries, and reading resumes right after
// them; that point, offset + size, is the recovery point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlen::vprint {

struct Field {
    std::string value;    // the field's bytes; quoted text without its quotes
    bool quoted = false;  // text that was sent between quotes
};

struct Entry {
    enum class Kind : std::uint8_t { kCommand, kUnknown };
    Kind kind = Kind::kCommand;
    // The command as this library writes it: "T", "GW", "WA", "^ee", ...;
    // empty for unknown bytes.
    std::string name;
    std::vector<Field> fields;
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

    bool Is(std::string_view n) const { return kind == Kind::kCommand && name == n; }
    // The field as a number (0 when it is missing or not a number).
    std::int64_t Number(std::size_t index) const;
    std::string_view Text(std::size_t index) const {
        return index < fields.size() ? std::string_view(fields[index].value) : std::string_view();
    }
};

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

    explicit StreamReader(Sink sink, ReaderLimits limits = {});

    // Reads more of the stream; complete entries go to the sink at once.
    void Feed(std::string_view bytes);
    // The stream ended: what is left goes out (a short payload, a last line
    // without its line end, unknown bytes).
    void Finish();

    std::uint64_t consumed() const { return base_ + pos_; }
    // The most bytes the reader ever held at once. Never more than
    // maxLine or maxKeptPayload plus a header of at most maxLine bytes.
    std::size_t peakHeld() const { return peak_; }

private:
    enum class Step : std::uint8_t { kNeedMore, kDone };
    void Process(bool end);
    Step ParseOne(std::string_view v, bool end, Entry& e, std::size_t& consumed);
    Step ParseLineCommand(std::string_view v, bool end, Entry& e, std::size_t& consumed);
    Step ParseGd(std::string_view v, bool end, Entry& e, std::size_t& consumed);
    Step ParseGw(std::string_view v, bool end, Entry& e, std::size_t& consumed);
    Step ParseGm(std::string_view v, bool end, Entry& e, std::size_t& consumed);
    // A payload command whose header is `header` bytes and whose payload
    // is `size` bytes.
    Step TakePayload(std::string_view v, bool end, std::size_t header, std::uint64_t size, Entry& e,
                     std::size_t& consumed);
    void Emit(Entry& e);

    Sink sink_;
    ReaderLimits limits_;
    std::string buf_;
    std::size_t pos_ = 0;
    std::uint64_t base_ = 0;  // stream offset of buf_[0]
    std::size_t peak_ = 0;
    // A payload too large to keep, being counted through.
    bool skipping_ = false;
    std::uint64_t skipLeft_ = 0;
    Entry pending_;
    std::string pendingHeader_;
};

// Whether a byte can begin a command the library writes.
bool CanStartCommand(unsigned char c);

}  // namespace tavlen::vprint
