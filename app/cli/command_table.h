// pixmend-cli's commands, in one table: each command's name, its argument,
// its lines of --help and what runs it. Parsing, --help and the manual page's
// command list all come from it.
#pragma once

#include "app/cli/standard_output.h"
#include "app/commands/remembered_names.h"

#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pixmend {
class EditSession;
class NameDecoder;
class Workbench;
} // namespace pixmend

namespace pixmend::cli {

// A mistake in how the program was called; nothing of the image list is at
// fault. Reported in one line with a pointer to --help, status 2.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What the commands of one run share.
struct Session {
    Workbench& workbench;
    // The selection of the edit commands.
    EditSession& edits;
    // The names "-" reuses.
    RememberedNames& fileNames;
    // How stored names print.
    const NameDecoder& names;
    StandardOutput& out;
    bool json = false;
    bool convertTo8Bit = false;
    // A check found something: the run ends with status 1.
    bool checkFound = false;
};

// A command with its argument, checked as far as it can be before anything
// runs; running it may still find the argument wrong.
using Run = std::function<void(Session&)>;

// The help lists the commands in two groups.
enum class CommandGroup { Document, Edit };

// What a command needs from the commands before it in a chain, and what it
// leaves for the ones after it. A chain is checked against these before any
// of it runs.
struct ChainRole {
    // Acts on the selected picture.
    bool needsSelection = false;
    // Leaves a picture selected (select, add).
    bool selects = false;
    // The remembered name "-" reuses; none for a command that takes no "-".
    std::optional<FileCommand> reuses;
    // The names it remembers for the commands after it, one bit for each
    // FileCommand (see nameBit).
    unsigned remembers = 0;
};

constexpr unsigned nameBit(FileCommand command) {
    return 1u << static_cast<unsigned>(command);
}

struct Command {
    std::string_view name;
    std::string_view argument; // as the help writes it; empty when it takes none
    CommandGroup group;
    std::string_view help; // its lines in the help, "\n" between them
    // Checks the argument (empty when the command takes none) and answers
    // what runs the command; a malformed argument throws UsageError.
    Run (*parse)(const Command& command, std::string argument);
    ChainRole role = {};
};

// One command of a chain as given, before it runs.
struct ChainLink {
    const Command* command;
    std::string argument;
};

// Fails with UsageError at the first command that the chain cannot give what
// it needs: a selection, or a name for "-".
void checkChain(std::span<const ChainLink> chain);

std::span<const Command> commands();
// Null when there is no command of that name.
const Command* findCommand(std::string_view name);
// The help's two lists of commands, each under its heading.
std::string commandListHelp();

} // namespace pixmend::cli
