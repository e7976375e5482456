// palette ACTION ARG [at=N]: export, import, remap or set one entry of the selected
// picture's colour table (picture_palette.h).
#include "app/commands/command_arguments.h"
#include "app/commands/command_runs.h"
#include "app/commands/picture_palette.h"
#include "dib/palette_file.h"

namespace pixmend::runs {

void palette(CommandContext& context, const CommandArguments& arguments) {
    const std::string& action = arguments.text(0);
    const std::string& value = arguments.text(1);
    Workbench& bench = context.workbench;
    const int index = selectedPicture(context, "palette " + action);
    if (action == "set") {
        const PaletteEntryValue set = *paletteEntryOf(value);
        setPaletteEntry(bench, index, set.entry, set.color);
    } else if (action == "export") {
        // The format's prefix (riff:) stays before the absolute name.
        const PaletteTarget target = *paletteTargetOf(value);
        const std::string prefix = value.substr(0, value.size() - target.fileName.size());
        exportPalette(bench, index, prefix + absolutePath(target.fileName));
    } else if (action == "remap") {
        remapPalette(bench, index, absolutePath(value));
    } else {
        const std::optional<int> at =
            arguments.given(2) ? parsePaletteEntryOption(arguments.text(2)) : std::nullopt;
        importPalette(bench, index, absolutePath(value), at);
    }
}

} // namespace pixmend::runs
