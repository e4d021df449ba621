/*
 * Turns byte counts, seconds and fractions into short texts, and draws a status line on standard
 * error that replaces itself. Draw leaves the cursor on the line until a final draw; Break ends
 * such an open line so that the next message starts on a fresh one.
 */
#include "progress.h"

#include <cstdio>

namespace tavlen::cli {

std::string SizeText(double bytes) {
    char text[32];
    if (bytes >= 1e9) {
        std::snprintf(text, sizeof text, "%.2f GB", bytes / 1e9);
    } else if (bytes >= 1e6) {
        std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    } else if (bytes >= 1e3) {
        std::snprintf(text, sizeof text, "%.1f kB", bytes / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%.0f B", bytes);
    }
    return text;
}

std::string DurationText(double seconds) {
    if (seconds < 0) seconds = 0;
    // Rounds to whole seconds before splitting, so 59.6 becomes 60 and prints as 1:00, not 0:60.
    const auto s = static_cast<unsigned long long>(seconds + 0.5);
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu", s / 60, s % 60);
    }
    return text;
}

std::string BarText(double part, int width) {
    part = part < 0 ? 0 : part > 1 ? 1 : part;
    // Rounds down, so 0.99 of a width of 30 gives 29 marks and one dot.
    const int filled = static_cast<int>(part * width);
    // Appends: GCC 12 takes concatenated temporaries for overlapping copies at -O3.
    std::string bar = "[";
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(width - filled), '.');
    bar += ']';
    return bar;
}

void ProgressLine::Draw(const std::string& text, bool final) {
    const auto now = Clock::now();
    // A skipped draw leaves last_ alone, so the 100 ms count from the last line really drawn.
    if (!final && drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    drawn_ = true;
    open_ = !final;
    std::fprintf(stderr, "\r%s ", text.c_str());
    if (final) std::fprintf(stderr, "\n");
    std::fflush(stderr);
}

void ProgressLine::Break() {
    if (!open_) return;
    open_ = false;
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
}

}  // namespace tavlen::cli
