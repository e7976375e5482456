// load FILE, save FILE.
#include "app/commands/command_arguments.h"
#include "app/commands/command_runs.h"
#include "app/commands/remembered_names.h"
#include "app/commands/workbench.h"

namespace pixmend::runs {

void load(CommandContext& context, const CommandArguments& arguments) {
    const std::string file =
        fileArgument(context.fileNames, FileCommand::Load, "load", arguments.text(0));
    // Mapped: a command ends soon after.
    context.workbench.load(file, FileReading::Map);
    context.fileNames.loaded(file);
    // Save's dialog starts at the loaded file, so "save -" saves back.
    context.fileNames.given(FileCommand::Save, file);
}

void save(CommandContext& context, const CommandArguments& arguments) {
    const std::string file =
        fileArgument(context.fileNames, FileCommand::Save, "save", arguments.text(0));
    context.workbench.save(file);
    context.fileNames.loaded(file);
}

} // namespace pixmend::runs
