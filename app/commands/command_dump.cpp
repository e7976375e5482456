// dump FILE, undump FILE: the pictures to numbered files and back. Both do
// nothing, and take no name, while there are no pictures.
#include "app/commands/command_arguments.h"
#include "app/commands/command_runs.h"
#include "app/commands/edit_commands.h"
#include "app/commands/remembered_names.h"
#include "app/commands/workbench.h"

namespace pixmend::runs {

namespace {

bool offered(CommandId id, const CommandContext& context) {
    return preconditionsHold(describeCommand(id), {context.workbench.imageList().items().count(),
                                                   context.edits.selected().has_value()});
}

} // namespace

void dump(CommandContext& context, const CommandArguments& arguments) {
    if (offered(CommandId::Dump, context))
        context.workbench.dump(
            fileArgument(context.fileNames, FileCommand::Dump, "dump", arguments.text(0)));
}

void undump(CommandContext& context, const CommandArguments& arguments) {
    if (offered(CommandId::Undump, context))
        context.workbench.undump(
            fileArgument(context.fileNames, FileCommand::Undump, "undump", arguments.text(0)));
}

} // namespace pixmend::runs
