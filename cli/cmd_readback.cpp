// tavlen status and tavlen tag: the read-back calls for the port's kind.
#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "ports.h"
#include "tool.h"

#if defined(_WIN32)
#  include <io.h>
#  define dup _dup
#  define dup2 _dup2
#  define close _close
#  define fileno _fileno
#else
#  include <unistd.h>
#endif

namespace tavlen::cli {

namespace {

// Options of the serial answer line: for com ports the line itself, for
// file and lpt ports the COM line the answer comes back on.
struct LineOptions {
    std::string port;
    // Used for file and lpt ports only; RunStatus and RunTag pass 0 in its place for a com port.
    int answerCom = 1;
    // Counted in steps of 100 ms: the default 30 waits 3 seconds, and the upper limit of 600 waits
    // a minute.
    int wait = 30;
};

// The options are bound to o by reference and filled in when the command line is parsed, after
// this function has returned, so o has to outlive the parse.
void AddLineOptions(CLI::App& sub, LineOptions& o) {
    AddPortOption(sub, o.port);
    sub.add_option("--answer-com", o.answerCom,
                   "For file and lpt ports: the COM line (1 to 3) that carries the printer's answer")
        ->capture_default_str()
        ->check(CLI::Range(1, 3));
    sub.add_option("--wait", o.wait, "Serial lines: 100 ms steps to wait for the answer")
        ->capture_default_str()
        ->check(CLI::Range(0, 600));
}

// The serial read-back calls take the rate and the handshake of the port,
// or of the answer line (9600 when the port names no rate).
std::uint32_t Baud(const Port& p) { return p.baud != 0 ? p.baud : 9600; }

// The library's USB tag read prints diagnostic lines on standard output;
// they go to standard error here, so that standard output holds the answer
// alone.
class StdoutToStderr {
public:
    StdoutToStderr() {
        // Text already buffered belongs to the real standard output and has to leave before the
        // descriptor changes.
        std::fflush(stdout);
        saved_ = dup(fileno(stdout));
        // If dup failed, saved_ is -1 and nothing is redirected, because there would be no way
        // back; the destructor tests the same value.
        if (saved_ >= 0) dup2(fileno(stderr), fileno(stdout));
    }
    ~StdoutToStderr() {
        // What was printed during the redirection may still be buffered. Flushing it before the
        // descriptor is restored sends it to standard error; later it would mix with the answer.
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, fileno(stdout));
            close(saved_);
        }
    }
    // A copy would restore and close the same saved descriptor a second time.
    StdoutToStderr(const StdoutToStderr&) = delete;
    StdoutToStderr& operator=(const StdoutToStderr&) = delete;

private:
    int saved_ = -1;
};

// Builds the argument list shown in failure messages: {1, 0, 9600} becomes "1, 0, 9600", and an
// empty list gives an empty string.
std::string Args(std::initializer_list<long long> values) {
    std::string s;
    for (long long v : values) {
        if (!s.empty()) s += ", ";
        s += std::to_string(v);
    }
    return s;
}

int RunStatus(const LineOptions& o) {
    std::string why;
    // The result is dereferenced untested: this relies on the syntax check of --port having
    // already refused text that ParsePort cannot read.
    const Port port = *ParsePort(o.port, why);
    switch (port.kind) {
        case Port::Kind::kTcp:
            std::fprintf(stderr,
                         "tavlen: status: the library asks for the status on serial lines and USB only; for a "
                         "network printer use tavlen tag\n");
            return kExitUsage;
        case Port::Kind::kUsb: {
            const std::int32_t usbPort = port.number == 0 ? 255 : port.number;
            const std::int32_t r = LBL_ErrorReportUSB(usbPort);
            // The status byte comes back signed (-128 to 127); codes lie below.
            if (r < -128) return ReportFailure("LBL_ErrorReportUSB(" + std::to_string(usbPort) + ")", r);
            // The cast undoes the sign: -128 prints as 128 and -1 as 255, while 0 to 127 stay as
            // they are.
            std::printf("%d\n", static_cast<int>(static_cast<std::uint8_t>(r)));
            return 0;
        }
        default: {
            const std::int32_t number = port.OpenPortNumber();
            const std::int32_t com = port.kind == Port::Kind::kCom ? 0 : o.answerCom;
            const std::int32_t r = LBL_ErrorReport(number, com, Baud(port), port.handshake ? 1 : 0, o.wait);
            // On this path any negative result is a failure, unlike the USB call above, where
            // values down to -128 are still a status.
            if (r < 0) {
                return ReportFailure(
                    "LBL_ErrorReport(" + Args({number, com, Baud(port), port.handshake ? 1 : 0, o.wait}) + ")", r);
            }
            std::printf("%d\n", static_cast<int>(r));
            return 0;
        }
    }
}

// Derives from LineOptions so that AddLineOptions can fill the shared part.
struct TagOptions : LineOptions {
    int fields[3] = {0, 0, 0};
};

// Each case makes the call that suits the port and records its text in call, so that one ending
// serves all three. Here every non-zero result is a failure.
int RunTag(const TagOptions& o) {
    std::string why;
    const Port port = *ParsePort(o.port, why);
    Text16 tag(1024, 0);
    const int f1 = o.fields[0], f2 = o.fields[1], f3 = o.fields[2];
    std::int32_t r = 0;
    std::string call;
    switch (port.kind) {
        case Port::Kind::kTcp: {
            const Text16 address = ToText16(port.address);
            r = LBL_ReadRFTagDataNet(address.c_str(), port.tcpPort, f1, f2, f3, tag.data());
            call = "LBL_ReadRFTagDataNet(\"" + port.address + "\", " + Args({port.tcpPort, f1, f2, f3}) + ")";
            break;
        }
        case Port::Kind::kUsb: {
            const std::int32_t usbPort = port.number == 0 ? 255 : port.number;
            {
                // The inner block ends the redirection right after the library call, before the
                // tag text is printed to standard output below.
                StdoutToStderr redirect;
                r = LBL_ReadRFTagDataUSB(usbPort, f1, f2, f3, tag.data());
            }
            call = "LBL_ReadRFTagDataUSB(" + Args({usbPort, f1, f2, f3}) + ")";
            break;
        }
        default: {
            const std::int32_t number = port.OpenPortNumber();
            const std::int32_t com = port.kind == Port::Kind::kCom ? 0 : o.answerCom;
            r = LBL_ReadRFTagData(number, com, Baud(port), port.handshake ? 1 : 0, o.wait, f1, f2, f3, tag.data());
            call = "LBL_ReadRFTagData(" + Args({number, com, Baud(port), port.handshake ? 1 : 0, o.wait, f1, f2, f3}) +
                   ")";
            break;
        }
    }
    if (r != 0) return ReportFailure(call, r);
    // Only the pointer is passed on, so the text ends at the first zero unit; a buffer left
    // untouched prints an empty line.
    std::printf("%s\n", ToUtf8(tag.c_str()).c_str());
    return 0;
}

}  // namespace

Run AddStatusCommand(CLI::App& app) {
    auto* sub = app.add_subcommand("status", "Ask the printer for its status and print the number it answers");
    // Shared ownership keeps the options alive: the parser writes into them after this function
    // returns, and the returned callable reads them later.
    auto o = std::make_shared<LineOptions>();
    AddLineOptions(*sub, *o);
    return [o] { return RunStatus(*o); };
}

Run AddTagCommand(CLI::App& app) {
    auto* sub = app.add_subcommand("tag", "Read an RFID tag through the printer and print its text");
    auto o = std::make_shared<TagOptions>();
    // The names have no dashes, so these are positional arguments, taken in the order they are
    // registered here.
    sub->add_option("f1", o->fields[0], "First field of the tag request")->required();
    sub->add_option("f2", o->fields[1], "Second field")->required();
    sub->add_option("f3", o->fields[2], "Third field")->required();
    AddLineOptions(*sub, *o);
    return [o] { return RunTag(*o); };
}

}  // namespace tavlen::cli
