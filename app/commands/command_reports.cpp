// names, info, check, about: what they print goes to the context's output.
#include "app/commands/command_runs.h"
#include "app/commands/info_report.h"
#include "app/commands/list_checks.h"
#include "app/commands/workbench.h"

#include <optional>

namespace pixmend::runs {

namespace {

// The file the JSON documents name; none before a load.
std::optional<std::string> reportedFile(const CommandContext& context) {
    // An empty loadName means no file was loaded, so the JSON then names no file.
    const std::string& file = context.workbench.loadName();
    return file.empty() ? std::nullopt : std::optional(file);
}

} // namespace

// One line per name, each rendered by the workbench's name decoder; it prints nothing when there
// are no names.
void names(CommandContext& context, const CommandArguments&) {
    for (const std::string& name : context.workbench.names())
        context.out.line(context.workbench.nameDecoder().line(name));
}

// context.json picks the form, and only the JSON form names the loaded file.
void info(CommandContext& context, const CommandArguments&) {
    const PictureCollection& pictures = context.workbench.imageList().items();
    const NameDecoder& names = context.workbench.nameDecoder();
    if (context.json)
        context.out.write(infoJson(reportedFile(context), pictures, names));
    else
        context.out.write(infoTable(pictures, names));
}

void check(CommandContext& context, const CommandArguments&) {
    const PictureCollection& pictures = context.workbench.imageList().items();
    const NameDecoder& names = context.workbench.nameDecoder();
    // The findings are gathered once and fed to whichever form is printed.
    const std::vector<PictureFindings> found = checkList(pictures);
    if (context.json)
        context.out.write(checkJson(reportedFile(context), found, pictures, names));
    else
        context.out.write(checkReport(found, pictures, names));
    // checkFound is only ever set here, never cleared, so across several commands it stays true
    // once any check found something.
    if (!found.empty())
        context.checkFound = true;
}

void about(CommandContext& context, const CommandArguments&) {
    // It reads nothing of the document; aboutText is static.
    context.out.line(Workbench::aboutText());
}

} // namespace pixmend::runs
