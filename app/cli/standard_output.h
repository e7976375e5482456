// pixmend-cli's standard output: everything printed goes through here, so a
// failed write (a full disk, /dev/full) is noticed and reported instead of
// lost.
#pragma once

#include "app/commands/command_context.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string_view>

namespace pixmend::cli {

// Standard output could not take what was written.
class OutputError : public std::exception {
  public:
    explicit OutputError(int systemError) : systemError_(systemError) {}
    const char* what() const noexcept override { return "write error"; }
    int systemError() const { return systemError_; }

  private:
    int systemError_;
};

class StandardOutput : public CommandOutput {
  public:
    void write(std::string_view text) override {
        if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
            fail();
    }
    void flush() {
        if (std::fflush(stdout) != 0)
            fail();
    }

  private:
    [[noreturn]] void fail() {
        const int reason = errno != 0 ? errno : EIO;
        // What is still buffered would fail again at exit.
        std::clearerr(stdout);
        throw OutputError(reason);
    }
};

} // namespace pixmend::cli
