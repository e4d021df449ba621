// The printer model of the virtual printer: what a printer keeps while it
// reads the command stream (label size, origin, direction, stored forms,
// PCX and binary graphics, counters and variables, the image buffer) and
// the labels it prints. Platform-free; it takes the stream reader's entries.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vprint/bitmap.h"
#include "vprint/memory.h"
#include "vprint/reader.h"

namespace tavlen::vprint {

// Commands kept for later (the image buffer, a stored form): their bytes
// copied into blocks of their own, their fields pointing there. Adding a
// command allocates only when a block fills up.
class CommandList {
public:
    struct Item {
        Command command = Command::kNone;
        std::string_view name;
        std::uint64_t offset = 0;  // where the command stood in its stream
        std::uint32_t firstField = 0;
        std::uint8_t fieldCount = 0;
        bool payloadWhole = false;  // its payload came whole (kept or not)
        std::string_view payload;   // GW's bitmap, when it was kept
    };

    // What the list holds is taken from `account` when there is one.
    explicit CommandList(MemoryAccount* account = nullptr) : account_(account) {}
    ~CommandList();
    CommandList(CommandList&& other) noexcept;
    CommandList& operator=(CommandList&& other) noexcept;

    // Keeps the entry, and its payload when `keepPayload`. False, keeping
    // nothing, when the account refuses the memory.
    bool Add(const Entry& e, bool keepPayload);
    // Keeps an item of another list (a form being recalled).
    bool Add(const CommandList& from, const Item& item);
    // Gives what the list holds back to its account: someone else counts
    // it from now on (printer memory).
    void Detach();
    const std::vector<Item>& items() const { return items_; }
    std::span<const Field> FieldsOf(const Item& item) const {
        return {fields_.data() + item.firstField, item.fieldCount};
    }
    std::int64_t Number(const Item& item, std::size_t i) const {
        return i < item.fieldCount ? FieldNumber(fields_[item.firstField + i].value) : 0;
    }
    std::string_view Text(const Item& item, std::size_t i) const {
        return i < item.fieldCount ? fields_[item.firstField + i].value : std::string_view();
    }
    bool empty() const { return items_.empty(); }
    // The memory the list holds, in bytes.
    std::uint64_t cost() const { return cost_; }
    // What keeping `e` adds to the bytes the list holds: its bytes, its
    // item and its fields.
    static std::uint64_t CostOf(const Entry& e, bool keepPayload);
    void clear();

private:
    bool Copy(std::string_view bytes, std::string_view& out);
    template <class V>
    bool Room(V& v, std::size_t more);
    bool Take(std::uint64_t bytes);
    void Give(std::uint64_t bytes);

    MemoryAccount* account_ = nullptr;
    std::uint64_t cost_ = 0;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<std::size_t> blockSizes_;
    std::size_t used_ = 0;  // bytes used in the last block
    std::vector<Item> items_;
    std::vector<Field> fields_;
};

// Printer memory: forms and graphics, shared by every connection of one
// printer. Safe to use from several threads.
class Store {
public:
    // The most bytes of graphics and forms kept at once; a download that
    // would go beyond is refused, as a full printer memory refuses it.
    static constexpr std::uint64_t kCapacity = 256ull << 20;

    // Printer memory also counts against `budget` when there is one (the
    // process's bound).
    explicit Store(MemoryBudget* budget = nullptr) : budget_(budget) {}
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    using Form = CommandList;
    bool PutForm(const std::string& name, Form form);
    std::shared_ptr<const Form> GetForm(std::string_view name) const;
    bool DeleteForm(std::string_view name);  // "*" deletes all
    std::vector<std::string> FormNames() const;

    enum class Kind : std::uint8_t { kPcx, kBinary };
    // A graphic; a model that draws nothing stores its size only (empty bits).
    bool PutGraphic(Kind kind, const std::string& name, Bitmap picture);
    std::shared_ptr<const Bitmap> GetGraphic(Kind kind, std::string_view name) const;
    bool DeleteGraphic(Kind kind, std::string_view name);  // "*" deletes all
    std::vector<std::string> GraphicNames(Kind kind) const;
    // The bytes of forms and graphics held.
    std::uint64_t used() const {
        std::lock_guard lock(mutex_);
        return used_;
    }

private:
    static std::uint64_t CostOf(const Bitmap& b) { return static_cast<std::uint64_t>(b.rowBytes()) * b.height(); }
    // Whether `add` more bytes fit when `freed` bytes go.
    bool RoomLocked(std::uint64_t add, std::uint64_t freed);
    void FreedLocked(std::uint64_t bytes);

    MemoryBudget* const budget_;
    mutable std::mutex mutex_;
    std::uint64_t used_ = 0;
    std::map<std::string, std::shared_ptr<const Form>, std::less<>> forms_;
    std::map<std::string, std::shared_ptr<const Bitmap>, std::less<>> graphics_[2];
};

// One element of a printed label. Its views point into the model and stay
// valid while the label is handed out.
struct Element {
    std::string_view command;  // "T", "GW", ...
    Command id = Command::kNone;
    std::int64_t x = 0, y = 0;  // as the command gives it, origin not added
    std::span<const Field> fields;
    // The element's content: text, barcode or symbol data (variables and
    // counters filled in), or a graphic's name; bytes of the printer's code
    // page.
    std::string_view text;
    bool exact = false;  // drawn dot for dot; else an outlined box
    // Where it lands on the label (origin added): the picture or the box.
    std::int64_t left = 0, top = 0, width = 0, height = 0;
    std::string note;  // e.g. a graphic that is not stored
};

struct Label {
    std::uint64_t number = 0;  // 1 for the first label this model printed
    std::uint32_t copies = 1;
    // How many labels this picture stands for: a print of n labels that no
    // counter tells apart gives one picture with count n.
    std::uint64_t count = 1;
    std::string_view command;            // W or WA
    std::uint64_t offset = 0;            // where its print command stood in the stream
    std::int64_t width = 0, height = 0;  // dots (0: not set)
    std::int64_t originX = 0, originY = 0;
    std::string direction;  // the byte of the last Z command, empty when none came
    std::string form;       // the form recalled for it, if any
    std::vector<Element> elements;
    std::vector<std::string> notes;  // what went wrong since the label before
    // The picture's size, and the picture itself when the model draws.
    std::uint32_t pictureWidth = 0, pictureHeight = 0;
    Picture picture;
};

class PrinterModel {
public:
    struct Settings {
        std::string status = "00";  // the two characters of the status answer
        std::string tag;            // the tag read's answer, without its 0 byte
        // The largest side of a label picture; bigger labels are cut there.
        std::int64_t maxSide = 16384;
        // The most labels one print command shows (copies are counted).
        std::int64_t mostLabels = 1000;
        // The most bytes the image buffer, and a form being stored, hold.
        std::uint64_t bufferBytes = Store::kCapacity;
        // Whether labels get their picture; without, only its size is
        // worked out (a listing that shows no picture draws none).
        bool draw = true;
        // Numbers labels across several models (the connections of one
        // printer); null: this model counts its own.
        std::shared_ptr<std::atomic<std::uint64_t>> numbers;
        // What the model (and a VirtualPrinter's reader) hold is taken from
        // this account; null: no bound.
        MemoryAccount* memory = nullptr;
        // Set when the model should stop: a print of many labels ends
        // between two labels.
        const std::atomic<bool>* stop = nullptr;
    };
    struct Events {
        std::function<void(const Label&)> printed;
        // Bytes the printer sends back, and the command that asked.
        std::function<void(std::string_view answer, const Entry&)> answer;
        // What the printer tells about a command: listings, refusals.
        std::function<void(const Entry&, const std::string& note)> note;
    };

    PrinterModel(std::shared_ptr<Store> store, Settings settings, Events events);
    ~PrinterModel();
    PrinterModel(const PrinterModel&) = delete;
    PrinterModel& operator=(const PrinterModel&) = delete;

    void Take(const Entry& e);
    // Bytes that are no command are noted once for each run of them: when
    // the next command comes, or here (the stream ended).
    void EndUnknownBytes();

    std::uint64_t labelsPrinted() const { return printed_; }

private:
    using Item = CommandList::Item;
    struct Cmd;  // a command from the stream or from a stored form
    void Apply(const Cmd& k, const Entry* e);
    void Keep(const CommandList& form, const Item& k);
    void Print(const Cmd& k, std::uint64_t offset);
    bool Render(std::uint32_t copies);
    void Note(const Entry* e, std::string text);
    std::string_view Fill(const Field& f) const;
    void AdvanceCounters(std::int64_t times);
    void BufferFull(const Entry* e, std::string_view name);
    // Memory the model holds besides its command lists, taken from the
    // account: `before` bytes become `after`.
    bool Hold(std::uint64_t before, std::uint64_t after);
    bool AssignHeld(std::string& to, std::string_view value);
    bool PutGraphic(const Entry& e, Store::Kind kind, Bitmap picture, std::string_view what);

    std::shared_ptr<Store> store_;
    Settings settings_;
    Events events_;

    std::int64_t width_ = 0, height_ = 0, originX_ = 0, originY_ = 0;
    std::string direction_;
    CommandList buffer_;  // the image buffer: drawing commands since N
    std::string form_;    // the form last recalled
    // A form being stored: FS ... FE.
    bool recording_ = false;
    bool recordingTooLarge_ = false;
    std::string recordingName_;
    CommandList recorded_;
    // Variables and counters, and the prompts that data lines answer.
    struct Counter {
        bool defined = false;
        std::string value = "0";
        std::int64_t step = 1;
    };
    std::array<std::string, 100> variables_;
    std::array<Counter, 10> counters_;
    struct Prompt {
        bool counter;
        int number;
    };
    std::vector<Prompt> prompts_;
    std::size_t dataLeft_ = 0, dataIndex_ = 0;
    std::vector<std::string> pendingNotes_;
    std::uint64_t heldExtra_ = 0;         // what Hold took
    std::uint64_t leftOut_ = 0;           // elements the full image buffer left out
    mutable bool countersShown_ = false;  // the label being drawn shows a counter
    // The run of unknown entries not noted yet.
    struct UnknownRun {
        std::uint64_t offset = 0, bytes = 0, pieces = 0;
        std::string problem;  // the first piece's
    } unknown_;
    std::uint64_t printed_ = 0;
    // The label being handed out, kept so that its storage is used again.
    Label label_;
    std::vector<std::shared_ptr<const Bitmap>> graphics_;
};

// A printer model and its stream reader together: bytes in, labels and
// answers out. With a memory account in the settings, a stream that would
// pass its bound is cut: a note says where and why, and nothing after it is
// read. A stop request (Settings::stop) ends reading quietly.
class VirtualPrinter {
public:
    VirtualPrinter(std::shared_ptr<Store> store, PrinterModel::Settings settings, PrinterModel::Events events,
                   std::function<void(const Entry&)> onEntry = {}, ReaderLimits limits = {});
    void Feed(std::string_view bytes);
    void Finish();
    // Cuts the stream here, with a note of `reason` ("it would pass ...").
    void Cut(const std::string& reason);
    bool cut() const { return cut_; }
    const std::string& cutReason() const { return cutReason_; }
    const StreamReader& reader() const { return reader_; }
    const PrinterModel& model() const { return model_; }

private:
    void Check();

    PrinterModel model_;
    PrinterModel::Events events_;
    std::function<void(const Entry&)> onEntry_;
    MemoryAccount* memory_;
    const std::atomic<bool>* stop_;
    StreamReader reader_;
    bool cut_ = false;
    std::string cutReason_;
};

}  // namespace tavlen::vprint
