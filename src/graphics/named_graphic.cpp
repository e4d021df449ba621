/*
 * Formats and sends the commands that name a stored graphic: both public calls hand their format
 * and numbers to one template, which converts the name inside the `RunCommand` callback and
 * returns a refusal before any text is formatted.
 */
#include "graphics/named_graphic.h"

#include "commands/text.h"

namespace tavlen::graphics {

namespace {

// The command of `format` with the converted name last; `at...` the
// numbers before it.
template <class... At>
std::int32_t SendNamed(const NamedGraphicCodes& codes, std::string_view format, const tavlen_char16* graphicName,
                       const At&... at) {
    return RunCommand(codes.frame, [&](CommandText& t) -> Refusal {
        OemText name;
        if (Refusal r = ConvertStoredName(graphicName, name, codes.noMemory, codes.badName)) return r;
        t.Format(format, at..., name.view());
        return 0;
    });
}

}  // namespace

std::int32_t DeleteNamedGraphic(const NamedGraphicCodes& codes, std::string_view command,
                                const tavlen_char16* graphicName) {
    return SendNamed(codes, "%s\"%s\"\r\n", graphicName, command);
}

std::int32_t PlaceNamedGraphic(const NamedGraphicCodes& codes, std::string_view command, std::int32_t x, std::int32_t y,
                               const tavlen_char16* graphicName) {
    // The name is passed ahead of the numbers but formatted last: GG with 10, 20 and A gives
    // GG10,20,"A".
    return SendNamed(codes, "%s%d,%d,\"%s\"\r\n", graphicName, command, x, y);
}

}  // namespace tavlen::graphics
