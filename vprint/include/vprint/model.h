// The printer model of the virtual printer: what a printer keeps while it
// reads the command stream (label size, origin, direction, stored forms,
// PCX and binary graphics, counters and variables, the image buffer) and
// the labels it prints. Platform-free; it takes the stream reader's entries.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "vprint/bitmap.h"
#include "vprint/reader.h"

namespace tavlen::vprint {

// A command kept for later: in a stored form, or in the image buffer.
struct Kept {
    std::string name;
    std::vector<Field> fields;
    std::string payload;  // GW's bitmap
    std::uint64_t offset = 0;
};

// Printer memory: forms and graphics, shared by every connection of one
// printer. Safe to use from several threads.
class Store {
public:
    // The most bytes of graphics and forms kept at once; a download that
    // would go beyond is refused, as a full printer memory refuses it.
    static constexpr std::uint64_t kCapacity = 256ull << 20;

    using Form = std::vector<Kept>;
    bool PutForm(const std::string& name, Form form);
    std::shared_ptr<const Form> GetForm(const std::string& name) const;
    bool DeleteForm(const std::string& name);  // "*" deletes all
    std::vector<std::string> FormNames() const;

    enum class Kind : std::uint8_t { kPcx, kBinary };
    bool PutGraphic(Kind kind, const std::string& name, Bitmap picture);
    std::shared_ptr<const Bitmap> GetGraphic(Kind kind, const std::string& name) const;
    bool DeleteGraphic(Kind kind, const std::string& name);  // "*" deletes all
    std::vector<std::string> GraphicNames(Kind kind) const;

private:
    std::uint64_t UsedLocked() const;

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const Form>> forms_;
    std::map<std::string, std::shared_ptr<const Bitmap>> graphics_[2];
};

// One element of a printed label.
struct Element {
    std::string command;
    std::int64_t x = 0, y = 0;  // as the command gives it, origin not added
    std::vector<Field> fields;
    // The element's content: text, barcode or symbol data (variables and
    // counters filled in), or a graphic's name; bytes of the printer's code
    // page.
    std::string text;
    bool exact = false;  // drawn dot for dot; else an outlined box
    // Where it lands on the label (origin added): the picture or the box.
    std::int64_t left = 0, top = 0, width = 0, height = 0;
    std::string note;  // e.g. a graphic that is not stored
};

struct Label {
    std::uint64_t number = 0;  // 1 for the first label this model printed
    std::uint32_t copies = 1;
    std::string command;       // W or WA
    std::uint64_t offset = 0;  // where its print command stood in the stream
    std::int64_t width = 0, height = 0;        // dots (0: not set)
    std::int64_t originX = 0, originY = 0;
    std::string direction;     // the byte of the last Z command, empty when none came
    std::string form;          // the form recalled for it, if any
    std::vector<Element> elements;
    std::vector<std::string> notes;  // what went wrong since the label before
    Bitmap picture;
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
    };
    struct Events {
        std::function<void(const Label&)> printed;
        // Bytes the printer sends back, and the command that asked.
        std::function<void(std::string_view answer, const Entry&)> answer;
        // What the printer tells about a command: listings, refusals.
        std::function<void(const Entry&, const std::string& note)> note;
    };

    PrinterModel(std::shared_ptr<Store> store, Settings settings, Events events);

    void Take(const Entry& e);

    std::uint64_t labelsPrinted() const { return printed_; }

private:
    void Apply(const Kept& k, const Entry* e);
    void Print(const Kept& k, std::uint64_t offset);
    Label Render(std::uint32_t copies);
    void Note(const Entry* e, std::string text);
    std::string Fill(const Field& f) const;
    void AdvanceCounters();

    std::shared_ptr<Store> store_;
    Settings settings_;
    Events events_;

    std::int64_t width_ = 0, height_ = 0, originX_ = 0, originY_ = 0;
    std::string direction_;
    std::vector<Kept> buffer_;  // the image buffer: drawing commands since N
    std::uint64_t bufferBytes_ = 0;
    std::string form_;          // the form last recalled
    // A form being stored: FS ... FE.
    bool recording_ = false;
    std::string recordingName_;
    Store::Form recorded_;
    std::uint64_t recordedBytes_ = 0;
    // Variables and counters, and the prompts that data lines answer.
    struct Counter {
        std::string value = "0";
        std::int64_t step = 1;
    };
    std::map<int, std::string> variables_;
    std::map<int, Counter> counters_;
    struct Prompt {
        bool counter;
        int number;
    };
    std::vector<Prompt> prompts_;
    std::size_t dataLeft_ = 0, dataIndex_ = 0;
    std::vector<std::string> pendingNotes_;
    std::uint64_t printed_ = 0;
};

// A printer model and its stream reader together: bytes in, labels and
// answers out.
class VirtualPrinter {
public:
    VirtualPrinter(std::shared_ptr<Store> store, PrinterModel::Settings settings, PrinterModel::Events events,
                   std::function<void(const Entry&)> onEntry = {}, ReaderLimits limits = {});
    void Feed(std::string_view bytes) { reader_.Feed(bytes); }
    void Finish() { reader_.Finish(); }
    const StreamReader& reader() const { return reader_; }
    const PrinterModel& model() const { return model_; }

private:
    PrinterModel model_;
    std::function<void(const Entry&)> onEntry_;
    StreamReader reader_;
};

}  // namespace tavlen::vprint
