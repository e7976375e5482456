// Progress of long commands on standard error, for people at a terminal:
// shown only when standard error is one and the work has taken more than a
// second, and wiped before anything else is printed.
#pragma once

#include "app/commands/workbench.h"

#include <chrono>
#include <string>

namespace pixmend {

class TerminalProgress : public Progress {
  public:
    // Nothing is ever shown when not enabled or standard error is no terminal.
    explicit TerminalProgress(bool enabled);

    void started(const std::string& task, int total, bool cancellable) override;
    void advanced(int done) override;
    void finished() override;
    // Removes the progress line, if one shows, before other output.
    void wipe();

  private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    bool showing_ = false;
    std::string task_;
    int total_ = 0;
    Clock::time_point start_;
    Clock::time_point lastShown_;
};

} // namespace pixmend
