/*
 * Finds the OEM code page for a host that knows its locale by name, and reads one written as
 * digits. EffectiveLocale picks the name from environment values; OemCodePageForLocale cuts it
 * into language, territory and modifier, settles four languages by the last two and looks the
 * others up in kLanguages. ParseCodePage stands apart from that path. The functions keep no state:
 * they work from constant tables and their arguments.
 */
#include "base/code_page.h"

#include <algorithm>
#include <cstddef>

namespace tavlen {

namespace {

// Languages are stored in lower case, because the lookup folds the locale's language before it
// compares.
struct LanguagePage {
    std::string_view language;
    unsigned codePage;
};

// The OEM code page of each language's main Windows locale. Languages that
// Windows treats as Unicode-only have no entry and take the default.
constexpr LanguagePage kLanguages[] = {
    {"af", 850}, {"ar", 720}, {"az", 857}, {"ba", 866}, {"be", 866},  {"bg", 866}, {"br", 850}, {"bs", 852},
    {"ca", 850}, {"co", 850}, {"cs", 852}, {"cy", 850}, {"da", 850},  {"de", 850}, {"el", 737}, {"en", 437},
    {"es", 850}, {"et", 775}, {"eu", 850}, {"fa", 720}, {"fi", 850},  {"fo", 850}, {"fr", 850}, {"fy", 850},
    {"ga", 850}, {"gd", 850}, {"gl", 850}, {"he", 862}, {"hr", 852},  {"hu", 852}, {"id", 850}, {"is", 850},
    {"it", 850}, {"iw", 862}, {"ja", 932}, {"kk", 866}, {"ko", 949},  {"ky", 866}, {"lb", 850}, {"lt", 775},
    {"lv", 775}, {"mk", 866}, {"mn", 866}, {"ms", 850}, {"nb", 850},  {"nl", 850}, {"nn", 850}, {"no", 850},
    {"oc", 850}, {"pl", 852}, {"pt", 850}, {"rm", 850}, {"ro", 852},  {"ru", 866}, {"sk", 852}, {"sl", 852},
    {"sq", 852}, {"sr", 855}, {"sv", 850}, {"sw", 437}, {"tg", 866},  {"th", 874}, {"tk", 852}, {"tr", 857},
    {"tt", 866}, {"uk", 866}, {"ur", 720}, {"uz", 857}, {"vi", 1258}, {"wo", 850}, {"zh", 936},
};

// English territories whose Windows locale has 850 rather than 437.
constexpr std::string_view kEnglish850[] = {"AU", "BZ", "CA", "GB", "IE", "JM", "NZ", "TT"};

// Chinese territories written in traditional characters.
constexpr std::string_view kChineseTraditional[] = {"HK", "MO", "TW"};

// Folds ASCII letters only, so the result does not hang on the process's C locale as tolower's
// would.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

template <std::size_t N>
bool Contains(const std::string_view (&list)[N], std::string_view value) {
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

}  // namespace

unsigned OemCodePageForLocale(std::string_view locale) {
    // language: letters up to '_', '.', '@' or the end.
    const std::size_t languageEnd = std::min(locale.find_first_of("_.@"), locale.size());
    // Without a separator the end is the whole length: "C" gives 1 and "POSIX" 5, and both leave
    // here. The limit of 3 also keeps the copy below inside language[4].
    if (languageEnd < 2 || languageEnd > 3) return kDefaultOemCodePage;
    char language[4] = {};
    for (std::size_t i = 0; i < languageEnd; ++i) language[i] = Lower(locale[i]);
    const std::string_view lang(language, languageEnd);

    char territoryBuf[4] = {};
    std::string_view territory;
    if (languageEnd < locale.size() && locale[languageEnd] == '_') {
        const std::size_t start = languageEnd + 1;
        const std::size_t end = std::min(locale.find_first_of(".@", start), locale.size());
        // In "de_DE.UTF-8" start is 3 and end 5. A territory of another length stays empty and
        // matches no list.
        if (end - start >= 2 && end - start <= 3) {
            for (std::size_t i = start; i < end; ++i) territoryBuf[i - start] = Upper(locale[i]);
            territory = std::string_view(territoryBuf, end - start);
        }
    }
    // The modifier runs to the end of the name and keeps its case: "latin" in "sr_RS@latin".
    const std::size_t at = locale.find('@');
    const std::string_view modifier = at == std::string_view::npos ? std::string_view() : locale.substr(at + 1);

    if (lang == "en") return Contains(kEnglish850, territory) ? 850 : 437;
    if (lang == "zh") return Contains(kChineseTraditional, territory) ? 950 : 936;
    if (lang == "sr") return modifier == "latin" ? 852 : 855;
    if (lang == "uz") return modifier == "cyrillic" ? 866 : 857;

    for (const LanguagePage& entry : kLanguages) {
        if (entry.language == lang) return entry.codePage;
    }
    return kDefaultOemCodePage;
}

std::string_view EffectiveLocale(const char* lcAll, const char* lcCtype, const char* lang) {
    // An empty value counts as unset. The view returned points into the caller's string and lives
    // no longer than it.
    for (const char* value : {lcAll, lcCtype, lang}) {
        if (value != nullptr && *value != '\0') return value;
    }
    return {};
}

unsigned ParseCodePage(std::string_view value) {
    if (value.empty()) return 0;
    unsigned n = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + static_cast<unsigned>(c - '0');
        // Tested after each digit, so n is at most 65535 before the next step and 655359 after it,
        // which cannot overflow.
        if (n > 65535) return 0;
    }
    return n;
}

}  // namespace tavlen
