// Every command of Pixmend, one object each: its name, its arguments with
// their kinds, its help, what it needs before it can run, what it changes,
// which faces offer it, and its run over a command context. pixmend-cli's
// parser, --help and manual page list, the page's worker and the window's
// buttons and menus come from here, so that every face runs a command under
// the same conditions and through the same code. Each face binds them
// generically: it gathers the argument words its own way (from the command
// line, a dialog chosen by the argument's kind, the page's request) and
// hands them to checkArguments (command_arguments.h) and runCommand.
#pragma once

#include "app/commands/command_context.h"
#include "app/commands/remembered_names.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// What an argument word is, which decides how a face asks for it and how it
// is checked before the command runs.
enum class ArgumentKind {
    FileToRead,  // a file the command reads (a file dialog to open)
    FileToWrite, // a file it writes (a file dialog to save)
    DumpFile,    // the name of a set of numbered files, or a folder to put them in
    Folder,      // a folder
    IndexOrName, // a picture's index (digits) or its name
    Index,       // a picture's index
    NameText,    // a picture's new name
    Setting,     // PROP=VALUE: one setting of a picture
    Number,      // a whole number from least to most
    Option,      // an optional key=value word, given when a word starts with its key
    Action,      // one of the command's actions, which decides the next word's kind
    ActionValue, // the word of the action before it
    PaletteFile, // a palette file to write, its format from its name
    PaletteEntry // INDEX=#RRGGBB
};

struct ArgumentDescription {
    // As the help writes it ("FILE", "N|NAME"; an option as "rate=N",
    // which the help shows in brackets).
    std::string_view word;
    ArgumentKind kind;
    // An option's key ("rate="), its value when not given, what values it
    // takes as the refusal of another value says it ("the rate is 1 to 60
    // frames a second"), and whether a word is one of them.
    std::string_view key = {};
    std::string_view defaultValue = {};
    std::string_view rule = {};
    bool (*accepts)(std::string_view word) = nullptr;
    // A number's bounds.
    int least = 0;
    int most = 0;
    // The action an option belongs to (palette import's at=); empty for an
    // option of every action.
    std::string_view onlyForAction = {};
};

// An action of a command that takes one (palette export FILE) and the kind
// of its word.
struct ActionDescription {
    std::string_view name;
    ArgumentKind kind;
};

// The faces that offer a command, one bit each.
enum Face : unsigned {
    CommandLineFace = 1u << 0,
    WindowFace = 1u << 1,
    PageFace = 1u << 2,
    EveryFace = CommandLineFace | WindowFace | PageFace,
};

// Runs a command whose arguments checkArguments passed.
using CommandRun = void (*)(CommandContext& context, const CommandArguments& arguments);

struct CommandDescription {
    CommandId id;
    std::string_view name;
    // In the order they are given; none for a command that takes none.
    std::span<const ArgumentDescription> arguments;
    CommandGroup group;
    std::string_view help; // its lines in the help, "\n" between them

    // Preconditions.
    // Does nothing while the list has no pictures (the window offers it
    // only when it has some).
    bool needsPictures = false;
    // Acts on the selected picture.
    bool needsSelection = false;
    // The remembered name "-" reuses; none for a command that takes no "-".
    std::optional<FileCommand> reuses = std::nullopt;

    // Effects.
    ListChange changes = ListChange::None;
    // Leaves a picture selected (select, add).
    bool selects = false;
    // The names it remembers for the commands after it, one bit for each
    // FileCommand (see nameBit).
    unsigned remembers = 0;
    // Cancel reaches it: stopping it midway leaves a sound state.
    bool cancellable = false;
    // The faces that offer it (Face bits).
    unsigned faces = EveryFace;
    // Its actions, for a command whose first word is an Action.
    std::span<const ActionDescription> actions = {};
    CommandRun run = nullptr;
};

// The argument words as the help writes them after the name ("[rate=N]
// [range=A-B] [mode=loop|bounce] FILE"); empty for a command that takes none.
std::string argumentText(const CommandDescription& command);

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
    // Its first argument word (empty when it has none): "-" reuses a name.
    std::string argument;
};

// What stops the chain at the first command it cannot give what it needs (a
// selection, or a name for "-"), in one line; none when it can run to its
// end. Decided before any of it runs.
std::optional<std::string> chainProblem(std::span<const ChainedCommand> chain);

// Runs the command over the context. Every command but those that read
// another list (which judge its pictures by a budget over that file) runs
// inside one pixel budget over the document's file, whichever face runs it.
void runCommand(CommandContext& context, const CommandDescription& command,
                const CommandArguments& arguments);

// The help's two lists of commands, each under its heading.
std::string commandListHelp();

// The table of every command and the faces that offer it, under its
// heading, as --help and the README show it.
std::string commandFacesTable();

} // namespace pixmend
