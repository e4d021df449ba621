#include "transport/oem_text.h"

#include <cstring>

#include "base/code_page.h"
#include "platform/platform.h"

namespace tavlen {

namespace {
// The caller's UTF-16 as the platform's code unit type. tavlen_char16 is
// wchar_t on Windows, where it has the same 16-bit representation.
const char16_t* Units(const tavlen_char16* text) {
    static_assert(sizeof(tavlen_char16) == sizeof(char16_t));
    return reinterpret_cast<const char16_t*>(text);
}

// The code page TAVLEN_OEMCP names; 0 for the process's own.
unsigned NamedCodePage() {
    char value[16];
    if (!platform::EnvironmentValue("TAVLEN_OEMCP", value, sizeof value)) return 0;
    return ParseCodePage(value);
}

std::size_t Length(const tavlen_char16* text) {
    std::size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// A character that the code page lacks becomes '?', one byte, in every code
// page (no double-byte page has '?' as a trail byte): the result holds more
// '?' than the text exactly when characters were lost, and that many. The
// first is found by converting the characters one by one, which only lossy
// text pays for.
void FindLoss(unsigned codePage, const char16_t* text, std::size_t units, std::string_view converted, TextLoss& loss) {
    loss = TextLoss{};
    loss.codePage = codePage;
    std::size_t marks = 0;
    for (const char c : converted) marks += c == '?';
    std::size_t asked = 0;
    for (std::size_t i = 0; i < units; ++i) asked += text[i] == u'?';
    if (marks <= asked) return;
    loss.count = marks - asked;
    for (std::size_t i = 0; i < units && i < OemText::kLocatedUnits;) {
        const bool pair =
            text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        const std::size_t n = pair ? 2 : 1;
        char one[16];
        if (text[i] != u'?' && platform::ConvertToOem(codePage, text + i, n, one, sizeof one) == 1 && one[0] == '?') {
            loss.firstUnit = i;
            loss.first =
                pair ? 0x10000 + ((static_cast<char32_t>(text[i]) - 0xD800) << 10) + (text[i + 1] - 0xDC00) : text[i];
            return;
        }
        i += n;
    }
}
}  // namespace

OemText::~OemText() { platform::Release(data_); }

bool OemText::Convert(const tavlen_char16* text, TextLoss* loss) {
    platform::Release(data_);
    data_ = nullptr;
    size_ = 0;
    if (text == nullptr) return false;

    const std::size_t units = Length(text);
    const unsigned codePage = NamedCodePage();
    // Short text is converted once, into a local buffer that holds it in any
    // code page (none takes more than 8 bytes for one UTF-16 unit), and then
    // copied. Longer text is measured first, then converted into a buffer of
    // that size. The buffer has the terminator plus one byte.
    char local[512];
    const bool once = units <= sizeof local / 8;
    const std::int64_t needed =
        platform::ConvertToOem(codePage, Units(text), units, once ? local : nullptr, once ? sizeof local : 0);
    if (needed < 0) return false;
    const auto n = static_cast<std::size_t>(needed);
    auto* buffer = static_cast<char*>(platform::AllocateZeroed(n + 2));
    if (buffer == nullptr) return false;
    if (once && n <= sizeof local) {
        std::memcpy(buffer, local, n);
    } else if (platform::ConvertToOem(codePage, Units(text), units, buffer, n) != needed) {
        platform::Release(buffer);
        return false;
    }
    data_ = buffer;
    size_ = n;
    if (loss != nullptr) FindLoss(codePage, Units(text), units, view(), *loss);
    return true;
}

}  // namespace tavlen
