/*
 * Turns a label template written as JSON into checked elements and set-up values, then fills their
 * placeholders from a data row. Template::Load matches the keys against static rule tables and
 * gathers mistakes with their JSON paths. Values without placeholders are converted and
 * range-checked once at load; the others stay Patterns and go through the same checks in Resolve
 * and ResolveLabel for each row. An Arg points into the rule tables and a Resolved at the args it
 * came from, so the Template has to stay in place and unchanged while a Resolved is in use.
 */
#include "batch/template.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

namespace tavlen::batch {

using Json = nlohmann::json;

// ---- Patterns

bool Pattern::Parse(std::string_view text, Pattern& out, std::string& why) {
    // Doubled braces are tested before single ones, so "{{{sku}}}" becomes the literal "{", the
    // column sku and the literal "}": the first two braces make one, the third opens the
    // placeholder, and the two after its end make one again. Going byte by byte suits UTF-8, where
    // a brace byte never occurs inside a longer character. On false, `out` may hold the pieces
    // read so far.
    out.pieces_.clear();
    std::string literal;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{' && i + 1 < text.size() && text[i + 1] == '{') {
            literal += '{';
            ++i;
        } else if (c == '}' && i + 1 < text.size() && text[i + 1] == '}') {
            literal += '}';
            ++i;
        } else if (c == '}') {
            why = "a lone } (write }} for a brace)";
            return false;
        } else if (c == '{') {
            const std::size_t close = text.find('}', i + 1);
            const std::size_t open = text.find('{', i + 1);
            // The next { is looked for along with the next }, so "{a{b}" is refused at its first
            // brace instead of naming a column "a{b".
            if (close == std::string_view::npos || (open != std::string_view::npos && open < close)) {
                why = "a { without its } (write {{ for a brace)";
                return false;
            }
            if (close == i + 1) {
                why = "an empty placeholder {}";
                return false;
            }
            if (!literal.empty()) out.pieces_.push_back(Piece{false, std::move(literal)});
            // A moved-from string has unspecified content, so it is emptied before the next
            // literal is built in it.
            literal.clear();
            out.pieces_.push_back(Piece{true, std::string(text.substr(i + 1, close - i - 1))});
            i = close;
        } else {
            literal += c;
        }
    }
    // An empty text still yields one empty literal, so a parsed pattern has at least one piece.
    if (!literal.empty() || out.pieces_.empty()) out.pieces_.push_back(Piece{false, std::move(literal)});
    return true;
}

Pattern Pattern::Literal(std::string text) {
    Pattern p;
    p.pieces_.push_back(Piece{false, std::move(text)});
    return p;
}

bool Pattern::Varies() const {
    return std::any_of(pieces_.begin(), pieces_.end(), [](const Piece& p) { return p.column; });
}

// Joins the literal pieces and leaves the columns out, so this is the whole value only when
// Varies() is false. Doubled braces are single by now: "{{x}}" gives "{x}".
std::string Pattern::Text() const {
    std::string out;
    for (const Piece& p : pieces_) {
        if (!p.column) out += p.text;
    }
    return out;
}

// Column values are appended as they are and not scanned again, so a cell holding "{x}" comes out
// as those three characters. An empty cell adds nothing and succeeds; a column the row lacks ends
// the expansion, with its name in `missing` and only the part before it in `out`.
bool Pattern::Expand(const Row& row, std::string& out, std::string& missing) const {
    out.clear();
    for (const Piece& p : pieces_) {
        if (!p.column) {
            out += p.text;
            continue;
        }
        const auto it = row.find(p.text);
        if (it == row.end()) {
            missing = p.text;
            return false;
        }
        out += it->second;
    }
    return true;
}

// Appends to what is there and keeps repeats; Load drops the duplicates when it builds the list of
// columns.
void Pattern::AddColumns(std::vector<std::string>& columns) const {
    for (const Piece& p : pieces_) {
        if (p.column) columns.push_back(p.text);
    }
}

// ---- Choices

namespace {

// The Choose functions share one signature so that a rule can point at any of them. They write the
// accepted value to `out` only on success, and otherwise a reason to `why`, which ChoiceOf puts
// after the offending text.
bool ChooseFont(const std::string& v, std::string& out, std::string& why) {
    if (v.size() == 1 && ((v[0] >= '1' && v[0] <= '5') || (v[0] >= 'A' && v[0] <= 'Z') || v[0] == 'a')) {
        out = v;
        return true;
    }
    why = "a font is 1 to 5, A to Z or a";
    return false;
}

bool ChooseTextFlag(const std::string& v, std::string& out, std::string& why) {
    if (v == "N" || v == "B") {
        out = v;
        return true;
    }
    why = "the flag is N or B";
    return false;
}

bool ChooseCharacter(const std::string& v, std::string& out, std::string& why) {
    // Bytes from 0x80 up fail whether char is signed or not: they are negative in the one case and
    // above 0x7F in the other. The space is refused too.
    if (v.size() == 1 && v[0] > 0x20 && v[0] < 0x7F) {
        out = v;
        return true;
    }
    why = "one printable ASCII character";
    return false;
}

// Letter and digit end up as the same digit text: "Q" and "2" both give "2", so later code has one
// spelling to deal with.
bool ChooseLevel(const std::string& v, std::string& out, std::string& why) {
    static constexpr const char* kLevels[] = {"L", "M", "Q", "H"};
    for (int i = 0; i < 4; ++i) {
        if (v == kLevels[i] || v == std::to_string(i)) {
            out = std::to_string(i);
            return true;
        }
    }
    why = "the level is L, M, Q or H (or 0 to 3)";
    return false;
}

// A name becomes its number as text ("atkinson" gives "-2"), while a threshold such as "128" is
// passed on unchanged. The numbers behind the names are not accepted as input: "0" and "-2" fall
// outside 1 to 255. The whole text has to be used up by from_chars, so "128px" is refused.
bool ChooseMode(const std::string& v, std::string& out, std::string& why) {
    static constexpr std::pair<const char*, const char*> kNames[] = {
        {"floyd-steinberg", "-1"}, {"atkinson", "-2"}, {"ordered", "-3"}, {"otsu", "0"}};
    for (const auto& [name, value] : kNames) {
        if (v == name) {
            out = value;
            return true;
        }
    }
    int threshold = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), threshold);
    if (ec == std::errc() && end == v.data() + v.size() && threshold >= 1 && threshold <= 255) {
        out = v;
        return true;
    }
    why = "the mode is floyd-steinberg, atkinson, ordered, otsu or a threshold 1 to 255";
    return false;
}

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// The arguments of each kind, named as the argument of its call.
#define POS \
  {"x", ArgType::kInteger, true, nullptr, 0, 0, nullptr}, { "y", ArgType::kInteger, true, nullptr, 0, 0, nullptr }
// A fallback of nullptr makes the argument required. Fallbacks are JSON text, since Loader::Args
// parses them and reads them like values of the template; that is why a text fallback carries
// inner quotes, as in "\"M\"". Limits of 0 and 0 mean the full 32-bit range, see InRange.
#define INT(name, fallback) \
  { name, ArgType::kInteger, fallback == nullptr, fallback, 0, 0, nullptr }
#define RANGE(name, fallback, lo, hi) \
  { name, ArgType::kInteger, fallback == nullptr, fallback, lo, hi, nullptr }
#define FLAG(name) \
  { name, ArgType::kFlag, false, "false", 0, 0, nullptr }

// The rule lists live as long as the program because each Arg keeps a pointer to its rule. A
// list's order is also the order of the args made from it, and a rule's name is the key in the
// JSON. For a pair, as with scale, the limits hold for each half by itself.
const std::vector<ArgRule> kTextArgs = {
    POS,
    RANGE("rotation", "0", 0, 3),
    {"font", ArgType::kChoice, false, "\"3\"", 0, 0, &ChooseFont},
    {"scale", ArgType::kPair, false, "[1, 1]", 1, 24, nullptr},
    FLAG("reverse"),
    FLAG("plain"),
};
const std::vector<ArgRule> kTrueTypeArgs = {
    POS,
    {"face", ArgType::kText, true, nullptr, 0, 0, nullptr},
    RANGE("height", nullptr, -65536, 65536),
    RANGE("width", "0", 0, 65536),
    RANGE("orientation", "1", 1, 8),
    RANGE("weight", "0", 0, 1000),
    FLAG("italic"),
    FLAG("underline"),
    FLAG("strikeout"),
    {"name", ArgType::kText, false, nullptr, 0, 0, nullptr},
};
const std::vector<ArgRule> kBarcodeArgs = {
    POS,
    RANGE("rot", "0", 0, 3),
    {"type", ArgType::kText, true, nullptr, 0, 0, nullptr},
    INT("f5", nullptr),
    INT("f6", nullptr),
    INT("f7", nullptr),
    {"flag", ArgType::kChoice, false, "\"N\"", 0, 0, &ChooseTextFlag},
    FLAG("plain"),
};
const std::vector<ArgRule> kDataMatrixArgs = {POS, INT("f3", nullptr), INT("f4", nullptr), INT("o", "0"),
                                              INT("m", "1")};
const std::vector<ArgRule> kQrSymbolArgs = {POS,           INT("f3", nullptr), INT("f4", nullptr), INT("o", "0"),
                                            INT("r", "1"), INT("m", "0"),      INT("g", "0"),      INT("s", "0")};
const std::vector<ArgRule> kMaxiCodeArgs = {POS, INT("f3", nullptr), INT("f4", nullptr)};
const std::vector<ArgRule> kPdf417Args = {POS,
                                          INT("f3", nullptr),
                                          INT("f4", nullptr),
                                          RANGE("s", "0", 0, 8),
                                          RANGE("c", "0", 0, 1),
                                          RANGE("xf", "0", 0, 8),
                                          RANGE("yf", nullptr, 4, 99),
                                          INT("r", "0"),
                                          INT("l", "0"),
                                          RANGE("t", "0", 0, 1),
                                          RANGE("o", "0", 0, 3)};
const std::vector<ArgRule> kHanXinArgs = {POS,           INT("f3", nullptr), INT("f4", nullptr), INT("o", "0"),
                                          INT("r", "0"), INT("m", "0"),      INT("g", "0"),      INT("s", "0")};
const std::vector<ArgRule> kQrArgs = {
    POS,
    RANGE("rotation", "0", 0, 3),
    RANGE("module", "4", 1, 99),
    {"level", ArgType::kChoice, false, "\"M\"", 0, 0, &ChooseLevel},
    RANGE("version", "0", 0, 40),
    RANGE("mask", "8", 0, 8),
    {"name", ArgType::kText, false, nullptr, 0, 0, nullptr},
};
const std::vector<ArgRule> kImageArgs = {
    POS,
    RANGE("width", "0", 0, 65535),
    RANGE("height", "0", 0, 65535),
    RANGE("rotation", "0", 0, 3),
    {"mode", ArgType::kChoice, false, "\"floyd-steinberg\"", 0, 0, &ChooseMode},
};
const std::vector<ArgRule> kLineArgs = {POS, INT("f3", nullptr), INT("f4", nullptr)};
const std::vector<ArgRule> kDiagonalArgs = {POS, INT("f3", nullptr), INT("f4", nullptr), INT("f5", nullptr)};
const std::vector<ArgRule> kBoxArgs = {POS, INT("f3", nullptr), INT("f4", nullptr), INT("f5", nullptr)};
// Load reaches into the label's args by position: height must stay at index 1, and gap, mark and
// offset at 2 to 4. A new setting belongs after these, or the indices in Load have to move with
// it.
const std::vector<ArgRule> kLabelArgs = {
    RANGE("width", nullptr, 1, 65535),
    RANGE("height", nullptr, 1, 65535),
    RANGE("gap", "0", 0, 240),
    FLAG("mark"),
    INT("offset", "0"),
    INT("darkness", nullptr),
    INT("speed", nullptr),
    RANGE("copies", "1", 1, 65535),
    {"direction", ArgType::kChoice, false, nullptr, 0, 0, &ChooseCharacter},
    {"origin", ArgType::kPair, false, nullptr, 0, 0, nullptr},
};

#undef POS
#undef INT
#undef RANGE
#undef FLAG

// The label's optional set-up values have no fallback but are not required.
bool Required(const ArgRule& rule, bool label) { return rule.required && !label; }

// Ties the key that marks an element in the JSON to its Kind. The key's value is the element's
// content, so {"text": "Hi", "x": 10, "y": 20} is a text with the content "Hi".
struct KindInfo {
    const char* name;
    Kind kind;
};
constexpr KindInfo kKinds[] = {
    {"text", Kind::kText}, {"truetype", Kind::kTrueType}, {"barcode", Kind::kBarcode}, {"symbol", Kind::kSymbol},
    {"qr", Kind::kQr},     {"image", Kind::kImage},       {"line", Kind::kLine},       {"box", Kind::kBox}};

// A named sort of symbol or line with the arguments it takes. The "qr" listed here is reached by
// "symbol" with the type "qr" and has other arguments than an element with the key "qr", which
// uses kQrArgs.
struct Variant {
    const char* name;
    const std::vector<ArgRule>* args;
};
const Variant kSymbols[] = {{"datamatrix", &kDataMatrixArgs},
                            {"qr", &kQrSymbolArgs},
                            {"maxicode", &kMaxiCodeArgs},
                            {"pdf417", &kPdf417Args},
                            {"hanxin", &kHanXinArgs}};
const Variant kLines[] = {{"or", &kLineArgs}, {"xor", &kLineArgs}, {"white", &kLineArgs}, {"diagonal", &kDiagonalArgs}};

std::string Names(const auto& list) {
    std::string s;
    for (const auto& v : list) s += (s.empty() ? "" : ", ") + std::string(v.name);
    return s;
}

// Outer spaces and a leading plus are removed by hand because from_chars accepts neither, so " +12
// " gives 12. Text left over after the digits, as in "12mm" or "1.5", and a number too big for 64
// bits make it fail.
bool ParseInteger(std::string_view text, std::int64_t& value) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// A rule whose limits are both 0 has no limits of its own and gets the 32-bit range; so a rule
// cannot be used to allow 0 alone. With the limits 0 and 3 a value of 4 gives "4 is outside 0 to
// 3".
bool InRange(const ArgRule& rule, std::int64_t v, std::string& why) {
    const std::int64_t lo = rule.min == 0 && rule.max == 0 ? kInt32Min : rule.min;
    const std::int64_t hi = rule.min == 0 && rule.max == 0 ? kInt32Max : rule.max;
    if (v >= lo && v <= hi) return true;
    why = std::to_string(v) + " is outside " + std::to_string(lo) + " to " + std::to_string(hi);
    return false;
}

// An integer from the text of a value.
bool IntegerOf(const ArgRule& rule, const std::string& text, std::int64_t& v, std::string& why) {
    if (!ParseInteger(text, v)) {
        why = "\"" + text + "\" is not a whole number";
        return false;
    }
    return InRange(rule, v, why);
}

bool ChoiceOf(const ArgRule& rule, const std::string& text, std::string& out, std::string& why) {
    std::string reason;
    if (rule.choose(text, out, reason)) return true;
    why = "\"" + text + "\": " + reason;
    return false;
}

std::string TypeName(const Json& j) {
    if (j.is_string()) return "a text";
    if (j.is_boolean()) return "true or false";
    if (j.is_number()) return "a number";
    if (j.is_array()) return "a list";
    if (j.is_object()) return "an object";
    return "null";
}

// Reads JSON values into Args and appends what is wrong to the caller's list, which it holds by
// reference and which must outlive it. Reading goes on after a mistake, so one pass can report
// several.
class Loader {
public:
    explicit Loader(std::vector<Mistake>& mistakes) : mistakes_(mistakes) {}

    void Add(const std::string& path, std::string message) { mistakes_.push_back(Mistake{path, std::move(message)}); }

    // One half of a pair, or an integer argument: a JSON integer or a text.
    bool Integer(const Json& j, const std::string& path, const ArgRule& rule, Pattern& pattern, std::int64_t& value,
                 bool& varies) {
        std::string why;
        if (j.is_number_integer() || j.is_number_unsigned()) {
            // Tested before the conversion to a signed type: 18446744073709551615 would turn into
            // -1 there and pass a range that allows negative numbers, such as the height of
            // truetype.
            if (j.is_number_unsigned() && j.get<std::uint64_t>() > static_cast<std::uint64_t>(kInt32Max)) {
                Add(path, j.dump() + " is too large");
                return false;
            }
            value = j.get<std::int64_t>();
            if (!InRange(rule, value, why)) {
                Add(path, why);
                return false;
            }
            return true;
        }
        if (j.is_string()) {
            if (!Pattern::Parse(j.get<std::string>(), pattern, why)) {
                Add(path, why);
                return false;
            }
            // With a placeholder there is no number to check yet; ResolveArg runs the same
            // IntegerOf on the expanded text of each row. Without one, "12" is as good as 12 and
            // is checked now.
            varies = pattern.Varies();
            if (!varies && !IntegerOf(rule, pattern.Text(), value, why)) {
                Add(path, why);
                return false;
            }
            return true;
        }
        Add(path, "a whole number (or a text with placeholders) is wanted, not " + TypeName(j) +
                      (j.is_number_float() ? " with a fraction" : ""));
        return false;
    }

    // Reads one argument from `j` into `arg`.
    void Read(const Json& j, const std::string& path, const ArgRule& rule, Arg& arg) {
        arg.rule = &rule;
        arg.path = path;
        // Set before the value is checked, so that a wrong value is reported once and Args does
        // not go on to call the argument missing.
        arg.present = true;
        arg.fixed.present = true;
        std::string why;
        switch (rule.type) {
            case ArgType::kInteger: Integer(j, path, rule, arg.text, arg.fixed.number, arg.varies); break;
            case ArgType::kFlag:
                if (!j.is_boolean()) {
                    Add(path, "true or false is wanted, not " + TypeName(j));
                    break;
                }
                arg.fixed.number = j.get<bool>() ? 1 : 0;
                break;
            case ArgType::kText:
                if (!j.is_string()) {
                    Add(path, "a text is wanted, not " + TypeName(j));
                    break;
                }
                if (!Pattern::Parse(j.get<std::string>(), arg.text, why)) {
                    Add(path, why);
                    break;
                }
                arg.varies = arg.text.Varies();
                arg.fixed.text = arg.text.Text();
                break;
            case ArgType::kChoice: {
                std::string text;
                if (j.is_string()) {
                    text = j.get<std::string>();
                } else if (j.is_number_integer()) {
                    // Lets a choice that looks like a number be written without quotes: a font of
                    // 3 is read as "3".
                    text = std::to_string(j.get<std::int64_t>());
                } else {
                    Add(path, "a text is wanted, not " + TypeName(j));
                    break;
                }
                if (!Pattern::Parse(text, arg.text, why)) {
                    Add(path, why);
                    break;
                }
                arg.varies = arg.text.Varies();
                if (!arg.varies && !ChoiceOf(rule, arg.text.Text(), arg.fixed.text, why)) Add(path, why);
                break;
            }
            case ArgType::kPair: {
                if (!j.is_array() || j.size() != 2) {
                    Add(path, "a list of two whole numbers is wanted");
                    break;
                }
                bool v1 = false, v2 = false;
                Integer(j[0], path + "[0]", rule, arg.first, arg.fixed.number, v1);
                Integer(j[1], path + "[1]", rule, arg.second, arg.fixed.second, v2);
                arg.varies = v1 || v2;
                // ResolveArg expands both halves as soon as one of them varies, so a fixed half
                // needs a pattern too. For ["{dx}", 2] and a row with dx = 5, the first half gives
                // 5 and the second, stored here as the literal "2", gives 2. Without this the
                // pattern of a half written as a JSON number would expand to an empty text and be
                // refused.
                if (!v1) arg.first = Pattern::Literal(std::to_string(arg.fixed.number));
                if (!v2) arg.second = Pattern::Literal(std::to_string(arg.fixed.second));
                break;
            }
        }
    }

    // The arguments of an object: every key must be one of `rules` (or
    // in `skip`); missing ones take their fallback.
    std::vector<Arg> Args(const Json& object, const std::string& path, const std::vector<ArgRule>& rules,
                          const std::set<std::string>& skip, bool label, const std::string& what) {
        // One Arg for each rule, in the rules' order and not the JSON's, so that args[i] belongs
        // to rules[i] whether or not the template names it.
        std::vector<Arg> args(rules.size());
        for (const auto& item : object.items()) {
            const std::string& key = item.key();
            const Json& value = item.value();
            if (skip.count(key) != 0) continue;
            const auto it = std::find_if(rules.begin(), rules.end(), [&](const ArgRule& s) { return key == s.name; });
            if (it == rules.end()) {
                Add(path + "." + key, "not a setting of " + what + " (it takes " + Names(rules) + ")");
                continue;
            }
            Read(value, path + "." + key, *it, args[static_cast<std::size_t>(it - rules.begin())]);
        }
        for (std::size_t i = 0; i < rules.size(); ++i) {
            Arg& a = args[i];
            a.rule = &rules[i];
            // The rule is set above even for an argument that stays absent, since Resolved looks
            // values up by the rule's name.
            if (a.present) continue;
            a.path = path + "." + rules[i].name;
            if (Required(rules[i], label)) {
                Add(a.path, "missing: " + what + " needs it");
            } else if (rules[i].fallback != nullptr) {
                // The fallback takes the same way as a written value, so the default level "M" is
                // stored as "1". It also sets `present`; from then on `present` does not tell
                // whether the template named the argument. An optional one without a fallback,
                // such as a graphic's name, stays absent.
                std::vector<Mistake> none;
                Loader quiet(none);
                quiet.Read(Json::parse(rules[i].fallback), a.path, rules[i], a);
            }
        }
        return args;
    }

private:
    std::vector<Mistake>& mistakes_;
};

// For a pair both halves are asked; a fixed half is a literal and adds nothing.
void AddArgColumns(const Arg& a, std::vector<std::string>& out) {
    if (!a.varies) return;
    if (a.rule->type == ArgType::kPair) {
        a.first.AddColumns(out);
        a.second.AddColumns(out);
    } else {
        a.text.AddColumns(out);
    }
}

// Picks the rules by kind and, for symbols and lines, by variant. Load calls it only after
// checking the variant against the same tables, so the empty list at the end is not reached from
// there.
const std::vector<ArgRule>& SpecsOf(const Element& e) {
    switch (e.kind) {
        case Kind::kText: return kTextArgs;
        case Kind::kTrueType: return kTrueTypeArgs;
        case Kind::kBarcode: return kBarcodeArgs;
        case Kind::kQr: return kQrArgs;
        case Kind::kImage: return kImageArgs;
        case Kind::kBox: return kBoxArgs;
        case Kind::kSymbol:
            for (const Variant& v : kSymbols) {
                if (e.variant == v.name) return *v.args;
            }
            break;
        case Kind::kLine:
            for (const Variant& v : kLines) {
                if (e.variant == v.name) return *v.args;
            }
            break;
    }
    static const std::vector<ArgRule> kNone;
    return kNone;
}

// Whether a form name or graphic name can go out: 1 to 16 printable ASCII
// characters other than the quote.
bool GoodName(const std::string& name) {
    if (name.empty() || name.size() > 16) return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '"'; });
}

}  // namespace

// ---- Elements and the template

bool Element::Varies() const {
    // A placeholder in the content or in one argument is enough. Fallbacks have none and so never
    // make an element vary.
    return content.varies || std::any_of(args.begin(), args.end(), [](const Arg& a) { return a.varies; });
}

bool Element::OnlyContentVaries() const {
    return std::none_of(args.begin(), args.end(), [](const Arg& a) { return a.varies; });
}

bool Template::SetupVaries() const {
    // The number of copies is left out: it alone of the label's settings may change from row to
    // row without ruling out a form.
    return std::any_of(label_.begin(), label_.end(),
                       [](const Arg& a) { return a.varies && std::string_view(a.rule->name) != "copies"; });
}

std::string Template::WhyNoForm() const {
    if (SetupVaries()) return "the label's set-up changes from row to row";
    std::size_t variables = 0;
    // Elements that are the same for all rows are skipped whatever their kind. A varying one must
    // be a text or barcode whose arguments are fixed, so {"text": "{sku}"} at a fixed place
    // passes, while a column in its x does not. An empty result means that a form can be used.
    for (const Element& e : elements_) {
        if (!e.Varies()) continue;
        if (e.kind != Kind::kText && e.kind != Kind::kBarcode) {
            return e.path +
                   " changes from row to row and is not printer-drawn text or a linear barcode (the "
                   "library sends the data of 2D symbols only in quotes, and host-drawn elements as graphics)";
        }
        if (!e.OnlyContentVaries()) return e.path + " changes more than its text from row to row";
        ++variables;
    }
    if (variables > kMostVariables) return "more than 100 elements change from row to row";
    return {};
}

bool Template::Load(std::string_view text, std::vector<Mistake>& mistakes) {
    // The results of an earlier load go first, so elements and columns of two templates do not
    // mix. Apart from text that is not JSON or not an object, which ends the load at once,
    // mistakes are collected to the end. After a false the template may be half filled and is not
    // to be used.
    mistakes.clear();
    elements_.clear();
    label_.clear();
    columns_.clear();
    Loader load(mistakes);
    Json doc;
    try {
        doc = Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& e) {
        // The byte where parsing stopped, as a line and column.
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i + 1 < e.byte && i < text.size(); ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        std::string what = e.what();
        // Cuts off the library's own prefix with its exception name and position, as the position
        // is already given in the message.
        if (const std::size_t at = what.find("syntax error"); at != std::string::npos) what = what.substr(at);
        load.Add("$", "not JSON: line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what);
        return false;
    }
    if (!doc.is_object()) {
        load.Add("$", "the template is a JSON object, not " + TypeName(doc));
        return false;
    }
    for (const auto& [key, value] : doc.items()) {
        if (key != "$schema" && key != "label" && key != "elements" && key != "form") {
            load.Add("$." + key, "not a part of a template (it has label, elements, form and $schema)");
        }
    }
    // Asked first because operator[] on a JSON object that is not const would insert a null for a
    // key that is not there.
    if (doc.contains("form")) {
        const Json& f = doc["form"];
        if (!f.is_string() || !GoodName(f.get<std::string>())) {
            load.Add("$.form", "the form name is 1 to 16 printable ASCII characters, no quote");
        } else {
            form_ = f.get<std::string>();
        }
    }
    if (!doc.contains("label")) {
        load.Add("$.label", "missing: the label's set-up (at least {})");
    } else if (!doc["label"].is_object()) {
        load.Add("$.label", "an object is wanted, not " + TypeName(doc["label"]));
    } else {
        label_ = load.Args(doc["label"], "$.label", kLabelArgs, {}, true, "the label");
        // Gap, mark and offset go with the height.
        const bool height = label_[1].present;
        // Looks in the document and not at `present`, which is true for gap, mark and offset
        // through their fallbacks even when the template leaves them out. Height has no fallback,
        // so its `present` does mean that it was given.
        for (std::size_t i = 2; i <= 4 && !height; ++i) {
            if (label_[i].path.empty() || !doc["label"].contains(kLabelArgs[i].name)) continue;
            load.Add(label_[i].path, "needs the label's height");
        }
    }
    if (!doc.contains("elements")) {
        load.Add("$.elements", "missing: the list of elements");
    } else if (!doc["elements"].is_array()) {
        load.Add("$.elements", "a list is wanted, not " + TypeName(doc["elements"]));
    } else {
        const Json& list = doc["elements"];
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string path = "$.elements[" + std::to_string(i) + "]";
            const Json& j = list[i];
            if (!j.is_object()) {
                load.Add(path, "an element is an object, not " + TypeName(j));
                continue;
            }
            std::vector<const KindInfo*> kinds;
            for (const KindInfo& k : kKinds) {
                if (j.contains(k.name)) kinds.push_back(&k);
            }
            // Exactly one kind key is needed, as it decides both the content and the rules. With
            // more than two, the message names the first two in the order of kKinds.
            if (kinds.size() != 1) {
                load.Add(path, kinds.empty() ? "no kind: one key must be one of " + Names(kKinds)
                                             : std::string("two kinds in one element: ") + kinds[0]->name + " and " +
                                                   kinds[1]->name);
                continue;
            }
            Element e;
            e.kind = kinds[0]->kind;
            e.kindName = kinds[0]->name;
            e.path = path;
            const Json& content = j[e.kindName];
            const std::string contentPath = path + "." + e.kindName;
            // The kind's own key is not an argument and would otherwise be reported as an unknown
            // setting. The same goes for a symbol's "type", which picks the rules; a barcode's
            // "type" is an ordinary argument and is not skipped.
            std::set<std::string> skip{e.kindName};
            static const ArgRule kContent{"content", ArgType::kText, true, nullptr, 0, 0, nullptr};
            e.content.rule = &kContent;
            e.content.path = contentPath;
            bool known = true;
            if (e.kind == Kind::kSymbol) {
                skip.insert("type");
                const Json* type = j.contains("type") ? &j["type"] : nullptr;
                if (type == nullptr || !type->is_string() ||
                    std::none_of(std::begin(kSymbols), std::end(kSymbols),
                                 [&](const Variant& v) { return type->get<std::string>() == v.name; })) {
                    load.Add(path + ".type",
                             "the symbol's type is one of " + Names(kSymbols) + " (a name, without placeholders)");
                    known = false;
                } else {
                    e.variant = type->get<std::string>();
                }
            }
            if (e.kind == Kind::kLine) {
                // For a line the content is the name of its variant, so it is stored there and
                // e.content stays absent. It has to be known now to choose the rules, hence no
                // placeholders.
                if (!content.is_string() || std::none_of(std::begin(kLines), std::end(kLines), [&](const Variant& v) {
                        return content.get<std::string>() == v.name;
                    })) {
                    load.Add(contentPath, "a line is one of " + Names(kLines) + " (a name, without placeholders)");
                    known = false;
                } else {
                    e.variant = content.get<std::string>();
                }
            } else if (e.kind == Kind::kBox) {
                if (!content.is_boolean() || !content.get<bool>())
                    load.Add(contentPath, "a box is written \"box\": true");
            } else {
                load.Read(content, contentPath, kContent, e.content);
            }
            // Without a variant there are no rules to read the arguments by; going on with the
            // empty list would report each key as a mistake.
            if (!known) continue;
            const std::string what = e.kindName + (e.variant.empty() ? "" : " " + e.variant);
            e.args = load.Args(j, path, SpecsOf(e), skip, false, what);
            if (e.kind == Kind::kTrueType || e.kind == Kind::kQr || e.kind == Kind::kImage) {
                static constexpr const char* kPrefix[] = {"TT", "QR", "IM"};
                const int which = e.kind == Kind::kTrueType ? 0 : e.kind == Kind::kQr ? 1 : 2;
                // The index in the JSON list makes the default name unique among the defaults: a
                // truetype element at index 0 gets "TT0", a qr at index 3 "QR3".
                e.graphic = kPrefix[which] + std::to_string(i);
            }
            elements_.push_back(std::move(e));
        }
    }
    // Names of graphics and the form: each fixed one valid, none twice.
    std::map<std::string, std::string> names;
    // A name given in the template takes the place of the default in this check. If the element at
    // index 0 has the default "TT0" and a later one is named "TT0", the mistake is put at the
    // later one's name. A name with placeholders is not known until a row is read and is passed
    // over here.
    for (const Element& e : elements_) {
        if (e.graphic.empty()) continue;
        std::string name = e.graphic;
        std::string path = e.path;
        for (const Arg& a : e.args) {
            if (std::string_view(a.rule->name) != "name" || !a.present) continue;
            path = a.path;
            if (a.varies) {
                name.clear();
            } else {
                name = a.fixed.text;
                if (!GoodName(name)) load.Add(a.path, "a graphic name is 1 to 16 printable ASCII characters, no quote");
            }
        }
        if (name.empty()) continue;
        // emplace keeps the entry that is already there, so names[name] still gives the path of
        // the first user.
        if (!names.emplace(name, path).second) {
            load.Add(path, "the graphic name \"" + name + "\" is used by " + names[name] + " too");
        }
    }
    // Every column named, once, with where it is first named.
    std::vector<std::pair<std::string, std::string>> columns;
    // Columns come out in the order label, then elements, each with its content before its
    // arguments; the path kept is that of the first use. The comparison is exact, so "sku" and
    // "SKU" are two columns.
    const auto note = [&](const Arg& a) {
        std::vector<std::string> argColumns;
        AddArgColumns(a, argColumns);
        for (const std::string& n : argColumns) {
            if (std::none_of(columns.begin(), columns.end(), [&](const auto& c) { return c.first == n; })) {
                columns.emplace_back(n, a.path);
            }
        }
    };
    for (const Arg& a : label_) {
        if (a.rule != nullptr) note(a);
    }
    for (const Element& e : elements_) {
        if (e.content.rule != nullptr) note(e.content);
        for (const Arg& a : e.args) note(a);
    }
    columns_ = std::move(columns);
    return mistakes.empty();
}

// ---- Rows

const Value& Resolved::operator[](std::string_view name) const {
    // A name that is not in the rules gives this shared empty value and no error, so a misspelt
    // name looks like an absent argument. The reference returned for a found one points into
    // `args` and holds until the Resolved is filled again.
    static const Value kAbsent;
    if (rules == nullptr) return kAbsent;
    for (std::size_t i = 0; i < rules->size() && i < args.size(); ++i) {
        if ((*rules)[i].rule != nullptr && name == (*rules)[i].rule->name) return args[i];
    }
    return kAbsent;
}

namespace {

bool ResolveArg(const Arg& a, const Row& row, Value& out, Mistake& mistake) {
    // Fixed and absent arguments need no row: their value was converted by Load and is only
    // copied. The rule is not touched on this way either.
    if (!a.present || !a.varies) {
        out = a.fixed;
        out.present = a.present;
        return true;
    }
    // Starts from a fresh value, as the one in `out` may come from the row before, and a.fixed may
    // hold only the literal parts of a varying text.
    out = Value{};
    out.present = true;
    std::string text, missing, why;
    const auto fail = [&](std::string message) {
        mistake = Mistake{a.path, std::move(message)};
        return false;
    };
    const auto expand = [&](const Pattern& p, std::string& into) {
        if (p.Expand(row, into, missing)) return true;
        return fail("the row has no column \"" + missing + "\"");
    };
    switch (a.rule->type) {
        case ArgType::kInteger:
            if (!expand(a.text, text)) return false;
            if (!IntegerOf(*a.rule, text, out.number, why)) return fail(why);
            return true;
        case ArgType::kText: return expand(a.text, out.text);
        case ArgType::kChoice:
            if (!expand(a.text, text)) return false;
            if (!ChoiceOf(*a.rule, text, out.text, why)) return fail(why);
            return true;
        // Both halves use the same `text`; Expand empties it first. They go through the same
        // limits and share the path of the whole pair in a mistake.
        case ArgType::kPair:
            if (!expand(a.first, text)) return false;
            if (!IntegerOf(*a.rule, text, out.number, why)) return fail(why);
            if (!expand(a.second, text)) return false;
            if (!IntegerOf(*a.rule, text, out.second, why)) return fail(why);
            return true;
        // A flag is read only from a JSON true or false, never from a text, so it cannot vary and
        // does not get here from a loaded template.
        case ArgType::kFlag: break;
    }
    return true;
}

}  // namespace

// Stops at the first value that fails, so a row yields one mistake and `out` is then only partly
// filled. The same `out` can serve row after row, as its args are resized and overwritten. It
// keeps a pointer to the element's args and must not outlive them.
bool Resolve(const Element& element, const Row& row, Resolved& out, Mistake& mistake) {
    out.rules = &element.args;
    out.args.resize(element.args.size());
    if (element.content.rule != nullptr && !ResolveArg(element.content, row, out.content, mistake)) return false;
    for (std::size_t i = 0; i < element.args.size(); ++i) {
        if (!ResolveArg(element.args[i], row, out.args[i], mistake)) return false;
    }
    return true;
}

// The same for the label's set-up, which has no content; out.content is left as it was.
bool ResolveLabel(const Template& t, const Row& row, Resolved& out, Mistake& mistake) {
    out.rules = &t.label();
    out.args.resize(t.label().size());
    for (std::size_t i = 0; i < t.label().size(); ++i) {
        if (!ResolveArg(t.label()[i], row, out.args[i], mistake)) return false;
    }
    return true;
}

}  // namespace tavlen::batch
