// What the virtual printer shows of a stream: one readable line or one JSON
// object per entry, and the JSON file of a printed label. Text is decoded
// from `codePage` to UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "vprint/model.h"
#include "vprint/reader.h"

namespace tavlen::vprint {

// "<offset> <command> <fields>", payloads as their size, unknown bytes
// shown escaped (at most 64 of them), a problem after " -- ". Fields are
// shown as sent, with the letter that names one ("o0", "B24"); JSON lists
// them the same way.
std::string EntryLine(const Entry& e, unsigned codePage);
std::string EntryJson(const Entry& e, unsigned codePage);
// The same, appended to `out`.
void AppendEntryLine(std::string& out, const Entry& e, unsigned codePage);
void AppendEntryJson(std::string& out, const Entry& e, unsigned codePage);

// A printed label in a listing: "  label N: E elements, C copies, W x H
// dots -> PNG" (the arrow when there is a picture file), or as one JSON
// object.
void AppendLabelLine(std::string& out, const Label& label, std::string_view pngName);
void AppendLabelSummaryJson(std::string& out, const Label& label, std::string_view pngName);

// Bytes for a log line: printable ASCII as it is, every other byte as \xHH.
std::string PrintableBytes(std::string_view bytes);

// The label as a JSON object. `connection` is 0 when there is none.
std::string LabelJson(const Label& label, std::string_view pngName, unsigned codePage, std::uint64_t connection = 0);
void AppendLabelJson(std::string& out, const Label& label, std::string_view pngName, unsigned codePage,
                     std::uint64_t connection = 0);

// The same, handed to `sink` in pieces (about 64 KiB each, or one element
// when that is longer), so that a label of any size is written holding
// little; false as soon as the sink returns false.
bool WriteLabelJson(const Label& label, std::string_view pngName, unsigned codePage, std::uint64_t connection,
                    const std::function<bool(std::string_view)>& sink);

}  // namespace tavlen::vprint
