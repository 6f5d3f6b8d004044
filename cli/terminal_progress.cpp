/*
 * Draws a stage's progress over itself on one terminal line and tells the working routine when to
 * stop. Start sets the stage's text, total and clock; each Show then checks for an interrupt,
 * decides whether a redraw is due and rewrites the line. The last percentage drawn doubles as the
 * record of whether a line is on screen.
 */
#include "cli/terminal_progress.h"
#include "platform/translate.h"

#include <cstdio>
#include <iterator>

namespace qrv::cli {
namespace {

using Clock = std::chrono::steady_clock;

// A byte count as people read it: "512 B", "3.5 KiB", "12.0 MiB", "1.2 GiB".
std::string Bytes(std::int64_t bytes) {
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // Stops at the last unit, so larger values stay in TiB: 3584 is divided once and gives "3.5
    // KiB".
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
    return text;
}

// "0:07", "12:30", "1:02:03".
std::string Duration(std::int64_t seconds) {
    char text[32];
    // 3723 seconds give 1, 3723 / 60 % 60 = 2 and 3, so "1:02:03".
    if (seconds >= 3600) {
        std::snprintf(
            text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    }
    return text;
}

}  // namespace

TerminalProgress::TerminalProgress(std::FILE* stream)
    : stream_(stream), terminal_(platform::IsTerminal(stream)) {}

TerminalProgress::~TerminalProgress() {
    ClearLine();  // before the catcher puts back Ctrl-C's former handling
}

void TerminalProgress::Start(const std::string& what, std::int64_t total) {
    interrupts_.Catch();
    // Also resets shownPercent_, so the new stage's first line is not held back by the old one's
    // percentage.
    ClearLine();
    what_ = what;
    total_ = total;
    started_ = Clock::now();
}

bool TerminalProgress::Show(std::int64_t done) {
    // Tested before the terminal check, so Ctrl-C also stops a command whose stream is redirected.
    if (platform::Interrupted()) {
        ClearLine();
        return false;
    }
    if (!terminal_) {
        return true;
    }
    // A stage with a total of 0 ends here too.
    if (done >= total_) {
        ClearLine();  // the stage is done: the log goes on on a clean line
        return true;
    }
    // Drawn again when the percentage changes, and twice a second for the time left.
    const int percent = total_ > 0 ? static_cast<int>(done * 100 / total_) : 0;
    const Clock::time_point now = Clock::now();
    if (percent == shownPercent_ && now - shownAt_ < std::chrono::milliseconds(500)) {
        return true;
    }
    std::string line = "\r" + what_;
    char head[16];
    std::snprintf(head, sizeof head, " %3d%%", percent);
    line += head;
    line += "  " + Bytes(done) + " / " + Bytes(total_);
    const double elapsed = std::chrono::duration<double>(now - started_).count();
    if (elapsed >= 1 && done > 0) {
        // The pace so far, extended: 25 of 100 bytes in 10 s leave 10 * 75 / 25 = 30 s.
        const double left =
            elapsed * static_cast<double>(total_ - done) / static_cast<double>(done);
        line += "  " + Fill(Tr("剩余 {1}"), Duration(static_cast<std::int64_t>(left + 0.5)));
    }
    // Erases what a longer previous line would leave at the end.
    line += "\033[K";
    std::fputs(line.c_str(), stream_);
    std::fflush(stream_);
    shownPercent_ = percent;
    shownAt_ = now;
    return true;
}

void TerminalProgress::ClearLine() {
    // -1 means no line is drawn, so a redirected stream never receives the escape codes.
    if (shownPercent_ >= 0) {
        std::fputs("\r\033[K", stream_);
        std::fflush(stream_);
        shownPercent_ = -1;
    }
}

}  // namespace qrv::cli
