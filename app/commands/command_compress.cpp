// compress.
#include "app/commands/command_runs.h"
#include "app/commands/workbench.h"

namespace pixmend::runs {

// Ignores its arguments and hands the workbench the context's convertTo8Bit choice.
void compress(CommandContext& context, const CommandArguments&) {
    context.workbench.compress({context.convertTo8Bit});
}

} // namespace pixmend::runs
