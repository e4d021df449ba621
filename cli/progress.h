// The progress line of the tool's long-running subcommands (send, batch):
// one line on standard error, drawn over itself with a carriage return at
// most ten times a second; the caller shows it only on a terminal.
#pragma once

#include <chrono>
#include <string>

namespace tavlen::cli {

// "12.3 kB", "4.5 MB", ...
std::string SizeText(double bytes);
// "m:ss", or "h:mm:ss" from an hour on.
std::string DurationText(double seconds);
// "[#####.........]" for a part from 0 to 1.
std::string BarText(double part, int width = 30);

class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;
    // Draws `text` over the line drawn before, unless that was less than
    // 100 ms ago; a final draw is always made and ends the line.
    void Draw(const std::string& text, bool final = false);
    // Ends a line that was drawn and not ended (before a message).
    void Break();
    bool drawn() const { return drawn_; }
    double Elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

private:
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_{};
    bool drawn_ = false;
    bool open_ = false;
};

}  // namespace tavlen::cli
