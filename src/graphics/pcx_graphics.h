// Storing a PCX file in the printer: the step that the PCX download call and
// the BMP conversion share.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/codes.h"
#include "platform/platform.h"
#include "tavlen.h"
#include "transport/scoped.h"

namespace tavlen::graphics {

using tavlen::ScopedFile;

struct StoreCodes {
    std::int32_t pathNoMemory;  // no memory for the file name
    std::int32_t cannotOpen;    // the file cannot be opened, sized, or is 2 GiB or more
    std::int32_t badName;       // the name is not 1 to 16 bytes
    std::int32_t headerFailed;  // the GM line did not go out
    std::int32_t dataFailed;    // a piece of the file did not go out or could not be read whole
};

// The storing step's codes of `call`; `pathNoMemory` and `cannotOpen` name
// the roles that the call gives those two.
consteval StoreCodes StoreCodesOf(std::string_view call, codes::Role pathNoMemory = codes::Role::kPathNoMemory,
                                  codes::Role cannotOpen = codes::Role::kCannotOpen) {
    using codes::Of;
    using codes::Role;
    return {Of(call, pathNoMemory), Of(call, cannotOpen), Of(call, Role::kBadName), Of(call, Role::kHeaderFailed),
            Of(call, Role::kDataFailed)};
}

// Sends GM"name"size CR LF and then the bytes of the file at `path`
// unchanged, in pieces of the command buffer's size read straight into it.
// The connection must be open and the command buffer cleared. The size is
// taken once when the file is opened, and exactly that many bytes follow
// the header; a file that shrinks or fails to read ends the call with
// dataFailed, leaving what was sent before. The name is tested after the
// file was opened, so a missing file is reported first. Returns 0 or the
// code, which is stored as the last error too.
// `nameText` is the caller's name, for the detail's note of a refused one;
// a file that does not open is noted with its path and the system's reason.
std::int32_t StorePcxFile(std::string_view oemName, const tavlen_char16* nameText, const char16_t* path,
                          const StoreCodes& codes);

// The same transfer from a file that is already open for reading; the file
// stays open.
std::int32_t StoreOpenPcxFile(std::string_view oemName, const tavlen_char16* nameText, platform::FileHandle file,
                              const StoreCodes& codes);

}  // namespace tavlen::graphics
