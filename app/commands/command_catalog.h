// Every command of Pixmend, described once: its name, its argument and help,
// what it needs before it can run and what it changes. pixmend-cli's command
// table, its --help and manual page list, and the window's buttons and menus
// come from here, so that every face runs a command under the same
// conditions. Nothing here runs a command: each face binds its own way of
// asking for the argument to these descriptions.
#pragma once

#include "app/commands/remembered_names.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pixmend {

enum class CommandId {
    Load,
    Save,
    Dump,
    Undump,
    Compress,
    Names,
    Info,
    Check,
    About,
    Unpack,
    Pack,
    Select,
    Rename,
    Set,
    Add,
    Replace,
    Remove,
    Move,
    Export,
    Palette,
    Animation,
    Thumbnail,
};

// The help lists the commands in two groups.
enum class CommandGroup { Document, Edit };

// What running the command does to the list held.
enum class ListChange {
    None,      // reads it or writes files from it
    Pictures,  // changes pictures or their settings: one step of the history
    WholeList, // puts another list in its place (unsaved changes are set aside)
};

struct CommandDescription {
    CommandId id;
    std::string_view name;
    std::string_view argument; // as the help writes it; empty when it takes none
    CommandGroup group;
    std::string_view help; // its lines in the help, "\n" between them

    // Preconditions.
    // Does nothing while the list has no pictures (the window offers it
    // only when it has some).
    bool needsPictures = false;
    // Acts on the selected picture.
    bool needsSelection = false;
    // The remembered name "-" reuses; none for a command that takes no "-".
    std::optional<FileCommand> reuses;

    // Effects.
    ListChange changes = ListChange::None;
    // Leaves a picture selected (select, add).
    bool selects = false;
    // The names it remembers for the commands after it, one bit for each
    // FileCommand (see nameBit).
    unsigned remembers = 0;
};

constexpr unsigned nameBit(FileCommand command) {
    return 1u << static_cast<unsigned>(command);
}

std::span<const CommandDescription> commandDescriptions();
const CommandDescription& describeCommand(CommandId id);
// Null when there is no command of that name.
const CommandDescription* findCommandDescription(std::string_view name);

// What a face knows of the document when it offers a command.
struct DocumentState {
    int pictures = 0;
    bool selection = false;
};

// Whether the command's preconditions hold (a name for "-" is the face's
// to give).
bool preconditionsHold(const CommandDescription& command, const DocumentState& state);

// One command of a chain as given, before it runs.
struct ChainedCommand {
    const CommandDescription* command;
    std::string argument;
};

// What stops the chain at the first command it cannot give what it needs (a
// selection, or a name for "-"), in one line; none when it can run to its
// end. Decided before any of it runs.
std::optional<std::string> chainProblem(std::span<const ChainedCommand> chain);

// The help's two lists of commands, each under its heading.
std::string commandListHelp();

} // namespace pixmend
