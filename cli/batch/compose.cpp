/*
 * Turns a template and a row of values into finished label commands by running the library's
 * drawing calls against a scratch capture file instead of a printer. Start points the port at that
 * file through the environment and creates the context; the destructor undoes both. Each capture
 * is bracketed by Begin and Finish, with Setup, Draw or the form calls writing in between. In form
 * mode Preamble has to come before the first Label, because it stores the form and numbers the
 * variables that Label fills in the same order. A row's values are resolved and checked before its
 * capture begins.
 */
#include "batch/compose.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <system_error>

#include "vprint/reader.h"
#include "vprint/text_decode.h"
#include "tavlen.h"
#include "tool.h"

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#else
#  include <stdlib.h>
#  include <unistd.h>
#endif

namespace tavlen::batch {

namespace fs = std::filesystem;
using cli::Text16;
using cli::ToText16;

namespace {

// Replaces a value that is already set. The Windows branch can pass Text16 as wchar_t because both
// are 16 bits wide there.
void SetVariable(const char* name, const fs::path& value) {
#if defined(_WIN32)
    const Text16 n = ToText16(name);
    SetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(n.c_str()), value.wstring().c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

// The variable's value; nullopt when it is not set.
std::optional<fs::path> Variable(const char* name) {
#if defined(_WIN32)
    const Text16 n = ToText16(name);
    // With no buffer the call returns the size including the terminator, so a variable that is set
    // but empty gives 1, not 0, and comes back as an empty path rather than nullopt. Start relies
    // on that difference when it saves the old value.
    const DWORD size = GetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(n.c_str()), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    // The second call returns the length without the terminator, so the resize drops it: for a
    // three-character value the first call gives 4 and this one 3.
    value.resize(GetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(n.c_str()), value.data(), size));
    return fs::path(value);
#else
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return fs::path(v);
#endif
}

// Removes the variable altogether, which is not the same as setting it to an empty value; the
// destructor needs this for variables that did not exist before Start.
void Unset(const char* name) {
#if defined(_WIN32)
    const Text16 n = ToText16(name);
    SetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(n.c_str()), nullptr);
#else
    ::unsetenv(name);
#endif
}

// The largest number of bytes a quoted text line holds, and a bare one.
constexpr std::size_t kQuotedMost = 95, kPlainMost = 97;

// An empty string gives 0. The step through unsigned char keeps a byte above 0x7F from being
// sign-extended: 0xE9 becomes 0x00E9, not 0xFFE9.
tavlen_char16 Char(const std::string& s) {
    return s.empty() ? 0 : static_cast<tavlen_char16>(static_cast<unsigned char>(s[0]));
}

// The font argument: 1 to 5 as numbers, letters as themselves.
tavlen_char16 Font(const std::string& s) {
    // Only a single digit from 1 to 5 is turned into its number: "3" gives 3, while "A" goes
    // through Char and gives 65.
    return (s.size() == 1 && s[0] >= '1' && s[0] <= '5') ? static_cast<tavlen_char16>(s[0] - '0') : Char(s);
}

std::int32_t I(const Value& v) { return static_cast<std::int32_t>(v.number); }

}  // namespace

// Tries the candidate bases in order and returns the first directory it manages to create; a base
// that is missing or not writable just passes the turn to the next. An empty path means that every
// base failed, and only then is `why` set. The caller owns the directory and has to remove it.
fs::path FastScratchDirectory(std::string& why) {
    std::vector<fs::path> bases;
#if !defined(_WIN32)
    // A relative value is ignored, since it would depend on the current directory.
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && *run == '/') bases.emplace_back(run);
    bases.emplace_back("/dev/shm");
#endif
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (!ec) bases.push_back(temp);
    for (const fs::path& base : bases) {
        if (!fs::is_directory(base, ec)) continue;
#if defined(_WIN32)
        std::random_device seed;
        std::mt19937_64 random(seed());
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path candidate = base / ("tavlen-batch-" + std::to_string(random() % 1000000000000ULL));
            // create_directory returns false without an error when the name already exists, so a
            // directory left by another process is never taken over; another random name is tried
            // instead.
            if (fs::create_directory(candidate, ec) && !ec) return candidate;
        }
#else
        std::string pattern = (base / "tavlen-batch-XXXXXX").string();
        // mkdtemp replaces the X characters inside `pattern` itself and creates the directory for
        // this user only, so `pattern` holds the real path afterwards.
        if (::mkdtemp(pattern.data()) != nullptr) return pattern;
#endif
    }
    why = "cannot make a scratch directory for composing labels";
    return {};
}

// Keeps a pointer to the template, which therefore has to outlive the Composer. When a step fails,
// whatever was done up to then stays recorded in the members, and the destructor undoes it.
bool Composer::Start(const Template& t, Mode mode, bool keepBytes, std::string& why) {
    template_ = &t;
    keepBytes_ = keepBytes;
    mode_ = mode;
    codePage_ = vprint::OemCodePage();
    dir_ = FastScratchDirectory(why);
    if (dir_.empty()) return false;
    capture_ = dir_ / "label.prn";
    // The old value is saved before it is overwritten; the other way round, the destructor would
    // restore our own path.
    saved_.emplace_back("TAVLEN_CAPTURE_FILE", Variable("TAVLEN_CAPTURE_FILE"));
    SetVariable("TAVLEN_CAPTURE_FILE", capture_);
    // TrueType text makes a scratch file of its own: beside ours, unless
    // the user chose a place.
    const std::optional<fs::path> tmp = Variable("TAVLEN_TMPDIR");
    // A variable that is set but empty counts as no choice by the user, yet its empty value is
    // still saved and put back as it was.
    if (!tmp || tmp->empty()) {
        saved_.emplace_back("TAVLEN_TMPDIR", tmp);
        SetVariable("TAVLEN_TMPDIR", dir_);
    }
    context_ = LBL_CreateContext();
    if (context_ == nullptr) {
        why = "no memory for a context";
        return false;
    }
    return true;
}

// The order matters: the port is closed while its context is selected, then the context is freed,
// and only then does the directory with the capture file go. This also works after a Start that
// failed halfway, because each part is undone only if it was set up.
Composer::~Composer() {
    if (context_ != nullptr) {
        if (LBL_UseContext(context_) == 0) {
            // The port is still open here only if a Begin was left without its Finish, for example
            // when an exception passed through.
            if (open_) ClosePort();
            LBL_UseContext(nullptr);
        }
        LBL_FreeContext(context_);
    }
    for (const auto& [name, value] : saved_) {
        if (value) {
            SetVariable(name, *value);
        } else {
            Unset(name);
        }
    }
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

// Returns false in every case, so that callers can write `r == 0 || Failed(...)` and get the
// success flag and the filled-in mistake in one expression.
bool Composer::Failed(const std::string& path, const std::string& call, std::int32_t code, Mistake& mistake) const {
    char detail[1024] = {};
    // The library's detail text is used only when its error state matches this code; otherwise it
    // could belong to an earlier failure. Without a detail the message is built from the call's
    // name, the code and the general error text.
    const std::int32_t n = LBL_GetErrState() == code ? LBL_GetLastErrorDetail(detail, sizeof detail) : 0;
    mistake.path = path;
    mistake.message = n > 0 ? std::string(detail) : call + ": " + std::to_string(code) + " " + LBL_GetErrorText(code);
    return false;
}

// Selects the composing context and opens its port. After true, Finish has to follow, even when
// the calls in between failed; after false nothing is left open or selected, and Finish must not
// be relied on for a result.
bool Composer::Begin(Mistake& mistake) {
    if (LBL_UseContext(context_) != 0) {
        mistake = Mistake{"$", "the composing context is gone"};
        return false;
    }
    const std::int32_t r = OpenPort(0);
    if (r != 0) {
        Failed("$", "OpenPort(0)", r, mistake);
        LBL_UseContext(nullptr);
        return false;
    }
    open_ = true;
    return true;
}

// Closes the port first, so that the file is complete before its size is taken, and deselects the
// context so that later library calls do not land in it.
bool Composer::Finish(std::string& bytes, Mistake& mistake) {
    if (open_) ClosePort();
    open_ = false;
    LBL_UseContext(nullptr);
    std::error_code ec;
    size_ = fs::file_size(capture_, ec);
    // Without keepBytes_ the size is all the caller gets: `bytes` is left untouched and the data
    // stays in the capture file. An unreadable size falls through to the error below.
    if (!keepBytes_ && !ec) return true;
    if (ec || !cli::ReadWholeFile(capture_, bytes)) {
        mistake = Mistake{"$", "cannot read back the composed label from " + capture_.string()};
        return false;
    }
    return true;
}

// Sends only the settings the template gives, and stops at the first call that fails. Settings
// that are absent produce no command at all.
bool Composer::Setup(const Resolved& label, Mistake& mistake) {
    std::int32_t r = 0;
    // The library call is an argument here, so it has already run when the lambda judges its
    // result. The `&&` in front of each use is what keeps the call from running for an absent
    // setting.
    const auto call = [&](const char* name, std::int32_t result) {
        r = result;
        return r == 0 || Failed("$.label", name, r, mistake);
    };
    if (!call("LBL_ClearBuffer", LBL_ClearBuffer())) return false;
    if (label["darkness"].present && !call("LBL_SetDarkness", LBL_SetDarkness(I(label["darkness"])))) return false;
    if (label["speed"].present && !call("LBL_SetPrintSpeed", LBL_SetPrintSpeed(I(label["speed"])))) return false;
    // Gap, offset and mark travel with the height in one call, so they have no effect in a label
    // that gives no height.
    if (label["height"].present &&
        !call("LBL_SetLabelHeight",
              LBL_SetLabelHeight(I(label["height"]), I(label["gap"]), I(label["offset"]), I(label["mark"])))) {
        return false;
    }
    if (label["width"].present && !call("LBL_SetLabelWidth", LBL_SetLabelWidth(I(label["width"])))) return false;
    if (label["direction"].present && !call("LBL_SetDirection", LBL_SetDirection(Char(label["direction"].text)))) {
        return false;
    }
    if (label["origin"].present &&
        !call("LBL_SetCoordinateOrigin",
              LBL_SetCoordinateOrigin(I(label["origin"]), static_cast<std::int32_t>(label["origin"].second)))) {
        return false;
    }
    return true;
}

bool Composer::Checked(const Element& e, const Resolved& r, Mistake& mistake) const {
    // Values that go into a command line: no line break, and within what
    // the line holds once converted to the printer's code page.
    const auto lineText = [&](const std::string& value, const std::string& path, std::size_t most) {
        if (value.find_first_of("\r\n") != std::string::npos) {
            mistake = Mistake{path, "the value holds a line break, which the command cannot hold"};
            return false;
        }
        // A limit of 0 stands for no length check, used where only line breaks matter.
        if (most == 0) return true;
        // The limit counts bytes in the printer's code page, not in UTF-8. In code page 437, 95
        // letters "é" take 95 bytes and pass the quoted limit, although they are 190 bytes in
        // UTF-8.
        const std::size_t bytes = vprint::FromUtf8(value, codePage_).size();
        if (bytes > most) {
            mistake =
                Mistake{path, "the value is too long for its field: " + std::to_string(bytes) + " bytes in code page " +
                                  std::to_string(codePage_) + ", at most " + std::to_string(most)};
            return false;
        }
        return true;
    };
    const bool plain = r["plain"].number != 0;
    switch (e.kind) {
        case Kind::kText: return lineText(r.content.text, e.content.path, plain ? kPlainMost : kQuotedMost);
        case Kind::kBarcode:
            // The type is tested as well because it also goes into the command line as text.
            return lineText(r.content.text, e.content.path, plain ? kPlainMost : kQuotedMost) &&
                   lineText(r["type"].text, e.path + ".type", 0);
        case Kind::kSymbol: return lineText(r.content.text, e.content.path, 0);
        case Kind::kTrueType:
        case Kind::kQr:
            for (const Arg& a : e.args) {
                // Only a name that comes from the row is tested here; a fixed one is passed over.
                if (std::string_view(a.rule->name) == "name" && a.varies) {
                    const std::string& name = r["name"].text;
                    if (name.empty() || name.size() > 16 || name.find_first_of("\"\r\n") != std::string::npos) {
                        mistake = Mistake{a.path, "a graphic name is 1 to 16 characters, no quote or line break"};
                        return false;
                    }
                }
            }
            return true;
        default: return true;
    }
}

// Makes the one library call that belongs to the element's kind and variant. The same element can
// be drawn in two ways: outside a form with its real content, and while inForm_ is set with a
// variable name for the content or a reference to a graphic that Preamble has already stored.
bool Composer::Draw(const Element& e, const Resolved& r, std::size_t variable, Mistake& mistake) {
    const auto call = [&](const char* name, std::int32_t result) {
        return result == 0 || Failed(e.path, name, result, mistake);
    };
    const Value& x = r["x"];
    const Value& y = r["y"];
    // In the form, the element's content is variable `variable` (V00 to
    // V99), sent bare so that the printer fills it in.
    const bool asVariable = inForm_ && e.Varies();
    char name[8];
    // The remainder keeps the name at three characters, so it fits the buffer: variable 7 becomes
    // "V07".
    std::snprintf(name, sizeof name, "V%02u", static_cast<unsigned>(variable % 100));
    const Text16 content = ToText16(asVariable ? std::string(name) : r.content.text);
    // A name given in the template or row wins over the element's own. Preamble picks the name for
    // downloaded images by the same rule, and both have to agree or the form would recall a
    // graphic that was never stored.
    const std::string graphicName = r["name"].present ? r["name"].text : e.graphic;
    const Text16 graphic = ToText16(graphicName);
    const auto arg = [&](const char* n) { return I(r[n]); };
    switch (e.kind) {
        case Kind::kText: {
            const tavlen_char16 reverse = r["reverse"].number != 0 ? u'R' : u'N';
            const Value& scale = r["scale"];
            // The variable name has to go out bare, because inside quotes it would be printed as
            // text; plain content takes the same call.
            if (asVariable || r["plain"].number != 0) {
                return call("LBL_DrawTextEx",
                            LBL_DrawTextEx(I(x), I(y), arg("rotation"), Font(r["font"].text), I(scale),
                                           static_cast<std::int32_t>(scale.second), reverse, content.c_str(), 1));
            }
            return call("LBL_DrawText",
                        LBL_DrawText(I(x), I(y), arg("rotation"), Font(r["font"].text), I(scale),
                                     static_cast<std::int32_t>(scale.second), reverse, content.c_str()));
        }
        case Kind::kBarcode: {
            const Text16 type = ToText16(r["type"].text);
            const tavlen_char16 flag = Char(r["flag"].text);
            if (asVariable || r["plain"].number != 0) {
                return call("LBL_DrawBarcodeEx", LBL_DrawBarcodeEx(I(x), I(y), arg("rot"), type.c_str(), arg("f5"),
                                                                   arg("f6"), arg("f7"), flag, content.c_str(), 1));
            }
            return call("LBL_DrawBarcode", LBL_DrawBarcode(I(x), I(y), arg("rot"), type.c_str(), arg("f5"), arg("f6"),
                                                           arg("f7"), flag, content.c_str()));
        }
        case Kind::kSymbol: {
            const tavlen_char16* d = content.c_str();
            if (e.variant == "datamatrix") {
                return call("LBL_DrawBar2D_DATAMATRIX",
                            LBL_DrawBar2D_DATAMATRIX(I(x), I(y), arg("f3"), arg("f4"), arg("o"), arg("m"), d));
            }
            if (e.variant == "qr") {
                return call("LBL_DrawBar2D_QR", LBL_DrawBar2D_QR(I(x), I(y), arg("f3"), arg("f4"), arg("o"), arg("r"),
                                                                 arg("m"), arg("g"), arg("s"), d));
            }
            if (e.variant == "maxicode") {
                return call("LBL_DrawBar2D_MaxiCode", LBL_DrawBar2D_MaxiCode(I(x), I(y), arg("f3"), arg("f4"), d));
            }
            if (e.variant == "pdf417") {
                return call("LBL_DrawBar2D_Pdf417",
                            LBL_DrawBar2D_Pdf417(I(x), I(y), arg("f3"), arg("f4"), arg("s"), arg("c"), arg("xf"),
                                                 arg("yf"), arg("r"), arg("l"), arg("t"), arg("o"), d));
            }
            // Any variant not matched above ends up here.
            return call("LBL_DrawBar2D_HANXIN", LBL_DrawBar2D_HANXIN(I(x), I(y), arg("f3"), arg("f4"), arg("o"),
                                                                     arg("r"), arg("m"), arg("g"), arg("s"), d));
        }
        case Kind::kTrueType:
            if (inForm_) {
                // The position comes from the placement captured in Preamble's first pass, not
                // from x and y. A graphic without such an entry cannot be placed, so it is
                // reported instead of guessed.
                const auto at = placed_.find(graphicName);
                if (at == placed_.end()) {
                    mistake = Mistake{e.path, "the TrueType graphic \"" + graphicName + "\" was not placed"};
                    return false;
                }
                return call("LBL_DrawPcxGraphics",
                            LBL_DrawPcxGraphics(static_cast<std::int32_t>(at->second.first),
                                                static_cast<std::int32_t>(at->second.second), graphic.c_str()));
            }
            return call(
                "LBL_DrawTextTrueTypeW",
                LBL_DrawTextTrueTypeW(I(x), I(y), arg("height"), arg("width"), ToText16(r["face"].text).c_str(),
                                      arg("orientation"), arg("weight"), static_cast<std::uint32_t>(arg("italic")),
                                      static_cast<std::uint32_t>(arg("underline")),
                                      static_cast<std::uint32_t>(arg("strikeout")), graphic.c_str(), content.c_str()));
        case Kind::kQr:
            if (inForm_) return call("LBL_RecallBinGraphics", LBL_RecallBinGraphics(I(x), I(y), graphic.c_str()));
            // std::stoi throws on text that does not start with a number, so the level has to be
            // numeric by the time it gets here; the same goes for the image mode below.
            return call("LBL_DrawBar2D_QREx",
                        LBL_DrawBar2D_QREx(I(x), I(y), static_cast<std::uint32_t>(arg("rotation")),
                                           static_cast<std::uint32_t>(arg("module")), std::stoi(r["level"].text),
                                           arg("version"), arg("mask"), graphic.c_str(), content.c_str()));
        case Kind::kImage: {
            if (inForm_) return call("LBL_RecallBinGraphics", LBL_RecallBinGraphics(I(x), I(y), graphic.c_str()));
            // The content is UTF-8, so it goes through u8path to become a correct path on Windows
            // too.
            const Text16 path = cli::PathText(fs::u8path(r.content.text));
            return call("LBL_DrawImage", LBL_DrawImage(I(x), I(y), path.c_str(), arg("width"), arg("height"),
                                                       arg("rotation"), std::stoi(r["mode"].text)));
        }
        case Kind::kLine:
            if (e.variant == "or") return call("LBL_DrawLineOr", LBL_DrawLineOr(I(x), I(y), arg("f3"), arg("f4")));
            if (e.variant == "xor") return call("LBL_DrawLineXor", LBL_DrawLineXor(I(x), I(y), arg("f3"), arg("f4")));
            if (e.variant == "white") {
                return call("LBL_DrawWhiteLine", LBL_DrawWhiteLine(I(x), I(y), arg("f3"), arg("f4")));
            }
            return call("LBL_DrawDiagonal", LBL_DrawDiagonal(I(x), I(y), arg("f3"), arg("f4"), arg("f5")));
        case Kind::kBox:
            return call("LBL_DrawRectangle", LBL_DrawRectangle(I(x), I(y), arg("f3"), arg("f4"), arg("f5")));
    }
    return true;
}

// Runs two captures in form mode: one for the set-up and graphics, one for the form itself. They
// are separate because the form needs the positions of the TrueType graphics, which are known only
// once the first capture has been read back. Whole mode returns at once with empty bytes.
bool Composer::Preamble(std::string& bytes, Mistake& mistake) {
    bytes.clear();
    if (mode_ != Mode::kForm) return true;
    const Template& t = *template_;
    const Row none;
    Resolved label;
    if (!ResolveLabel(t, none, label, mistake)) return false;
    // First the set-up and the graphics that every label shows: they are
    // stored in the printer under their names, and the form places them.
    if (!Begin(mistake)) return false;
    bool ok = Setup(label, mistake);
    for (const Element& e : t.elements()) {
        if (!ok) break;
        if (e.kind != Kind::kTrueType && e.kind != Kind::kQr && e.kind != Kind::kImage) continue;
        Resolved r;
        ok = Resolve(e, none, r, mistake) && Checked(e, r, mistake);
        if (!ok) break;
        if (e.kind == Kind::kImage) {
            // An image is stored under its name rather than drawn, and Draw recalls it by that
            // name inside the form. TrueType text and QR graphics go through Draw, which makes the
            // real drawing calls because inForm_ is still false.
            const Text16 path = cli::PathText(fs::u8path(r.content.text));
            const Text16 graphic = ToText16(r["name"].present ? r["name"].text : e.graphic);
            const std::int32_t code = LBL_ImageDownload(graphic.c_str(), path.c_str(), I(r["width"]), I(r["height"]),
                                                        I(r["rotation"]), std::stoi(r["mode"].text));
            ok = code == 0 || Failed(e.path, "LBL_ImageDownload", code, mistake);
        } else {
            ok = Draw(e, r, 0, mistake);
        }
    }
    std::string graphics;
    const bool keep = keepBytes_;
    keepBytes_ = true;  // the placements are read from the bytes
    // Finish stands before `&& ok` so that it runs after a failure too; swapped, the port would
    // stay open.
    ok = Finish(graphics, mistake) && ok;
    std::string formBytes;
    // The graphics bytes have to be in memory by now, because opening the port again starts the
    // capture file afresh.
    if (ok) ok = Begin(mistake);
    keepBytes_ = keep;
    if (!ok) return false;
    // Where the TrueType calls placed their graphics: the form places them
    // there again.
    placed_.clear();
    // Collects each GG entry with three fields: values 100, 50 and T1 give placed_["T1"] = {100,
    // 50}, which Draw looks up by the graphic's name.
    vprint::StreamReader reader([&](const vprint::Entry& entry) {
        if (entry.Is("GG") && entry.fields.size() == 3)
            placed_[std::string(entry.fields[2].value)] = {entry.Number(0), entry.Number(1)};
    });
    reader.Feed(graphics);
    reader.Finish();

    const Text16 form = ToText16(t.formName());
    const auto call = [&](const char* name, std::int32_t result) {
        return result == 0 || Failed("$.form", name, result, mistake);
    };
    // The form of this name is deleted before the new one is begun, and a failed delete keeps the
    // download from starting.
    ok = call("LBL_FormDel", LBL_FormDel(form.c_str())) && call("LBL_FormDownload", LBL_FormDownload(form.c_str()));
    // The variables, in the order of their elements: the rows send their
    // values in this order.
    std::size_t variable = 0;
    for (const Element& e : t.elements()) {
        if (!ok) break;
        if (!e.Varies()) continue;
        // The printer is told the same limits that Checked applies to a row's value: 95 bytes, or
        // 97 when the element is fixed as plain.
        std::int32_t most = static_cast<std::int32_t>(kQuotedMost);
        for (const Arg& a : e.args) {
            if (std::string_view(a.rule->name) == "plain" && a.fixed.number != 0)
                most = static_cast<std::int32_t>(kPlainMost);
        }
        const Text16 prompt = ToText16(e.path);
        const std::int32_t code = LBL_DefineVariable(static_cast<std::int32_t>(variable), most, u'N', prompt.c_str());
        ok = code == 0 || Failed(e.path, "LBL_DefineVariable", code, mistake);
        ++variable;
    }
    inForm_ = true;
    // Counting starts again at 0 over the same elements in the same order, so an element gets the
    // number here that it was defined with above.
    variable = 0;
    for (const Element& e : t.elements()) {
        if (!ok) break;
        Resolved r;
        if (e.Varies()) {
            // Only the content varies: the rest resolves without a row.
            Row placeholder;
            std::vector<std::string> columns;
            e.content.text.AddColumns(columns);
            // An empty value for each column the content uses lets Resolve succeed. The value
            // itself is never sent, as Draw puts the variable's name in its place; that is also
            // why Checked is left out here and done for each row in Label.
            for (const std::string& c : columns) placeholder.emplace(c, "");
            ok = Resolve(e, placeholder, r, mistake) && Draw(e, r, variable++, mistake);
        } else {
            ok = Resolve(e, none, r, mistake) && Checked(e, r, mistake) && Draw(e, r, 0, mistake);
        }
    }
    inForm_ = false;
    ok = ok && call("LBL_FormEnd", LBL_FormEnd());
    keepBytes_ = true;
    ok = Finish(formBytes, mistake) && ok;
    keepBytes_ = keep;
    if (!ok) return false;
    // The graphics go in front of the form that refers to them.
    bytes = graphics + formBytes;
    // The last Finish measured only the form part, so the size is set again for both parts
    // together.
    size_ = bytes.size();
    // The whole preamble in the capture file, for LBL_SendFile.
    if (!cli::WriteWholeFile(capture_, bytes)) {
        mistake = Mistake{"$", "cannot write " + capture_.string()};
        return false;
    }
    return true;
}

// Composes one row and its print command. On false no bytes are handed out, but the capture file
// may hold a partial label and must not be sent.
bool Composer::Label(const Row& row, std::int64_t copies, std::string& bytes, Mistake& mistake) {
    const Template& t = *template_;
    bytes.clear();
    // Everything is resolved and checked before the first call.
    Resolved label;
    // Indexed like the template's elements; in form mode the entries of fixed elements stay empty
    // and are not read.
    std::vector<Resolved> values(t.elements().size());
    if (mode_ == Mode::kWhole && !ResolveLabel(t, row, label, mistake)) return false;
    for (std::size_t i = 0; i < t.elements().size(); ++i) {
        const Element& e = t.elements()[i];
        if (mode_ == Mode::kForm && !e.Varies()) continue;
        if (!Resolve(e, row, values[i], mistake) || !Checked(e, values[i], mistake)) return false;
    }
    if (!Begin(mistake)) return false;
    bool ok = true;
    if (mode_ == Mode::kWhole) {
        ok = Setup(label, mistake);
        for (std::size_t i = 0; ok && i < t.elements().size(); ++i) ok = Draw(t.elements()[i], values[i], 0, mistake);
    } else {
        const Text16 form = ToText16(t.formName());
        const auto call = [&](const std::string& path, const char* name, std::int32_t result) {
            return result == 0 || Failed(path, name, result, mistake);
        };
        ok = call("$", "LBL_ClearBuffer", LBL_ClearBuffer()) &&
             call("$.form", "LBL_ExecForm", LBL_ExecForm(form.c_str()));
        bool any = false;
        for (std::size_t i = 0; ok && i < t.elements().size(); ++i) {
            const Element& e = t.elements()[i];
            if (!e.Varies()) continue;
            // The download command goes out once, ahead of the first value, and not at all when
            // the form has no variables.
            if (!any) ok = call("$", "LBL_Download", LBL_Download());
            any = true;
            // Values carry no number of their own: the printer matches them by position, so this
            // loop has to visit the varying elements in the order in which Preamble defined them.
            ok = ok && call(e.content.path, "LBL_DownloadInitVar",
                            LBL_DownloadInitVar(ToText16(values[i].content.text).c_str()));
        }
    }
    if (ok) {
        const std::int32_t r = LBL_PrintLabel(1, static_cast<std::int32_t>(copies));
        ok = r == 0 || Failed("$.label.copies", "LBL_PrintLabel", r, mistake);
    }
    // Runs even when a call failed, since the port has to be closed; the bytes of the partial
    // label are then dropped below.
    if (!Finish(bytes, mistake)) return false;
    if (!ok) bytes.clear();
    return ok;
}

}  // namespace tavlen::batch
