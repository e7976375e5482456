// pixmend-cli's commands, in one table: what runs each command described in
// app/commands/command_catalog.h. Parsing comes from it; --help and the manual
// page's command list come from the descriptions.
#pragma once

#include "app/cli/standard_output.h"
#include "app/commands/command_catalog.h"
#include "app/commands/remembered_names.h"

#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

// A command of the chain: its description (app/commands/command_catalog.h)
// and how the command line takes its argument and runs it.
struct Command {
    CommandId id;
    // Checks the argument (empty when the command takes none) and answers
    // what runs the command; a malformed argument throws UsageError.
    Run (*parse)(const CommandDescription& command, std::string argument);

    const CommandDescription& description() const { return describeCommand(id); }
};

// The words a command's argument takes, as its description spells them:
// "FILE" is one, "SIZE IN OUT" three; "[rate=N]" is optional, given when
// the next word starts with its key ("rate=").
struct ArgumentWord {
    std::string key; // empty for a word that must be there
};
std::vector<ArgumentWord> argumentWords(std::string_view argument);
// Joins the words of an argument of several: no word given on a command
// line can hold it.
inline constexpr char kArgumentWordSeparator = '\0';
// The words of such an argument again; absent optional words are left out.
std::vector<std::string> splitArgumentWords(const std::string& argument);

// The table, in the order of the help.
std::span<const Command> commands();
// Null when there is no command of that name.
const Command* findCommand(std::string_view name);

} // namespace pixmend::cli
