// select N|NAME, rename NAME, set PROP=VALUE, add FILE, replace FILE, remove,
// move N, export FILE: the edits of the selected picture (edit_commands.h).
#include "app/commands/command_arguments.h"
#include "app/commands/command_runs.h"
#include "app/commands/edit_commands.h"

namespace pixmend::runs {

namespace {

// Shared by every edit run: it takes the first argument word, makes the file words absolute and
// hands the step parsed from kind, name and word to the edit session.
void edit(CommandContext& context, EditCommand kind, std::string_view name,
          const CommandArguments& arguments) {
    // A command with no argument words gets an empty word, since text(0) reads words.at(0), which
    // throws on an empty vector.
    std::string word = arguments.words.empty() ? std::string() : arguments.text(0);
    // Only add, replace and export take a file word; a picture's name, setting or index stays as
    // given.
    if (kind == EditCommand::Add || kind == EditCommand::Replace || kind == EditCommand::Export)
        word = absolutePath(word);
    context.edits.run(parseEditStep(kind, name, std::move(word)));
}

} // namespace

void select(CommandContext& context, const CommandArguments& arguments) {
    edit(context, EditCommand::Select, "select", arguments);
}

void rename(CommandContext& context, const CommandArguments& arguments) {
    edit(context, EditCommand::Rename, "rename", arguments);
}

void set(CommandContext& context, const CommandArguments& arguments) {
    edit(context, EditCommand::Set, "set", arguments);
}

void add(CommandContext& context, const CommandArguments& arguments) {
    edit(context, EditCommand::Add, "add", arguments);
}

void replace(CommandContext& context, const CommandArguments& arguments) {
    edit(context, EditCommand::Replace, "replace", arguments);
}

void remove(CommandContext& context, const CommandArguments& arguments) {
    edit(context, EditCommand::Remove, "remove", arguments);
}

void move(CommandContext& context, const CommandArguments& arguments) {
    edit(context, EditCommand::Move, "move", arguments);
}

// Named exportPicture because export is a C++ keyword.
void exportPicture(CommandContext& context, const CommandArguments& arguments) {
    edit(context, EditCommand::Export, "export", arguments);
}

} // namespace pixmend::runs
