#include "vprint/report.h"

#include <algorithm>
#include <cstdio>

#include <filesystem>
#include <fstream>

#include "vprint/png_writer.h"
#include "vprint/text_decode.h"

namespace tavlen::vprint {

namespace {

constexpr std::size_t kShownBytes = 64;

// Bytes as readable text: printable ASCII as it is, the rest as \xNN.
std::string Escaped(std::string_view bytes) {
    std::string out;
    const std::size_t n = std::min(bytes.size(), kShownBytes);
    for (std::size_t i = 0; i < n; ++i) {
        const auto u = static_cast<unsigned char>(bytes[i]);
        if (u >= 0x20 && u < 0x7F && u != '\\') {
            out += static_cast<char>(u);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", u);
            out += esc;
        }
    }
    if (bytes.size() > n) out += "...";
    return out;
}

std::string FieldsJson(const std::vector<Field>& fields, unsigned codePage) {
    std::string out = "[";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ", ";
        out += JsonString(ToUtf8(fields[i].value, codePage));
    }
    return out + "]";
}

std::string PayloadText(const Entry& e) {
    std::string s = "payload " + std::to_string(e.payloadDeclared) + " bytes";
    if (e.payloadReceived != e.payloadDeclared) s += ", " + std::to_string(e.payloadReceived) + " came";
    if (!e.payloadKept && e.payloadReceived == e.payloadDeclared) s += ", not kept";
    return s;
}

}  // namespace

std::string EntryLine(const Entry& e, unsigned codePage) {
    std::string out = std::to_string(e.offset) + " ";
    if (e.kind == Entry::Kind::kUnknown) {
        out += "unknown " + std::to_string(e.size) + " bytes: " + Escaped(e.bytes);
    } else {
        out += e.name;
        for (std::size_t i = 0; i < e.fields.size(); ++i) {
            const Field& f = e.fields[i];
            const std::string text = ToUtf8(f.value, codePage);
            std::string shown;
            for (const char c : text) {
                const auto u = static_cast<unsigned char>(c);
                if (u < 0x20 || u == 0x7F) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\x%02X", u);
                    shown += esc;
                } else {
                    shown += c;
                }
            }
            out += i == 0 ? ' ' : ',';
            if (f.quoted) out += '"';
            out += shown;
            if (f.quoted) out += '"';
        }
        if (e.hasPayload) out += " [" + PayloadText(e) + "]";
    }
    if (!e.problem.empty()) out += " -- " + e.problem;
    return out;
}

std::string EntryJson(const Entry& e, unsigned codePage) {
    std::string out = "{\"offset\": " + std::to_string(e.offset) + ", \"size\": " + std::to_string(e.size);
    if (e.kind == Entry::Kind::kUnknown) {
        out += ", \"command\": null, \"bytes\": " + JsonString(Escaped(e.bytes));
    } else {
        out += ", \"command\": " + JsonString(e.name) + ", \"fields\": " + FieldsJson(e.fields, codePage);
        if (e.hasPayload) {
            out += ", \"payload\": {\"declared\": " + std::to_string(e.payloadDeclared) +
                   ", \"received\": " + std::to_string(e.payloadReceived) +
                   ", \"kept\": " + (e.payloadKept ? "true" : "false") + "}";
        }
    }
    if (!e.problem.empty()) out += ", \"problem\": " + JsonString(e.problem);
    return out + "}";
}

std::string LabelJson(const Label& label, const std::string& pngName, unsigned codePage, std::uint64_t connection) {
    auto num = [](std::int64_t v) { return std::to_string(v); };
    std::string out = "{\n";
    out += "  \"label\": " + std::to_string(label.number) + ",\n";
    if (connection != 0) out += "  \"connection\": " + std::to_string(connection) + ",\n";
    out += "  \"command\": " + JsonString(label.command) + ",\n";
    out += "  \"offset\": " + std::to_string(label.offset) + ",\n";
    out += "  \"copies\": " + std::to_string(label.copies) + ",\n";
    out += "  \"width\": " + num(label.width) + ",\n";
    out += "  \"height\": " + num(label.height) + ",\n";
    out += "  \"picture\": [" + std::to_string(label.picture.width) + ", " + std::to_string(label.picture.height) +
           "],\n";
    out += "  \"origin\": [" + num(label.originX) + ", " + num(label.originY) + "],\n";
    out += "  \"direction\": " + (label.direction.empty() ? std::string("null") : JsonString(ToUtf8(label.direction, codePage))) + ",\n";
    out += "  \"form\": " + (label.form.empty() ? std::string("null") : JsonString(ToUtf8(label.form, codePage))) + ",\n";
    out += "  \"png\": " + JsonString(pngName) + ",\n";
    out += "  \"elements\": [";
    for (std::size_t i = 0; i < label.elements.size(); ++i) {
        const Element& el = label.elements[i];
        out += i ? ",\n    " : "\n    ";
        out += "{\"command\": " + JsonString(el.command) + ", \"x\": " + num(el.x) + ", \"y\": " + num(el.y) +
               ", \"fields\": " + FieldsJson(el.fields, codePage) + ", \"text\": " +
               JsonString(ToUtf8(el.text, codePage)) + ", \"drawn\": " + (el.exact ? "\"exact\"" : "\"box\"") +
               ", \"box\": [" + num(el.left) + ", " + num(el.top) + ", " + num(el.width) + ", " + num(el.height) + "]";
        if (!el.note.empty()) out += ", \"note\": " + JsonString(ToUtf8(el.note, codePage));
        out += "}";
    }
    out += label.elements.empty() ? "],\n" : "\n  ],\n";
    out += "  \"notes\": [";
    for (std::size_t i = 0; i < label.notes.size(); ++i) {
        if (i > 0) out += ", ";
        out += JsonString(ToUtf8(label.notes[i], codePage));
    }
    out += "]\n}\n";
    return out;
}

bool WriteLabelFiles(const std::string& dir, const Label& label, unsigned codePage, std::uint64_t connection,
                     std::string& stem, std::string& error) {
    char name[32];
    std::snprintf(name, sizeof name, "label-%06llu", static_cast<unsigned long long>(label.number));
    stem = name;
    const std::filesystem::path base = std::filesystem::path(dir) / stem;
    // A white margin of 8 dots shows where the label's edge is.
    if (!WritePng(base.string() + ".png", label.picture, 8, error)) return false;
    const std::string json = LabelJson(label, stem + ".png", codePage, connection);
    std::ofstream out(base.string() + ".json", std::ios::binary | std::ios::trunc);
    out << json;
    out.close();
    if (!out) {
        error = "cannot write " + base.string() + ".json";
        return false;
    }
    return true;
}

}  // namespace tavlen::vprint
