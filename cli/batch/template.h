// The label template of `tavlen batch`: a JSON file that describes one
// label (its set-up and its elements) with {column} placeholders that each
// data row fills in. Loading checks the whole file and reports every
// mistake with its JSON path; each row then resolves the template into the
// values of the library's calls (Resolve), reporting a row's faults the
// same way.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tavlen::batch {

// What is wrong, and where: a JSON path such as "$.elements[2].x".
struct Mistake {
    std::string path;
    std::string message;
};

// One data row: the column names and their values, UTF-8.
using Row = std::map<std::string, std::string, std::less<>>;

// A text with {column} placeholders; "{{" and "}}" stand for braces.
class Pattern {
public:
    // False with the reason for a lone brace, an unclosed or empty name.
    static bool Parse(std::string_view text, Pattern& out, std::string& why);
    static Pattern Literal(std::string text);

    bool Varies() const;
    // The text when it does not vary.
    std::string Text() const;
    // The text with the row's values; false with the column that the row
    // lacks.
    bool Expand(const Row& row, std::string& out, std::string& missing) const;
    void AddColumns(std::vector<std::string>& columns) const;

private:
    struct Piece {
        bool column = false;
        std::string text;
    };
    std::vector<Piece> pieces_;
};

enum class Kind : std::uint8_t { kText, kTrueType, kBarcode, kSymbol, kQr, kImage, kLine, kBox };

// The kinds of values an argument takes.
enum class ArgType : std::uint8_t {
    kInteger,  // a JSON integer, or a text that is one once its placeholders are filled in
    kText,     // a JSON string
    kFlag,     // true or false
    kChoice,   // a JSON string (or a small integer) that the argument's own rule accepts
    kPair,     // [a, b]: two integers (each may be a text as kInteger)
};

// The value of one argument for one row.
struct Value {
    bool present = false;
    std::int64_t number = 0;  // kInteger, kFlag (0 or 1), the first of kPair
    std::int64_t second = 0;  // kPair
    std::string text;         // kText, kChoice (the normalised choice)
};

struct ArgRule;

// One argument as the template writes it.
struct Arg {
    const ArgRule* rule = nullptr;
    std::string path;
    bool present = false;
    bool varies = false;
    Value fixed;                  // when it does not vary
    Pattern text, first, second;  // when it varies (first and second: kPair)
};

struct Element {
    Kind kind = Kind::kText;
    std::string kindName;  // "text", "barcode", "symbol", ...
    std::string variant;   // the symbol type ("qr", "pdf417", ...) or the line kind ("or", ...)
    std::string path;      // "$.elements[3]"
    Arg content;           // the value under the kind's key
    std::vector<Arg> args;
    std::string graphic;  // the graphic name of truetype, qr and image elements when none is given
    bool Varies() const;
    // Whether only the content changes from row to row.
    bool OnlyContentVaries() const;
};

class Template {
public:
    // Parses and checks `json`; false with every mistake in `mistakes`.
    bool Load(std::string_view json, std::vector<Mistake>& mistakes);

    const std::vector<Element>& elements() const { return elements_; }
    const std::vector<Arg>& label() const { return label_; }
    const std::string& formName() const { return form_; }
    // Every column a placeholder names, each once, with the first path
    // that names it.
    const std::vector<std::pair<std::string, std::string>>& columns() const { return columns_; }
    // Whether the label's set-up, copies aside, changes from row to row.
    bool SetupVaries() const;

    // Why the template cannot go out as a stored form with variables (empty
    // when it can): an element that changes per row and is not a
    // printer-drawn text or barcode, a set-up that changes, too many
    // variables.
    std::string WhyNoForm() const;

private:
    std::vector<Arg> label_;
    std::vector<Element> elements_;
    std::string form_ = "TAVLENBATCH";
    std::vector<std::pair<std::string, std::string>> columns_;
};

// The values of an element (or of the label's set-up) for one row, in the
// order of the kind's arguments.
struct Resolved {
    Value content;
    std::vector<Value> args;
    const std::vector<Arg>* rules = nullptr;
    // The value of the argument of that name (an empty one when the kind
    // has no such argument).
    const Value& operator[](std::string_view name) const;
};

// Fills in the row; false with the mistake (a missing column, a value that
// is no number or is out of range, a choice that is not one).
bool Resolve(const Element& element, const Row& row, Resolved& out, Mistake& mistake);
bool ResolveLabel(const Template& t, const Row& row, Resolved& out, Mistake& mistake);

// The most variables a form can hold (V00 to V99).
inline constexpr std::size_t kMostVariables = 100;

// The argument rules, for documentation and the JSON Schema test.
struct ArgRule {
    const char* name;
    ArgType type;
    bool required;
    const char* fallback;  // the value when absent, as JSON text; nullptr: none (the call is left out)
    std::int64_t min, max;
    // kChoice: normalises `value` into `out`; false with the reason.
    bool (*choose)(const std::string& value, std::string& out, std::string& why);
};

}  // namespace tavlen::batch
