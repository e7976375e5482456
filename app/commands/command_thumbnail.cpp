// thumbnail SIZE IN OUT: a file manager's picture of a DXG file
// (thumbnail.h).
#include "app/commands/command_arguments.h"
#include "app/commands/command_runs.h"
#include "app/commands/remembered_names.h"
#include "app/commands/thumbnail.h"

namespace pixmend::runs {

void thumbnail(CommandContext& context, const CommandArguments& arguments) {
    const std::string input = absolutePath(arguments.text(1));
    writeThumbnail(context.workbench, numberOf(arguments.text(0)), input,
                   absolutePath(arguments.text(2)));
    context.fileNames.loaded(input);
}

} // namespace pixmend::runs
