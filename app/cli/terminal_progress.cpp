/*
 * Shows how many pictures a long task has done as one line on standard error, redrawn in place
 * with a carriage return and an erase-line escape. started records the task, total and start time;
 * advanced redraws the line; finished and wipe clear it.
 */
#include "app/cli/terminal_progress.h"

#include "base/platform.h"

#include <cstdio>

namespace pixmend {
namespace {

constexpr auto kQuietTime = std::chrono::seconds(1);
constexpr auto kRedrawTime = std::chrono::milliseconds(100);

} // namespace

TerminalProgress::TerminalProgress(bool enabled) : enabled_(enabled && platform::isTerminal(2)) {}

void TerminalProgress::started(const std::string& task, int total, bool) {
    task_ = task;
    total_ = total;
    start_ = Clock::now();
}

void TerminalProgress::advanced(int done) {
    if (!enabled_)
        return;
    const auto now = Clock::now();
    // Nothing is drawn in the first second. After that, a redraw closer than 100 ms to the last
    // one is skipped, so advances every 10 ms redraw about one time in ten.
    if (now - start_ < kQuietTime || (showing_ && now - lastShown_ < kRedrawTime))
        return;
    lastShown_ = now;
    if (total_ > 0)
        std::fprintf(stderr, "\r\033[K%s... %d of %d pictures", task_.c_str(), done, total_);
    else
        std::fprintf(stderr, "\r\033[K%s... %d pictures", task_.c_str(), done);
    std::fflush(stderr);
    showing_ = true;
}

void TerminalProgress::finished() {
    wipe();
}

void TerminalProgress::wipe() {
    if (!showing_)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    showing_ = false;
}

} // namespace pixmend
