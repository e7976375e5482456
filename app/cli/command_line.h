// pixmend-cli's chain of commands read from its arguments: every command's
// words are taken as its description's argument kinds say
// (app/commands/command_catalog.h) and checked by them, the same for every
// command; nothing here knows one command from another.
#pragma once

#include "app/commands/command_catalog.h"

#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace pixmend::cli {

// A mistake in how the program was called; nothing of the image list is at
// fault. Reported in one line with a pointer to --help, status 2.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One command of the chain with its checked arguments.
struct ChainStep {
    const CommandDescription* command;
    CommandArguments arguments;
};

// The commands in args, from the first one on: each name followed by its
// argument words (an option given when the next word starts with its key).
// An unknown command, a word missing or malformed, or a chain that cannot
// run to its end (chainProblem) throws UsageError.
std::vector<ChainStep> parseChain(std::span<const std::string> args);

} // namespace pixmend::cli
