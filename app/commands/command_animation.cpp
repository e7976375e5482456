// animation [rate=N] [range=A-B] [mode=loop|bounce] FILE: the selected
// picture's cells as an animated GIF (cell_animation.h).
#include "app/commands/cell_animation.h"
#include "app/commands/command_arguments.h"
#include "app/commands/command_runs.h"

namespace pixmend::runs {

void animation(CommandContext& context, const CommandArguments& arguments) {
    AnimationSettings settings;
    const std::size_t file = arguments.words.size() - 1;
    for (std::size_t i = 0; i < file; ++i)
        if (arguments.given(i))
            applyAnimationOption(settings, arguments.text(i));
    exportAnimation(context.workbench, selectedPicture(context, "animation"),
                    absolutePath(arguments.text(file)), settings);
}

} // namespace pixmend::runs
