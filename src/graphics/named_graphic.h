// The commands on a graphic stored in the printer under a name, which the
// binary and the PCX graphics share: its delete (BK, GK) and its place on
// the label (GC, GG).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/codes.h"
#include "commands/command.h"
#include "tavlen.h"

namespace tavlen::graphics {

// The codes of a call on a named graphic: its frame's, and those of a name
// that cannot be converted (noMemory) or is no stored name (badName).
struct NamedGraphicCodes {
    CallCodes frame;
    std::int32_t noMemory;
    std::int32_t badName;
};

consteval NamedGraphicCodes NamedGraphicCodesOf(std::string_view call) {
    return {CodesOf(call), codes::Of(call, codes::Role::kNoMemory), codes::Of(call, codes::Role::kBadName)};
}

// Sends `command` (its two letters) and the name in quotes, CR LF. A name
// that is null, not 1 to 16 bytes in the code page or holds a quote, CR or
// LF is refused with badName, one that cannot be converted with noMemory;
// nothing is sent then. Returns 0 or the call's code, which is stored.
std::int32_t DeleteNamedGraphic(const NamedGraphicCodes& codes, std::string_view command,
                                const tavlen_char16* graphicName);

// The same with the label position x,y between the letters and the name.
std::int32_t PlaceNamedGraphic(const NamedGraphicCodes& codes, std::string_view command, std::int32_t x, std::int32_t y,
                               const tavlen_char16* graphicName);

}  // namespace tavlen::graphics
