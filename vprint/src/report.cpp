/*
 * Turns stream entries and labels into readable lines and JSON text. The Append functions add to a
 * string the caller owns, so one buffer can take many pieces; EntryLine, EntryJson and LabelJson
 * wrap them for a single result. Field text is decoded by code page to UTF-8 before it is written,
 * while unknown entries are shown as escaped bytes. Label JSON has one writer with two ways out:
 * whole into a string, or in pieces to a sink that can stop it.
 */
#include "vprint/report.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <type_traits>

#include <functional>

#include "vprint/text_decode.h"

namespace tavlen::vprint {

namespace {

// The bound counts input bytes, not characters written: 70 bytes show the first 64 and then "...",
// and 64 bytes that all need escaping take 256 characters.
constexpr std::size_t kShownBytes = 64;

// The high half of the byte picks the first digit and the low half the second: 0x1B gives 1 and
// 11, so \x1B. The array has no terminating zero, which is why it is appended with its length.
void AppendHex(std::string& out, unsigned char u) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const char esc[4] = {'\\', 'x', kDigits[u >> 4], kDigits[u & 15]};
    out.append(esc, 4);
}

// Bytes as readable text: printable ASCII as it is, the rest as \xNN.
void AppendEscaped(std::string& out, std::string_view bytes) {
    const std::size_t n = std::min(bytes.size(), kShownBytes);
    for (std::size_t i = 0; i < n; ++i) {
        const auto u = static_cast<unsigned char>(bytes[i]);
        // The backslash is escaped as well, as \x5C, so that the four characters \x41 in a stream
        // cannot be taken for one escaped byte.
        if (u >= 0x20 && u < 0x7F && u != '\\') {
            out += static_cast<char>(u);
        } else {
            AppendHex(out, u);
        }
    }
    if (bytes.size() > n) out += "...";
}

template <class N>
void AppendDigits(std::string& out, N v) {
    // The longest 64-bit values take 20 characters, sign included, so the conversion always fits
    // and its error code need not be looked at.
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    out.append(digits, r.ptr);
}
void AppendNumber(std::string& out, std::int64_t v) { AppendDigits(out, v); }
void AppendNumber(std::string& out, std::uint64_t v) { AppendDigits(out, v); }
// Without this overload a 32-bit argument would convert equally well to either 64-bit type, and
// the call would be ambiguous.
void AppendNumber(std::string& out, std::uint32_t v) { AppendNumber(out, std::uint64_t{v}); }

// Bytes below 0x80 only.
bool IsPlainAscii(std::string_view s) {
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Appends text and numbers in turn.
void PutOne(std::string& out, std::string_view text) { out += text; }
// A char is an integral type too, but a plain function wins over a template that matches equally
// well, so ' ' is written as a character and does not reach the number overload.
void PutOne(std::string& out, char c) { out += c; }
template <class N>
requires std::is_integral_v<N>
void PutOne(std::string& out, N n) { AppendNumber(out, n); }
template <class... Parts>
void Put(std::string& out, const Parts&... parts) {
    (PutOne(out, parts), ...);
}

// A field's text for a JSON string: decoded to UTF-8 when it is not ASCII.
void AppendTextJson(std::string& out, std::string_view bytes, unsigned codePage, std::string& scratch) {
    // The scratch string is emptied on entry and keeps its use as a buffer across calls, so the
    // bytes passed in must not point into it.
    scratch.clear();
    AppendUtf8(scratch, bytes, codePage);
    AppendJsonString(out, scratch);
}

template <class List>
void AppendFieldsJson(std::string& out, const List& fields, unsigned codePage, std::string& scratch) {
    out += '[';
    bool first = true;
    for (const Field& f : fields) {
        if (!first) out += ", ";
        first = false;
        AppendTextJson(out, f.text(), codePage, scratch);
    }
    out += ']';
}

void AppendPayloadText(std::string& out, const Entry& e) {
    Put(out, "payload ", e.payloadDeclared, " bytes");
    // With 1000 bytes declared and 400 received this gives "payload 1000 bytes, 400 came". The
    // "not kept" remark is left for a payload that came whole but was only counted; a short one
    // already shows why it is not there.
    if (e.payloadReceived != e.payloadDeclared) Put(out, ", ", e.payloadReceived, " came");
    if (!e.payloadKept && e.payloadReceived == e.payloadDeclared) out += ", not kept";
}

}  // namespace

void AppendLabelLine(std::string& out, const Label& label, std::string_view pngName) {
    Put(out, "  label ", label.number, ": ", label.elements.size(), " elements, ");
    // The number of labels is named only above one: count 3 with copies 2 reads "3 labels of 2
    // copies", count 1 just "2 copies".
    if (label.count > 1) Put(out, label.count, " labels of ");
    Put(out, label.copies, " copies, ", label.pictureWidth, " x ", label.pictureHeight, " dots");
    if (!pngName.empty()) Put(out, " -> ", pngName);
}

void AppendLabelSummaryJson(std::string& out, const Label& label, std::string_view pngName) {
    Put(out, "{\"label\": ", label.number, ", \"elements\": ", label.elements.size(), ", \"copies\": ", label.copies,
        ", \"count\": ", label.count, ", \"png\": ");
    if (pngName.empty()) {
        out += "null";
    } else {
        AppendJsonString(out, pngName);
    }
    out += '}';
}

// Unlike AppendEscaped this neither cuts the text nor escapes the backslash, so the result is for
// reading and cannot be turned back into the exact bytes.
std::string PrintableBytes(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F) {
            out += c;
        } else {
            AppendHex(out, u);
        }
    }
    return out;
}

// A bitmap command at offset 120 comes out as "120 GW 10,20,4,8 [payload 32 bytes]": a space
// before the first field, commas between the rest. A problem follows after " -- " for known and
// unknown entries alike.
void AppendEntryLine(std::string& out, const Entry& e, unsigned codePage) {
    Put(out, e.offset, ' ');
    if (e.kind == Entry::Kind::kUnknown) {
        Put(out, "unknown ", e.size, " bytes: ");
        AppendEscaped(out, e.bytes);
    } else {
        out += e.name;
        std::string text;
        for (std::size_t i = 0; i < e.fields.size(); ++i) {
            const Field& f = e.fields[i];
            // Decoded to UTF-8 only when it is not ASCII; control bytes as \xNN.
            std::string_view shown = f.text();
            if (!IsPlainAscii(shown)) {
                // From here until the field is written, the shown view points into this string, so
                // it may be emptied only when the next field is decoded.
                text.clear();
                AppendUtf8(text, shown, codePage);
                shown = text;
            }
            out += i == 0 ? ' ' : ',';
            if (f.quoted) out += '"';
            // Marks the start of the run not yet written. For "ab", a tab and "c", the tab at
            // index 2 sends out "ab" and then \x09, the mark moves to 3, and the append after the
            // loop writes "c". Bytes from 0x80 up pass unchanged because they are UTF-8 by now.
            std::size_t plain = 0;
            for (std::size_t k = 0; k < shown.size(); ++k) {
                const auto u = static_cast<unsigned char>(shown[k]);
                if (u < 0x20 || u == 0x7F) {
                    out.append(shown.data() + plain, k - plain);
                    AppendHex(out, u);
                    plain = k + 1;
                }
            }
            out.append(shown.data() + plain, shown.size() - plain);
            if (f.quoted) out += '"';
        }
        if (e.hasPayload) {
            out += " [";
            AppendPayloadText(out, e);
            out += ']';
        }
    }
    if (!e.problem.empty()) {
        out += " -- ";
        out += e.problem;
    }
}

std::string EntryLine(const Entry& e, unsigned codePage) {
    std::string out;
    AppendEntryLine(out, e, codePage);
    return out;
}

void AppendEntryJson(std::string& out, const Entry& e, unsigned codePage) {
    Put(out, "{\"offset\": ", e.offset, ", \"size\": ", e.size);
    std::string scratch;
    if (e.kind == Entry::Kind::kUnknown) {
        out += ", \"command\": null, \"bytes\": ";
        // Unknown bytes have no text meaning to decode, so they are first made plain ASCII, with
        // the same 64-byte bound as in the entry line.
        AppendEscaped(scratch, e.bytes);
        AppendJsonString(out, scratch);
    } else {
        out += ", \"command\": ";
        AppendJsonString(out, e.name);
        out += ", \"fields\": ";
        AppendFieldsJson(out, e.fields, codePage, scratch);
        if (e.hasPayload) {
            Put(out, ", \"payload\": {\"declared\": ", e.payloadDeclared, ", \"received\": ", e.payloadReceived,
                ", \"kept\": ", e.payloadKept ? "true}" : "false}");
        }
    }
    if (!e.problem.empty()) {
        out += ", \"problem\": ";
        AppendJsonString(out, e.problem);
    }
    out += '}';
}

std::string EntryJson(const Entry& e, unsigned codePage) {
    std::string out;
    AppendEntryJson(out, e, codePage);
    return out;
}

namespace {

// The label's JSON into `out`; after each element `spill` (when given) may
// take what `out` holds, and stops the writing by returning false.
bool LabelJsonTo(std::string& out, const Label& label, std::string_view pngName, unsigned codePage,
                 std::uint64_t connection, const std::function<bool(std::string&)>* spill) {
    std::string scratch;
    auto item = [&](const char* key) {
        out += "  \"";
        out += key;
        out += "\": ";
    };
    // This helper, pair and textOrNull each end with a comma, so another key must follow them. The
    // notes come last and close the object without one.
    auto number = [&](const char* key, auto v) {
        item(key);
        Put(out, v, ",\n");
    };
    auto pair = [&](const char* key, auto a, auto b) {
        item(key);
        Put(out, '[', a, ", ", b, "],\n");
    };
    auto textOrNull = [&](const char* key, std::string_view text) {
        item(key);
        if (text.empty()) {
            out += "null";
        } else {
            AppendTextJson(out, text, codePage, scratch);
        }
        out += ",\n";
    };
    out += "{\n";
    number("label", label.number);
    // Connection 0 stands for no connection, and the key is then left out altogether.
    if (connection != 0) number("connection", connection);
    item("command");
    AppendJsonString(out, label.command);
    out += ",\n";
    number("offset", label.offset);
    number("copies", label.copies);
    number("count", label.count);
    number("width", label.width);
    number("height", label.height);
    pair("picture", label.pictureWidth, label.pictureHeight);
    pair("origin", label.originX, label.originY);
    textOrNull("direction", label.direction);
    textOrNull("form", label.form);
    item("png");
    AppendJsonString(out, pngName);
    out += ",\n";
    item("elements");
    out += '[';
    for (std::size_t i = 0; i < label.elements.size(); ++i) {
        const Element& el = label.elements[i];
        out += i ? ",\n    " : "\n    ";
        out += "{\"command\": ";
        AppendJsonString(out, el.command);
        Put(out, ", \"x\": ", el.x, ", \"y\": ", el.y, ", \"fields\": ");
        AppendFieldsJson(out, el.fields, codePage, scratch);
        out += ", \"text\": ";
        AppendTextJson(out, el.text, codePage, scratch);
        Put(out, el.exact ? ", \"drawn\": \"exact\", \"box\": [" : ", \"drawn\": \"box\", \"box\": [", el.left, ", ",
            el.top, ", ", el.width, ", ", el.height, ']');
        if (!el.note.empty()) {
            out += ", \"note\": ";
            AppendTextJson(out, el.note, codePage, scratch);
        }
        out += '}';
        // Called only after a whole element, and it may empty the string, so nothing written later
        // can rely on earlier text still being there. Returning at once leaves the JSON
        // unfinished.
        if (spill != nullptr && !(*spill)(out)) return false;
    }
    // A label without elements gives "[]" on one line, since the line break before the bracket
    // belongs to the list of elements.
    out += label.elements.empty() ? "],\n" : "\n  ],\n";
    item("notes");
    out += '[';
    for (std::size_t i = 0; i < label.notes.size(); ++i) {
        if (i > 0) out += ", ";
        AppendTextJson(out, label.notes[i], codePage, scratch);
    }
    out += "]\n}\n";
    // The notes and the closing brace can also bring the text to a full piece, so the last
    // hand-over can fail like the ones before.
    return spill == nullptr || (*spill)(out);
}

}  // namespace

void AppendLabelJson(std::string& out, const Label& label, std::string_view pngName, unsigned codePage,
                     std::uint64_t connection) {
    LabelJsonTo(out, label, pngName, codePage, connection, nullptr);
}

// Keeps memory use near one piece plus the longest element, however many elements the label has.
// On false the sink may already have taken the beginning of the document, so the caller has to
// treat that output as incomplete.
bool WriteLabelJson(const Label& label, std::string_view pngName, unsigned codePage, std::uint64_t connection,
                    const std::function<bool(std::string_view)>& sink) {
    constexpr std::size_t kPiece = 64u << 10;
    std::string out;
    out.reserve(kPiece);
    bool ok = true;
    // Below 64 KB the text just goes on growing. At or above it, the sink gets all of it and the
    // string is emptied for the next elements, so pieces vary in size and are not cut at exactly
    // 64 KB.
    const std::function<bool(std::string&)> spill = [&](std::string& text) {
        if (text.size() < kPiece) return true;
        ok = sink(text);
        text.clear();
        return ok;
    };
    if (!LabelJsonTo(out, label, pngName, codePage, connection, &spill)) return false;
    // What stayed below the piece size goes out here. Nothing is left when the last hand-over has
    // just emptied the string, and the sink is then not called with an empty piece.
    return out.empty() || sink(out);
}

std::string LabelJson(const Label& label, std::string_view pngName, unsigned codePage, std::uint64_t connection) {
    std::string out;
    AppendLabelJson(out, label, pngName, codePage, connection);
    return out;
}

}  // namespace tavlen::vprint
