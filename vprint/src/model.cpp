#include "vprint/model.h"

#include <algorithm>
#include <cstring>

#include "caption.h"
#include "vprint/pcx.h"

namespace tavlen::vprint {

// ---- Store

namespace {
std::uint64_t KeptBytes(const Kept& k) {
    std::uint64_t n = k.name.size() + k.payload.size() + 64;
    for (const Field& field : k.fields) n += field.value.size() + 32;
    return n;
}
std::uint64_t FormBytes(const Store::Form& f) {
    std::uint64_t n = 0;
    for (const Kept& k : f) n += KeptBytes(k);
    return n;
}
}  // namespace

std::uint64_t Store::UsedLocked() const {
    std::uint64_t n = 0;
    for (const auto& [name, form] : forms_) n += FormBytes(*form);
    for (const auto& kind : graphics_) {
        for (const auto& [name, g] : kind) n += g->bits.size();
    }
    return n;
}

bool Store::PutForm(const std::string& name, Form form) {
    std::lock_guard lock(mutex_);
    const auto old = forms_.find(name);
    const std::uint64_t freed = old == forms_.end() ? 0 : FormBytes(*old->second);
    if (UsedLocked() - freed + FormBytes(form) > kCapacity) return false;
    forms_[name] = std::make_shared<const Form>(std::move(form));
    return true;
}

std::shared_ptr<const Store::Form> Store::GetForm(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto it = forms_.find(name);
    return it == forms_.end() ? nullptr : it->second;
}

bool Store::DeleteForm(const std::string& name) {
    std::lock_guard lock(mutex_);
    if (name == "*") {
        const bool any = !forms_.empty();
        forms_.clear();
        return any;
    }
    return forms_.erase(name) != 0;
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
    const std::uint64_t freed = old == map.end() ? 0 : old->second->bits.size();
    if (UsedLocked() - freed + picture.bits.size() > kCapacity) return false;
    map[name] = std::make_shared<const Bitmap>(std::move(picture));
    return true;
}

std::shared_ptr<const Bitmap> Store::GetGraphic(Kind kind, const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto& map = graphics_[static_cast<int>(kind)];
    const auto it = map.find(name);
    return it == map.end() ? nullptr : it->second;
}

bool Store::DeleteGraphic(Kind kind, const std::string& name) {
    std::lock_guard lock(mutex_);
    auto& map = graphics_[static_cast<int>(kind)];
    if (name == "*") {
        const bool any = !map.empty();
        map.clear();
        return any;
    }
    return map.erase(name) != 0;
}

std::vector<std::string> Store::GraphicNames(Kind kind) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [name, g] : graphics_[static_cast<int>(kind)]) names.push_back(name);
    return names;
}

// ---- Model

namespace {

std::int64_t Num(const Kept& k, std::size_t i) {
    Entry e;
    e.fields = k.fields;
    return e.Number(i);
}

std::string FieldText(const Kept& k, std::size_t i) { return i < k.fields.size() ? k.fields[i].value : ""; }

Kept KeepOf(const Entry& e) {
    Kept k;
    k.name = e.name;
    k.fields = e.fields;
    k.offset = e.offset;
    if (e.payloadKept && e.name == "GW") k.payload = std::string(e.payload);
    return k;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "" : ", ") + ("\"" + n + "\"");
    return s.empty() ? "none" : s;
}

// The cell of the printer's numbered fonts in dots; letter fonts are
// downloaded fonts of unknown size.
void FontCell(const std::string& font, std::int64_t& w, std::int64_t& h) {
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
        case 1: el.left = x - h; el.top = y; el.width = h; el.height = w; break;
        case 2: el.left = x - w; el.top = y - h; el.width = w; el.height = h; break;
        case 3: el.left = x; el.top = y - w; el.width = h; el.height = w; break;
        default: el.left = x; el.top = y; el.width = w; el.height = h; break;
    }
}

bool IsNumber(const std::string& s) {
    std::size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
    }
    return s.size() <= 18;
}

}  // namespace

PrinterModel::PrinterModel(std::shared_ptr<Store> store, Settings settings, Events events)
    : store_(std::move(store)), settings_(std::move(settings)), events_(std::move(events)) {}

void PrinterModel::Note(const Entry* e, std::string text) {
    if (e != nullptr && events_.note) events_.note(*e, text);
    // A label carries at most this many notes, so a stream of garbage
    // cannot grow one without bound.
    constexpr std::size_t kMaxNotes = 100;
    if (pendingNotes_.size() < kMaxNotes) {
        pendingNotes_.push_back(e != nullptr ? "at " + std::to_string(e->offset) + ": " + text : text);
    } else if (pendingNotes_.size() == kMaxNotes) {
        pendingNotes_.push_back("more notes left out");
    }
}

void PrinterModel::Take(const Entry& e) {
    if (dataLeft_ > 0) {
        // A line of variable data, whatever it looks like.
        std::string_view line = e.bytes;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        const Prompt p = prompts_[dataIndex_++];
        --dataLeft_;
        if (p.counter) {
            counters_[p.number].value = std::string(line);
        } else {
            variables_[p.number] = std::string(line);
        }
        return;
    }
    if (e.kind == Entry::Kind::kUnknown) {
        Note(&e, e.problem + " (" + std::to_string(e.size) + " bytes)");
        return;
    }
    if (!e.problem.empty()) Note(&e, e.name + ": " + e.problem);
    if (recording_) {
        if (e.Is("FE")) {
            recording_ = false;
            if (recordedBytes_ > settings_.bufferBytes) {
                Note(&e, "form \"" + recordingName_ + "\" not stored: larger than the printer memory");
            } else if (!store_->PutForm(recordingName_, std::move(recorded_))) {
                Note(&e, "form \"" + recordingName_ + "\" not stored: printer memory full");
            }
            recorded_.clear();
            recordedBytes_ = 0;
            return;
        }
        if (e.Is("FS")) Note(&e, "form \"" + recordingName_ + "\" not ended before the next one began");
        if (!e.Is("FS")) {
            // A form that outgrows the printer memory is read to its end
            // but no longer kept.
            Kept k = KeepOf(e);
            recordedBytes_ += KeptBytes(k);
            if (recordedBytes_ <= settings_.bufferBytes) recorded_.push_back(std::move(k));
            return;
        }
    }
    const Kept k = KeepOf(e);
    // Payload commands are handled here, where their payload is at hand.
    if (e.Is("GM")) {
        if (!e.payloadKept) {
            Note(&e, "PCX graphic \"" + FieldText(k, 0) + "\" not stored: its data did not come whole");
            return;
        }
        PcxResult pcx = DecodePcx(e.payload);
        if (!pcx.ok) {
            Note(&e, "PCX graphic \"" + FieldText(k, 0) + "\" not stored: " + pcx.error);
            return;
        }
        if (!pcx.complete) Note(&e, "PCX graphic \"" + FieldText(k, 0) + "\": data ends early");
        if (!store_->PutGraphic(Store::Kind::kPcx, FieldText(k, 0), std::move(pcx.picture))) {
            Note(&e, "PCX graphic \"" + FieldText(k, 0) + "\" not stored: printer memory full");
        }
        return;
    }
    if (e.Is("GD")) {
        const std::int64_t rowBytes = e.Number(1), rows = e.Number(2);
        if (!e.payloadKept) {
            Note(&e, "binary graphic \"" + FieldText(k, 0) + "\" not stored: its data did not come whole");
            return;
        }
        Bitmap b(static_cast<std::uint32_t>(rowBytes * 8), static_cast<std::uint32_t>(rows));
        if (!e.payload.empty()) std::memcpy(b.bits.data(), e.payload.data(), e.payload.size());
        if (!store_->PutGraphic(Store::Kind::kBinary, FieldText(k, 0), std::move(b))) {
            Note(&e, "binary graphic \"" + FieldText(k, 0) + "\" not stored: printer memory full");
        }
        return;
    }
    if (e.Is("GW") && !e.payloadKept) Note(&e, "bitmap not shown: its data did not come whole");
    Apply(k, &e);
}

void PrinterModel::Apply(const Kept& k, const Entry* e) {
    const std::string& n = k.name;
    if (n == "N") {
        buffer_.clear();
        bufferBytes_ = 0;
        form_.clear();
    } else if (n == "q") {
        width_ = Num(k, 0);
    } else if (n == "Q") {
        height_ = Num(k, 0);
    } else if (n == "R") {
        originX_ = Num(k, 0);
        originY_ = Num(k, 1);
    } else if (n == "Z") {
        direction_ = FieldText(k, 0);
    } else if (n == "T" || n == "B" || n == "b" || n == "X" || n == "LE" || n == "LO" || n == "LS" || n == "LW" ||
               n == "GW" || n == "GC" || n == "GG") {
        // The image buffer holds at most the printer memory's worth.
        const std::uint64_t bytes = KeptBytes(k);
        if (bufferBytes_ + bytes > settings_.bufferBytes) {
            Note(e, "image buffer full: " + n + " left out");
            return;
        }
        bufferBytes_ += bytes;
        buffer_.push_back(k);
    } else if (n == "FS") {
        recording_ = true;
        recordingName_ = FieldText(k, 0);
        recorded_.clear();
        recordedBytes_ = 0;
    } else if (n == "FE") {
        Note(e, "form end without a form being stored");
    } else if (n == "FR") {
        const std::string name = FieldText(k, 0);
        const auto form = store_->GetForm(name);
        if (form == nullptr) {
            Note(e, "unknown form \"" + name + "\"");
            return;
        }
        if (e == nullptr) return;  // no form recalled from within a form
        form_ = name;
        prompts_.clear();
        for (const Kept& inner : *form) Apply(inner, nullptr);
    } else if (n == "FK") {
        // Deleting what is not stored is no fault: the library deletes a
        // name before it stores it.
        store_->DeleteForm(FieldText(k, 0));
    } else if (n == "FI") {
        Note(e, "forms: " + Joined(store_->FormNames()));
    } else if (n == "V" || n == "C") {
        // Variables 0 to 99 and counters 0 to 9; each prompts once.
        const bool counter = n == "C";
        const std::int64_t number = Num(k, 0);
        if (number < 0 || number > (counter ? 9 : 99)) {
            Note(e, std::string(counter ? "counter " : "variable ") + std::to_string(number) + " out of range");
            return;
        }
        const int which = static_cast<int>(number);
        if (counter) {
            const std::string step = FieldText(k, 3);
            counters_[which].step = IsNumber(step) ? std::stoll(step) : 1;
        } else {
            variables_.try_emplace(which);
        }
        const bool known = std::any_of(prompts_.begin(), prompts_.end(),
                                       [&](const Prompt& p) { return p.counter == counter && p.number == which; });
        if (!known) prompts_.push_back(Prompt{counter, which});
    } else if (n == "?") {
        dataLeft_ = prompts_.size();
        dataIndex_ = 0;
    } else if (n == "W" || n == "WA") {
        Print(k, e != nullptr ? e->offset : k.offset);
    } else if (n == "GK") {
        store_->DeleteGraphic(Store::Kind::kPcx, FieldText(k, 0));
    } else if (n == "BK") {
        store_->DeleteGraphic(Store::Kind::kBinary, FieldText(k, 0));
    } else if (n == "GI") {
        Note(e, "PCX graphics: " + Joined(store_->GraphicNames(Store::Kind::kPcx)));
    } else if (n == "BI") {
        Note(e, "binary graphics: " + Joined(store_->GraphicNames(Store::Kind::kBinary)));
    } else if (n == "^@") {
        buffer_.clear();
        bufferBytes_ = 0;
        form_.clear();
        prompts_.clear();
        variables_.clear();
        counters_.clear();
        width_ = height_ = originX_ = originY_ = 0;
        direction_.clear();
    } else if (n == "^ee") {
        if (e != nullptr && events_.answer) events_.answer(settings_.status + "\r\n", *e);
    } else if (n == "RR" && k.fields.size() == 4) {
        if (e != nullptr && events_.answer) events_.answer(settings_.tag + std::string(1, '\0'), *e);
    }
    // The rest (darkness, speed, fonts, cutter, RFID writes, ...) changes
    // nothing that a label picture shows.
}

std::string PrinterModel::Fill(const Field& f) const {
    // Bare fields naming a variable (V00 to V99) or a counter (C0 to C9)
    // print its value.
    const std::string& v = f.value;
    if (!f.quoted && v.size() == 3 && v[0] == 'V' && v[1] >= '0' && v[1] <= '9' && v[2] >= '0' && v[2] <= '9') {
        const auto it = variables_.find((v[1] - '0') * 10 + (v[2] - '0'));
        return it == variables_.end() ? "" : it->second;
    }
    if (!f.quoted && v.size() == 2 && v[0] == 'C' && v[1] >= '0' && v[1] <= '9') {
        const auto it = counters_.find(v[1] - '0');
        return it == counters_.end() ? "" : it->second.value;
    }
    return v;
}

void PrinterModel::AdvanceCounters() {
    for (auto& [number, c] : counters_) {
        if (!IsNumber(c.value)) continue;
        const bool padded = c.value.size() > 1 && c.value[0] == '0';
        std::string next = std::to_string(std::stoll(c.value) + c.step);
        if (padded && next.size() < c.value.size() && next[0] != '-') {
            next.insert(0, c.value.size() - next.size(), '0');
        }
        c.value = next;
    }
}

void PrinterModel::Print(const Kept& k, std::uint64_t offset) {
    const std::int64_t count = std::max<std::int64_t>(Num(k, 0), 1);
    const std::int64_t copies = std::max<std::int64_t>(Num(k, 1), 1);
    // One picture per distinct label: copies are counted, not drawn again.
    const std::int64_t kMostLabels = std::max<std::int64_t>(settings_.mostLabels, 1);
    for (std::int64_t i = 0; i < std::min(count, kMostLabels); ++i) {
        Label label = Render(static_cast<std::uint32_t>(std::min<std::int64_t>(copies, 65535)));
        label.command = k.name;
        label.offset = offset;
        if (i == kMostLabels - 1 && count > kMostLabels) {
            label.notes.push_back("only the first " + std::to_string(kMostLabels) + " of " + std::to_string(count) +
                                  " labels are shown");
        }
        if (events_.printed) events_.printed(label);
        AdvanceCounters();
    }
}

Label PrinterModel::Render(std::uint32_t copies) {
    Label label;
    label.number = ++printed_;
    label.copies = copies;
    label.width = width_;
    label.height = height_;
    label.originX = originX_;
    label.originY = originY_;
    label.direction = direction_;
    label.form = form_;
    label.notes = std::move(pendingNotes_);
    pendingNotes_.clear();

    std::vector<std::shared_ptr<const Bitmap>> pictures;
    for (const Kept& k : buffer_) {
        Element el;
        el.command = k.name;
        el.fields = k.fields;
        el.x = Num(k, 0);
        el.y = Num(k, 1);
        const std::int64_t x = el.x + originX_, y = el.y + originY_;
        std::shared_ptr<const Bitmap> picture;
        const std::string& n = k.name;
        if (n == "T" && k.fields.size() == 8) {
            el.text = Fill(k.fields[7]);
            std::int64_t cw = 0, ch = 0;
            FontCell(k.fields[3].value, cw, ch);
            Turn(el, x, y, cw * Num(k, 4) * static_cast<std::int64_t>(el.text.size()), ch * Num(k, 5), Num(k, 2));
        } else if (n == "B" && k.fields.size() == 9) {
            el.text = Fill(k.fields[8]);
            const std::int64_t narrow = std::max<std::int64_t>(Num(k, 4), 1);
            Turn(el, x, y, narrow * (11 * static_cast<std::int64_t>(el.text.size()) + 35), Num(k, 6), Num(k, 2));
        } else if (n == "b" && !k.fields.empty()) {
            el.text = Fill(k.fields.back());
            // The symbol's size depends on the printer's encoder: a square
            // that grows with the data stands in for it.
            std::int64_t side = 10;
            while (side * side < static_cast<std::int64_t>(el.text.size()) * 8 && side < 200) ++side;
            Turn(el, x, y, (side + 10) * 4, (side + 10) * 4, 0);
        } else if (n == "X" || n == "LS") {
            const std::int64_t x2 = Num(k, 3) + originX_, y2 = Num(k, 4) + originY_;
            el.left = std::min(x, x2);
            el.top = std::min(y, y2);
            el.width = std::max<std::int64_t>(std::abs(x2 - x), 1);
            el.height = std::max<std::int64_t>(std::abs(y2 - y), 1);
        } else if (n == "LE" || n == "LO" || n == "LW") {
            Turn(el, x, y, std::max<std::int64_t>(Num(k, 2), 1), std::max<std::int64_t>(Num(k, 3), 1), 0);
        } else if (n == "GW") {
            el.exact = true;
            const std::int64_t rowBytes = Num(k, 2), rows = Num(k, 3);
            if (!k.payload.empty() && rowBytes > 0 && rows > 0 &&
                static_cast<std::uint64_t>(rowBytes * rows) == k.payload.size()) {
                auto b = std::make_shared<Bitmap>(static_cast<std::uint32_t>(rowBytes * 8),
                                                  static_cast<std::uint32_t>(rows));
                std::memcpy(b->bits.data(), k.payload.data(), k.payload.size());
                picture = std::move(b);
            } else if (rowBytes * rows > 0) {
                el.note = "bitmap not kept";
            }
        } else if (n == "GC" || n == "GG") {
            el.exact = true;
            el.text = FieldText(k, 2);
            picture = store_->GetGraphic(n == "GC" ? Store::Kind::kBinary : Store::Kind::kPcx, el.text);
            if (picture == nullptr) {
                el.note = std::string(n == "GC" ? "no binary graphic" : "no PCX graphic") + " \"" + el.text + "\"";
                label.notes.push_back(n + ": " + el.note);
            }
        }
        if (picture != nullptr) {
            el.left = x;
            el.top = y;
            el.width = picture->width;
            el.height = picture->height;
        } else if (el.exact) {
            el.left = x;
            el.top = y;
        }
        label.elements.push_back(std::move(el));
        pictures.push_back(std::move(picture));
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
    label.picture = Bitmap(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    for (std::size_t i = 0; i < label.elements.size(); ++i) {
        const Element& el = label.elements[i];
        if (pictures[i] != nullptr) {
            label.picture.Blit(*pictures[i], el.left, el.top);
        } else if (!el.exact) {
            DrawBox(label.picture, el.left, el.top, el.width, el.height);
            DrawCaption(label.picture, el.left + 3, el.top + 3, el.command + " " + el.text);
        }
    }
    return label;
}

// ---- Reader and model together

VirtualPrinter::VirtualPrinter(std::shared_ptr<Store> store, PrinterModel::Settings settings,
                               PrinterModel::Events events, std::function<void(const Entry&)> onEntry,
                               ReaderLimits limits)
    : model_(std::move(store), std::move(settings), std::move(events)),
      onEntry_(std::move(onEntry)),
      reader_(
          [this](const Entry& e) {
              if (onEntry_) onEntry_(e);
              model_.Take(e);
          },
          limits) {}

}  // namespace tavlen::vprint
