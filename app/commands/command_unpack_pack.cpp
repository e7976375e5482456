// unpack DIR, pack DIR.
#include "app/commands/command_arguments.h"
#include "app/commands/command_runs.h"
#include "app/commands/workbench.h"

namespace pixmend::runs {

void unpack(CommandContext& context, const CommandArguments& arguments) {
    // The folder word is made absolute before the workbench unpacks into it.
    context.workbench.unpack(absolutePath(arguments.text(0)));
}

void pack(CommandContext& context, const CommandArguments& arguments) {
    // The folder word is made absolute the same way for pack.
    context.workbench.pack(absolutePath(arguments.text(0)));
}

} // namespace pixmend::runs
