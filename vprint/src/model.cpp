#include "vprint/model.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "caption.h"
#include "vprint/pcx.h"

namespace tavlen::vprint {

// ---- Kept commands

namespace {

// Blocks of kept bytes start small and double up to this size; a command
// larger than that gets a block of its own.
constexpr std::size_t kFirstBlock = 256;
constexpr std::size_t kLargestBlock = 64u << 10;

// The next capacity of a list that is full: twice, and at least 8.
std::size_t Grown(std::size_t capacity, std::size_t needed) { return std::max({capacity * 2, needed, std::size_t{8}}); }

}  // namespace

CommandList::~CommandList() { Give(cost_); }

CommandList::CommandList(CommandList&& other) noexcept { *this = std::move(other); }

CommandList& CommandList::operator=(CommandList&& other) noexcept {
    if (this != &other) {
        Give(cost_);
        account_ = other.account_;
        cost_ = other.cost_;
        blocks_ = std::move(other.blocks_);
        blockSizes_ = std::move(other.blockSizes_);
        used_ = other.used_;
        items_ = std::move(other.items_);
        fields_ = std::move(other.fields_);
        other.cost_ = 0;
        other.used_ = 0;
        other.blocks_.clear();
        other.blockSizes_.clear();
        other.items_.clear();
        other.fields_.clear();
    }
    return *this;
}

bool CommandList::Take(std::uint64_t bytes) {
    if (!Charge(account_, bytes)) return false;
    cost_ += bytes;
    return true;
}

void CommandList::Give(std::uint64_t bytes) {
    Refund(account_, bytes);
    cost_ -= bytes;
}

void CommandList::Detach() {
    Refund(account_, cost_);
    account_ = nullptr;
}

std::uint64_t CommandList::CostOf(const Entry& e, bool keepPayload) {
    const std::uint64_t bytes = e.bytes.size() + (keepPayload ? e.payload.size() : 0);
    return bytes + sizeof(Item) + e.fields.size() * sizeof(Field);
}

template <class V>
bool CommandList::Room(V& v, std::size_t more) {
    // The list grows to twice its size, the new storage taken first.
    if (v.size() + more <= v.capacity()) return true;
    const std::size_t before = v.capacity();
    const std::size_t want = Grown(before, v.size() + more);
    if (!Take((want - before) * sizeof(typename V::value_type))) return false;
    v.reserve(want);
    return true;
}

bool CommandList::Copy(std::string_view bytes, std::string_view& out) {
    if (bytes.empty()) {
        out = {};
        return true;
    }
    const std::size_t last = blockSizes_.empty() ? 0 : blockSizes_.back();
    if (blockSizes_.empty() || last - used_ < bytes.size()) {
        std::size_t size = blockSizes_.empty() ? kFirstBlock : std::min(last * 2, kLargestBlock);
        size = std::max(size, bytes.size());
        if (!Room(blockSizes_, 1) || !Room(blocks_, 1) || !Take(size)) return false;
        blocks_.push_back(std::make_unique<char[]>(size));
        blockSizes_.push_back(size);
        used_ = 0;
    }
    char* to = blocks_.back().get() + used_;
    std::memcpy(to, bytes.data(), bytes.size());
    used_ += bytes.size();
    out = std::string_view(to, bytes.size());
    return true;
}

bool CommandList::Add(const Entry& e, bool keepPayload) {
    if (!Room(items_, 1) || !Room(fields_, e.fields.size())) return false;
    Item item;
    item.command = e.command;
    item.name = e.name;
    item.offset = e.offset;
    item.firstField = static_cast<std::uint32_t>(fields_.size());
    item.fieldCount = static_cast<std::uint8_t>(e.fields.size());
    item.payloadWhole = e.payloadKept;
    // The fields are views into the command's bytes: those are copied once
    // and the views moved onto the copy.
    std::string_view bytes;
    if (!Copy(e.bytes, bytes)) return false;
    if (keepPayload && e.payloadKept && !Copy(e.payload, item.payload)) return false;
    for (const Field& f : e.fields) {
        Field g = f;
        const auto at = static_cast<std::size_t>(f.value.data() - e.bytes.data());
        g.value = bytes.substr(at, f.value.size());
        fields_.push_back(g);
    }
    items_.push_back(item);
    return true;
}

bool CommandList::Add(const CommandList& from, const Item& k) {
    // An entry made of the item, copied like one from the stream.
    Entry e;
    e.command = k.command;
    e.name = k.name;
    e.offset = k.offset;
    e.payloadKept = k.payloadWhole;
    e.payload = k.payload;
    const std::span<const Field> fields = from.FieldsOf(k);
    if (fields.empty()) return Add(e, true);
    // The fields lie in one run of bytes: from the first's letters to the
    // last's end.
    const char* first = fields.front().text().data();
    const char* last = fields.front().value.data() + fields.front().value.size();
    for (const Field& f : fields) {
        first = std::min(first, f.text().data());
        last = std::max(last, f.value.data() + f.value.size());
        e.fields.push(f);
    }
    e.bytes = std::string_view(first, static_cast<std::size_t>(last - first));
    return Add(e, true);
}

void CommandList::clear() {
    items_.clear();
    fields_.clear();
    // The first block is used again.
    if (blocks_.size() > 1) {
        std::uint64_t freed = 0;
        for (std::size_t i = 1; i < blockSizes_.size(); ++i) freed += blockSizes_[i];
        blocks_.resize(1);
        blockSizes_.resize(1);
        Give(freed);
    }
    used_ = 0;
}

// ---- Store

Store::~Store() {
    if (budget_ != nullptr) budget_->Give(used_);
}

bool Store::RoomLocked(std::uint64_t add, std::uint64_t freed) {
    if (used_ - freed + add > kCapacity) return false;
    if (budget_ != nullptr && add > freed && !budget_->Take(add - freed)) return false;
    if (budget_ != nullptr && freed > add) budget_->Give(freed - add);
    used_ = used_ - freed + add;
    return true;
}

void Store::FreedLocked(std::uint64_t bytes) {
    used_ -= bytes;
    if (budget_ != nullptr) budget_->Give(bytes);
}

bool Store::PutForm(const std::string& name, Form form) {
    // From now on the form is printer memory: it counts here, not against
    // the stream that stored it.
    form.Detach();
    std::lock_guard lock(mutex_);
    const auto old = forms_.find(name);
    if (!RoomLocked(form.cost(), old == forms_.end() ? 0 : old->second->cost())) return false;
    forms_[name] = std::make_shared<const Form>(std::move(form));
    return true;
}

std::shared_ptr<const Store::Form> Store::GetForm(std::string_view name) const {
    std::lock_guard lock(mutex_);
    const auto it = forms_.find(name);
    return it == forms_.end() ? nullptr : it->second;
}

bool Store::DeleteForm(std::string_view name) {
    std::lock_guard lock(mutex_);
    if (name == "*") {
        const bool any = !forms_.empty();
        for (const auto& [n, form] : forms_) FreedLocked(form->cost());
        forms_.clear();
        return any;
    }
    const auto it = forms_.find(name);
    if (it == forms_.end()) return false;
    FreedLocked(it->second->cost());
    forms_.erase(it);
    return true;
}

std::vector<std::string> Store::FormNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [name, form] : forms_) names.push_back(name);
    return names;
}

bool Store::PutGraphic(Kind kind, const std::string& name, Bitmap picture) {
    std::lock_guard lock(mutex_);
    auto& map = graphics_[static_cast<int>(kind)];
    const auto old = map.find(name);
    if (!RoomLocked(CostOf(picture), old == map.end() ? 0 : CostOf(*old->second))) return false;
    map[name] = std::make_shared<const Bitmap>(std::move(picture));
    return true;
}

std::shared_ptr<const Bitmap> Store::GetGraphic(Kind kind, std::string_view name) const {
    std::lock_guard lock(mutex_);
    const auto& map = graphics_[static_cast<int>(kind)];
    const auto it = map.find(name);
    return it == map.end() ? nullptr : it->second;
}

bool Store::DeleteGraphic(Kind kind, std::string_view name) {
    std::lock_guard lock(mutex_);
    auto& map = graphics_[static_cast<int>(kind)];
    if (name == "*") {
        const bool any = !map.empty();
        for (const auto& [n, g] : map) FreedLocked(CostOf(*g));
        map.clear();
        return any;
    }
    const auto it = map.find(name);
    if (it == map.end()) return false;
    FreedLocked(CostOf(*it->second));
    map.erase(it);
    return true;
}

std::vector<std::string> Store::GraphicNames(Kind kind) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [name, g] : graphics_[static_cast<int>(kind)]) names.push_back(name);
    return names;
}

// ---- Model

namespace {

std::string Joined(const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "" : ", ") + ("\"" + n + "\"");
    return s.empty() ? "none" : s;
}

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// The cell of the printer's numbered fonts in dots; letter fonts are
// downloaded fonts of unknown size.
void FontCell(std::string_view font, std::int64_t& w, std::int64_t& h) {
    static constexpr std::int64_t kCells[5][2] = {{8, 12}, {10, 16}, {12, 20}, {14, 24}, {32, 48}};
    if (font.size() == 1 && font[0] >= '1' && font[0] <= '5') {
        w = kCells[font[0] - '1'][0];
        h = kCells[font[0] - '1'][1];
    } else {
        w = 16;
        h = 24;
    }
}

// Turns a box of w x h dots whose top-left corner is at (x, y) by `rotation`
// quarter turns clockwise about that corner.
void Turn(Element& el, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, std::int64_t rotation) {
    switch (rotation) {
        case 1:
            el.left = x - h;
            el.top = y;
            el.width = h;
            el.height = w;
            break;
        case 2:
            el.left = x - w;
            el.top = y - h;
            el.width = w;
            el.height = h;
            break;
        case 3:
            el.left = x;
            el.top = y - w;
            el.width = h;
            el.height = w;
            break;
        default:
            el.left = x;
            el.top = y;
            el.width = w;
            el.height = h;
            break;
    }
}

bool IsNumber(std::string_view s) {
    std::size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
    }
    return s.size() <= 18;
}

std::int64_t ToNumber(std::string_view s) {
    const bool negative = s[0] == '-';
    std::int64_t n = 0;
    for (std::size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0; i < s.size(); ++i) n = n * 10 + (s[i] - '0');
    return negative ? -n : n;
}

// Commands that draw on the label: they go into the image buffer.
bool Draws(Command c) {
    switch (c) {
        case Command::kT:
        case Command::kB:
        case Command::kb:
        case Command::kX:
        case Command::kLE:
        case Command::kLO:
        case Command::kLS:
        case Command::kLW:
        case Command::kGW:
        case Command::kGC:
        case Command::kGG: return true;
        default: return false;
    }
}

}  // namespace

// A command as the model acts on it: read from the stream, or kept in a
// stored form.
struct PrinterModel::Cmd {
    Command command;
    std::string_view name;
    std::span<const Field> fields;
    std::uint64_t offset;

    static Cmd Of(const Entry& e) { return {e.command, e.name, {e.fields.begin(), e.fields.size()}, e.offset}; }
    static Cmd Of(const CommandList& list, const Item& k) { return {k.command, k.name, list.FieldsOf(k), k.offset}; }
    std::int64_t Number(std::size_t i) const { return i < fields.size() ? FieldNumber(fields[i].value) : 0; }
    std::string_view Text(std::size_t i) const { return i < fields.size() ? fields[i].value : std::string_view(); }
};

PrinterModel::PrinterModel(std::shared_ptr<Store> store, Settings settings, Events events)
    : store_(std::move(store)),
      settings_(std::move(settings)),
      events_(std::move(events)),
      buffer_(settings_.memory),
      recorded_(settings_.memory) {}

PrinterModel::~PrinterModel() { Refund(settings_.memory, heldExtra_); }

bool PrinterModel::Hold(std::uint64_t before, std::uint64_t after) {
    if (after > before) {
        if (!Charge(settings_.memory, after - before)) return false;
        heldExtra_ += after - before;
    } else {
        Refund(settings_.memory, before - after);
        heldExtra_ -= before - after;
    }
    return true;
}

namespace {
// The storage a string holds beyond its own bytes (short ones live in place).
std::uint64_t Heap(const std::string& s) { return s.capacity() > 15 ? s.capacity() : 0; }
}  // namespace

bool PrinterModel::AssignHeld(std::string& to, std::string_view value) {
    // Storage for a longer value is taken first; a shorter one fits in place.
    if (value.size() <= to.capacity()) {
        to.assign(value);
        return true;
    }
    if (!Hold(0, value.size())) return false;
    std::string fresh;
    fresh.reserve(value.size());
    fresh.assign(value);
    const std::uint64_t old = Heap(to);
    to.swap(fresh);
    Hold(value.size() + old, Heap(to));  // what the strings really hold
    return true;
}

void PrinterModel::Note(const Entry* e, std::string text) {
    if (e != nullptr && events_.note) events_.note(*e, text);
    // A label carries at most this many notes, so a stream of garbage
    // cannot grow one without bound.
    constexpr std::size_t kMaxNotes = 100;
    if (pendingNotes_.size() < kMaxNotes) {
        pendingNotes_.push_back(e != nullptr ? "at " + std::to_string(e->offset) + ": " + text : std::move(text));
    } else if (pendingNotes_.size() == kMaxNotes) {
        pendingNotes_.push_back("more notes left out");
    }
}

void PrinterModel::EndUnknownBytes() {
    if (unknown_.pieces == 0) return;
    Entry run;
    run.kind = Entry::Kind::kUnknown;
    run.offset = unknown_.offset;
    run.size = unknown_.bytes;
    run.problem = unknown_.problem;
    std::string text = unknown_.pieces == 1 ? unknown_.problem + " (" + std::to_string(unknown_.bytes) + " bytes)"
                                            : "not a command (" + std::to_string(unknown_.bytes) + " bytes in " +
                                                  std::to_string(unknown_.pieces) + " pieces)";
    unknown_ = UnknownRun();
    Note(&run, std::move(text));
}

bool PrinterModel::PutGraphic(const Entry& e, Store::Kind kind, Bitmap picture, std::string_view what) {
    if (store_->PutGraphic(kind, std::string(e.Text(0)), std::move(picture))) return true;
    Note(&e, std::string(what) + " " + Quoted(e.Text(0)) + " not stored: printer memory full");
    return false;
}

void PrinterModel::Take(const Entry& e) {
    if (dataLeft_ > 0) {
        // A line of variable data, whatever it looks like.
        std::string_view line = e.bytes;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        const Prompt p = prompts_[dataIndex_++];
        --dataLeft_;
        if (p.counter) {
            counters_[static_cast<std::size_t>(p.number)].defined = true;
            AssignHeld(counters_[static_cast<std::size_t>(p.number)].value, line);
        } else {
            AssignHeld(variables_[static_cast<std::size_t>(p.number)], line);
        }
        return;
    }
    if (e.kind == Entry::Kind::kUnknown) {
        if (unknown_.pieces++ == 0) {
            unknown_.offset = e.offset;
            unknown_.problem = e.problem;
        }
        unknown_.bytes += e.size;
        return;
    }
    EndUnknownBytes();
    if (!e.problem.empty()) Note(&e, std::string(e.name) + ": " + e.problem);
    if (recording_) {
        if (e.Is(Command::kFE)) {
            recording_ = false;
            if (recordingTooLarge_) {
                Note(&e, "form " + Quoted(recordingName_) + " not stored: larger than the printer memory");
            } else if (!store_->PutForm(recordingName_, std::move(recorded_))) {
                Note(&e, "form " + Quoted(recordingName_) + " not stored: printer memory full");
            }
            recorded_ = CommandList(settings_.memory);
            recordingTooLarge_ = false;
            return;
        }
        if (e.Is(Command::kFS)) {
            Note(&e, "form " + Quoted(recordingName_) + " not ended before the next one began");
        } else {
            // A form that outgrows the printer memory is read to its end
            // but no longer kept.
            if (recordingTooLarge_) return;
            if (recorded_.cost() + CommandList::CostOf(e, e.Is(Command::kGW)) > settings_.bufferBytes) {
                recordingTooLarge_ = true;
                recorded_ = CommandList(settings_.memory);
                return;
            }
            if (!recorded_.Add(e, e.Is(Command::kGW))) return;  // no memory: the stream is cut
            return;
        }
    }
    // Payload commands are handled here, where their payload is at hand.
    if (e.Is(Command::kGM)) {
        const std::string name = Quoted(e.Text(0));
        if (!e.payloadKept) {
            Note(&e, "PCX graphic " + name + " not stored: its data did not come whole");
            return;
        }
        // The picture is taken from the stream's memory while it is made;
        // stored, it counts as printer memory.
        const std::uint64_t bytes = settings_.draw ? PcxPictureBytes(e.payload) : 0;
        if (!Hold(0, bytes)) return;
        PcxResult pcx = DecodePcx(e.payload, settings_.draw);
        if (!pcx.ok) {
            Hold(bytes, 0);
            Note(&e, "PCX graphic " + name + " not stored: " + pcx.error);
            return;
        }
        if (!pcx.complete) Note(&e, "PCX graphic " + name + ": data ends early");
        PutGraphic(e, Store::Kind::kPcx, std::move(pcx.picture), "PCX graphic");
        Hold(bytes, 0);
        return;
    }
    if (e.Is(Command::kGD)) {
        if (!e.payloadKept) {
            Note(&e, "binary graphic " + Quoted(e.Text(0)) + " not stored: its data did not come whole");
            return;
        }
        // The reader took rowBytes x rows bytes; sides that no picture can
        // have are not stored.
        const std::int64_t rowBytes = e.Number(1), rows = e.Number(2);
        if (rowBytes < 0 || rows < 0 || rowBytes > UINT32_MAX / 8 || rows > UINT32_MAX ||
            (settings_.draw &&
             static_cast<std::uint64_t>(rowBytes) * static_cast<std::uint64_t>(rows) != e.payload.size())) {
            Note(&e, "binary graphic " + Quoted(e.Text(0)) + " not stored: " + std::to_string(rowBytes) + " x " +
                         std::to_string(rows) + " bytes make no picture");
            return;
        }
        const std::uint64_t bytes = settings_.draw ? e.payload.size() : 0;
        if (!Hold(0, bytes)) return;
        // A model that does not draw keeps the sides only.
        const auto rowBytes32 = static_cast<std::uint32_t>(rowBytes);
        const BitmapView payload{settings_.draw ? reinterpret_cast<const std::uint8_t*>(e.payload.data()) : nullptr,
                                 rowBytes32 * 8, static_cast<std::uint32_t>(rows), rowBytes32};
        Bitmap b = CopyOf(payload);
        PutGraphic(e, Store::Kind::kBinary, std::move(b), "binary graphic");
        Hold(bytes, 0);
        return;
    }
    if (e.Is(Command::kGW) && !e.payloadKept) Note(&e, "bitmap not shown: its data did not come whole");
    if (Draws(e.command)) {
        // The image buffer holds at most the printer memory's worth.
        const bool keepPayload = settings_.draw && e.Is(Command::kGW);
        if (buffer_.cost() + CommandList::CostOf(e, keepPayload) > settings_.bufferBytes) {
            BufferFull(&e, e.name);
            return;
        }
        buffer_.Add(e, keepPayload);  // when the memory is refused, the stream is cut
        return;
    }
    Apply(Cmd::Of(e), &e);
}

void PrinterModel::Keep(const CommandList& form, const Item& k) {
    // A drawing command of a recalled form: into the image buffer, as far
    // as it holds.
    const std::span<const Field> fields = form.FieldsOf(k);
    std::uint64_t bytes = k.payload.size() + sizeof(Item) + fields.size() * sizeof(Field);
    for (const Field& f : fields) bytes += f.text().size();
    if (buffer_.cost() + bytes > settings_.bufferBytes) {
        BufferFull(nullptr, k.name);
        return;
    }
    buffer_.Add(form, k);
}

void PrinterModel::BufferFull(const Entry* e, std::string_view name) {
    // Noted for the first element left out; the rest until the buffer is
    // cleared are counted.
    if (leftOut_++ == 0) Note(e, "image buffer full: " + std::string(name) + " left out, and what follows it");
}

void PrinterModel::Apply(const Cmd& k, const Entry* e) {
    switch (k.command) {
        case Command::kN:
            buffer_.clear();
            form_.clear();
            leftOut_ = 0;
            break;
        case Command::kq: width_ = k.Number(0); break;
        case Command::kQ: height_ = k.Number(0); break;
        case Command::kR:
            originX_ = k.Number(0);
            originY_ = k.Number(1);
            break;
        case Command::kZ: direction_.assign(k.Text(0)); break;
        case Command::kFS:
            recording_ = true;
            recordingTooLarge_ = false;
            recordingName_.assign(k.Text(0));
            recorded_ = CommandList(settings_.memory);
            break;
        case Command::kFE: Note(e, "form end without a form being stored"); break;
        case Command::kFR: {
            const std::string name(k.Text(0));
            const auto form = store_->GetForm(name);
            if (form == nullptr) {
                Note(e, "unknown form " + Quoted(name));
                return;
            }
            if (e == nullptr) return;  // no form recalled from within a form
            form_ = name;
            prompts_.clear();
            for (const Item& inner : form->items()) {
                if (Draws(inner.command)) {
                    Keep(*form, inner);
                } else {
                    Apply(Cmd::Of(*form, inner), nullptr);
                }
            }
            break;
        }
        case Command::kFK:
            // Deleting what is not stored is no fault: the library deletes a
            // name before it stores it.
            store_->DeleteForm(k.Text(0));
            break;
        case Command::kFI: Note(e, "forms: " + Joined(store_->FormNames())); break;
        case Command::kV:
        case Command::kC: {
            // Variables 0 to 99 and counters 0 to 9; each prompts once.
            const bool counter = k.command == Command::kC;
            const std::int64_t number = k.Number(0);
            if (number < 0 || number > (counter ? 9 : 99)) {
                Note(e, std::string(counter ? "counter " : "variable ") + std::to_string(number) + " out of range");
                return;
            }
            const int which = static_cast<int>(number);
            if (counter) {
                const std::string_view step = k.Text(3);
                Counter& c = counters_[static_cast<std::size_t>(which)];
                c.defined = true;
                c.step = IsNumber(step) ? ToNumber(step) : 1;
            }
            const bool known = std::any_of(prompts_.begin(), prompts_.end(),
                                           [&](const Prompt& p) { return p.counter == counter && p.number == which; });
            if (!known) prompts_.push_back(Prompt{counter, which});
            break;
        }
        case Command::kVariableData:
            dataLeft_ = prompts_.size();
            dataIndex_ = 0;
            break;
        case Command::kW:
        case Command::kWA: Print(k, e != nullptr ? e->offset : k.offset); break;
        case Command::kGK: store_->DeleteGraphic(Store::Kind::kPcx, k.Text(0)); break;
        case Command::kBK: store_->DeleteGraphic(Store::Kind::kBinary, k.Text(0)); break;
        case Command::kGI: Note(e, "PCX graphics: " + Joined(store_->GraphicNames(Store::Kind::kPcx))); break;
        case Command::kBI: Note(e, "binary graphics: " + Joined(store_->GraphicNames(Store::Kind::kBinary))); break;
        case Command::kResetPrinter:
            buffer_.clear();
            form_.clear();
            leftOut_ = 0;
            prompts_.clear();
            for (std::string& v : variables_) AssignHeld(v, {});
            for (Counter& c : counters_) {
                AssignHeld(c.value, "0");
                c.defined = false;
                c.step = 1;
            }
            width_ = height_ = originX_ = originY_ = 0;
            direction_.clear();
            break;
        case Command::kStatusRequest:
            if (e != nullptr && events_.answer) events_.answer(settings_.status + "\r\n", *e);
            break;
        case Command::kRR:
            if (k.fields.size() == 4 && e != nullptr && events_.answer) {
                events_.answer(settings_.tag + std::string(1, '\0'), *e);
            }
            break;
        default:
            // The rest (darkness, speed, fonts, cutter, RFID writes, ...)
            // changes nothing that a label picture shows.
            break;
    }
}

std::string_view PrinterModel::Fill(const Field& f) const {
    // Bare fields naming a variable (V00 to V99) or a counter (C0 to C9)
    // print its value.
    const std::string_view v = f.value;
    if (!f.quoted && v.size() == 3 && v[0] == 'V' && v[1] >= '0' && v[1] <= '9' && v[2] >= '0' && v[2] <= '9') {
        return variables_[static_cast<std::size_t>((v[1] - '0') * 10 + (v[2] - '0'))];
    }
    if (!f.quoted && v.size() == 2 && v[0] == 'C' && v[1] >= '0' && v[1] <= '9') {
        const Counter& c = counters_[static_cast<std::size_t>(v[1] - '0')];
        if (!c.defined) return {};
        countersShown_ = true;
        return c.value;
    }
    return v;
}

void PrinterModel::AdvanceCounters(std::int64_t times) {
    for (Counter& c : counters_) {
        if (!c.defined || !IsNumber(c.value)) continue;
        const bool padded = c.value.size() > 1 && c.value[0] == '0';
        // Stepped `times` at once; a count that would overflow stops at the
        // largest number.
        std::int64_t by = 0, value = 0;
        if (__builtin_mul_overflow(c.step, times, &by) || __builtin_add_overflow(ToNumber(c.value), by, &value)) {
            value = (c.step < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
        }
        std::string next = std::to_string(value);
        if (padded && next.size() < c.value.size() && next[0] != '-') {
            next.insert(0, c.value.size() - next.size(), '0');
        }
        AssignHeld(c.value, next);
    }
}

void PrinterModel::Print(const Cmd& k, std::uint64_t offset) {
    const std::int64_t count = std::max<std::int64_t>(k.Number(0), 1);
    const std::int64_t copies = std::max<std::int64_t>(k.Number(1), 1);
    // One picture per distinct label: copies are counted, not drawn again,
    // and so are labels that no counter tells apart.
    const std::int64_t kMostLabels = std::max<std::int64_t>(settings_.mostLabels, 1);
    for (std::int64_t i = 0; i < std::min(count, kMostLabels); ++i) {
        if (settings_.stop != nullptr && settings_.stop->load()) return;
        countersShown_ = false;
        if (!Render(static_cast<std::uint32_t>(std::min<std::int64_t>(copies, 65535)))) return;
        label_.command = k.name;
        label_.offset = offset;
        label_.count = 1;
        if (!countersShown_) {
            // The same label every time: one picture stands for the rest.
            label_.count = static_cast<std::uint64_t>(count - i);
            if (events_.printed) events_.printed(label_);
            AdvanceCounters(count - i);
            return;
        }
        if (i == kMostLabels - 1 && count > kMostLabels) {
            label_.notes.push_back("only the first " + std::to_string(kMostLabels) + " of " + std::to_string(count) +
                                   " labels are shown");
        }
        if (events_.printed) events_.printed(label_);
        AdvanceCounters(1);
    }
}

bool PrinterModel::Render(std::uint32_t copies) {
    Label& label = label_;
    // The label's storage grows only as far as the memory bound allows.
    const std::size_t n = buffer_.items().size();
    if (n > label.elements.capacity()) {
        if (!Hold(label.elements.capacity() * sizeof(Element), n * sizeof(Element))) return false;
        label.elements.reserve(n);
    }
    if (n > graphics_.capacity()) {
        if (!Hold(graphics_.capacity() * sizeof(graphics_[0]), n * sizeof(graphics_[0]))) return false;
        graphics_.reserve(n);
    }
    ++printed_;
    label.number = settings_.numbers != nullptr ? ++*settings_.numbers : printed_;
    label.copies = copies;
    label.width = width_;
    label.height = height_;
    label.originX = originX_;
    label.originY = originY_;
    label.direction = direction_;
    label.form = form_;
    label.notes = std::move(pendingNotes_);
    pendingNotes_.clear();
    label.elements.clear();
    graphics_.clear();

    for (const Item& k : buffer_.items()) {
        Element el;
        el.command = k.name;
        el.id = k.command;
        el.fields = buffer_.FieldsOf(k);
        el.x = buffer_.Number(k, 0);
        el.y = buffer_.Number(k, 1);
        const std::int64_t x = el.x + originX_, y = el.y + originY_;
        std::shared_ptr<const Bitmap> graphic;
        bool bitmap = false;  // GW's own bitmap
        switch (k.command) {
            case Command::kT:
                if (el.fields.size() != 8) break;
                {
                    el.text = Fill(el.fields[7]);
                    std::int64_t cw = 0, ch = 0;
                    FontCell(el.fields[3].value, cw, ch);
                    Turn(el, x, y, cw * buffer_.Number(k, 4) * static_cast<std::int64_t>(el.text.size()),
                         ch * buffer_.Number(k, 5), buffer_.Number(k, 2));
                }
                break;
            case Command::kB:
                if (el.fields.size() != 9) break;
                {
                    el.text = Fill(el.fields[8]);
                    const std::int64_t narrow = std::max<std::int64_t>(buffer_.Number(k, 4), 1);
                    Turn(el, x, y, narrow * (11 * static_cast<std::int64_t>(el.text.size()) + 35), buffer_.Number(k, 6),
                         buffer_.Number(k, 2));
                }
                break;
            case Command::kb:
                if (el.fields.empty()) break;
                {
                    el.text = Fill(el.fields.back());
                    // The symbol's size depends on the printer's encoder: a
                    // square that grows with the data stands in for it.
                    std::int64_t side = 10;
                    while (side * side < static_cast<std::int64_t>(el.text.size()) * 8 && side < 200) ++side;
                    Turn(el, x, y, (side + 10) * 4, (side + 10) * 4, 0);
                }
                break;
            case Command::kX:
            case Command::kLS: {
                const std::int64_t x2 = buffer_.Number(k, 3) + originX_, y2 = buffer_.Number(k, 4) + originY_;
                el.left = std::min(x, x2);
                el.top = std::min(y, y2);
                el.width = std::max<std::int64_t>(std::abs(x2 - x), 1);
                el.height = std::max<std::int64_t>(std::abs(y2 - y), 1);
                break;
            }
            case Command::kLE:
            case Command::kLO:
            case Command::kLW:
                Turn(el, x, y, std::max<std::int64_t>(buffer_.Number(k, 2), 1),
                     std::max<std::int64_t>(buffer_.Number(k, 3), 1), 0);
                break;
            case Command::kGW: {
                el.exact = true;
                const std::int64_t rowBytes = buffer_.Number(k, 2), rows = buffer_.Number(k, 3);
                // A model that does not draw keeps no bitmap, only whether it
                // came whole.
                const bool whole = settings_.draw ? !k.payload.empty() &&
                                                        static_cast<std::uint64_t>(rowBytes * rows) == k.payload.size()
                                                  : k.payloadWhole;
                if (whole && rowBytes > 0 && rows > 0) {
                    bitmap = true;
                    el.left = x;
                    el.top = y;
                    el.width = rowBytes * 8;
                    el.height = rows;
                } else if (rowBytes * rows > 0) {
                    el.note = "bitmap not kept";
                }
                break;
            }
            case Command::kGC:
            case Command::kGG:
                el.exact = true;
                el.text = buffer_.Text(k, 2);
                graphic =
                    store_->GetGraphic(k.command == Command::kGC ? Store::Kind::kBinary : Store::Kind::kPcx, el.text);
                if (graphic == nullptr) {
                    el.note = std::string(k.command == Command::kGC ? "no binary graphic" : "no PCX graphic") + " " +
                              Quoted(el.text);
                    label.notes.push_back(std::string(k.name) + ": " + el.note);
                }
                break;
            default: break;
        }
        if (graphic != nullptr) {
            el.left = x;
            el.top = y;
            el.width = graphic->width();
            el.height = graphic->height();
        } else if (el.exact && !bitmap) {
            el.left = x;
            el.top = y;
        }
        label.elements.push_back(std::move(el));
        graphics_.push_back(std::move(graphic));
    }

    // The picture: the label's size where it is set, else what its
    // elements reach.
    std::int64_t w = width_, h = height_;
    for (const Element& el : label.elements) {
        if (width_ <= 0) w = std::max(w, el.left + el.width);
        if (height_ <= 0) h = std::max(h, el.top + el.height);
    }
    w = std::clamp<std::int64_t>(w, 1, std::max<std::int64_t>(settings_.maxSide, 1));
    h = std::clamp<std::int64_t>(h, 1, std::max<std::int64_t>(settings_.maxSide, 1));
    label.pictureWidth = static_cast<std::uint32_t>(w);
    label.pictureHeight = static_cast<std::uint32_t>(h);
    if (!settings_.draw) {
        label.picture.Free();
        return true;
    }
    const std::size_t bytes = static_cast<std::size_t>((label.pictureWidth + 7) / 8) * label.pictureHeight;
    if (bytes > label.picture.capacity()) {
        if (!Hold(label.picture.capacity(), bytes)) return false;
        label.picture.Free();  // the old storage goes before the new comes
    }
    Renew(label.picture, label.pictureWidth, label.pictureHeight);
    const std::vector<Item>& items = buffer_.items();
    for (std::size_t i = 0; i < label.elements.size(); ++i) {
        const Element& el = label.elements[i];
        if (graphics_[i] != nullptr) {
            label.picture.Blit(graphics_[i]->View(), el.left, el.top);
        } else if (el.id == Command::kGW && el.width > 0) {
            const Item& k = items[i];
            const BitmapView v{reinterpret_cast<const std::uint8_t*>(k.payload.data()),
                               static_cast<std::uint32_t>(el.width), static_cast<std::uint32_t>(el.height),
                               static_cast<std::uint32_t>(el.width / 8)};
            label.picture.Blit(v, el.left, el.top);
        } else if (!el.exact) {
            DrawBox(label.picture, el.left, el.top, el.width, el.height);
            DrawBoxCaption(label.picture, el.left, el.top, el.width, el.height, el.command, el.text);
        }
    }
    return true;
}

// ---- Reader and model together

VirtualPrinter::VirtualPrinter(std::shared_ptr<Store> store, PrinterModel::Settings settings,
                               PrinterModel::Events events, std::function<void(const Entry&)> onEntry,
                               ReaderLimits limits)
    : model_(std::move(store), settings, events),
      events_(std::move(events)),
      onEntry_(std::move(onEntry)),
      memory_(settings.memory),
      stop_(settings.stop),
      reader_(
          [this](const Entry& e) {
              if (cut_) return;
              if (stop_ != nullptr && stop_->load()) {
                  reader_.Stop();
                  return;
              }
              // A run of unknown bytes is noted before the command after it.
              if (e.kind != Entry::Kind::kUnknown) model_.EndUnknownBytes();
              if (onEntry_) onEntry_(e);
              model_.Take(e);
              Check();
          },
          limits, settings.memory) {}

void VirtualPrinter::Check() {
    if (!cut_ && memory_ != nullptr && memory_->over()) Cut("it would pass " + memory_->reason());
}

void VirtualPrinter::Feed(std::string_view bytes) {
    if (cut_) return;
    reader_.Feed(bytes);
    Check();
}

void VirtualPrinter::Finish() {
    if (cut_) return;
    reader_.Finish();
    Check();
    if (!cut_) model_.EndUnknownBytes();
}

void VirtualPrinter::Cut(const std::string& reason) {
    if (cut_) return;
    cut_ = true;
    cutReason_ = reason;
    reader_.Stop();
    model_.EndUnknownBytes();
    if (events_.note) {
        Entry at;
        at.kind = Entry::Kind::kUnknown;
        at.offset = reader_.consumed();
        events_.note(at, "the stream is cut here: " + reason);
    }
}

}  // namespace tavlen::vprint
