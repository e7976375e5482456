/*
 * Maps each CommandId to a parse function that checks its argument once, while the command line is
 * read, and returns a Run closure. The closure captures the checked values and acts later on the
 * shared Session: the workbench, the edit selection and the remembered file names. Work that
 * depends on earlier commands of the chain is put off until the closure runs, such as resolving
 * "-" and making paths absolute. Arguments of several words arrive joined by
 * kArgumentWordSeparator and are split back by splitArgumentWords.
 */
#include "app/cli/command_table.h"

#include "app/commands/cell_animation.h"
#include "app/commands/edit_commands.h"
#include "app/commands/file_rules.h"
#include "app/commands/info_report.h"
#include "app/commands/list_checks.h"
#include "app/commands/picture_palette.h"
#include "app/commands/remembered_names.h"
#include "app/commands/thumbnail.h"
#include "app/commands/workbench.h"
#include "base/errors.h"
#include "base/name_text.h"
#include "base/platform.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <system_error>

namespace pixmend::cli {

namespace {

bool isFolder(const std::string& path) {
    return platform::isFolder(path);
}

// The file a command's argument names, made absolute: "-" reuses the name
// the command offers (a usage error when it has none), and a folder given to
// dump takes the offered name inside it. The names remember the file.
std::string fileOf(FileCommand command, std::string_view commandName, const std::string& argument,
                   RememberedNames& names) {
    // Read before "-" is handled: "-" returns this name unchanged and records nothing new.
    const std::string& offered = names.offered(command);
    if (argument == "-") {
        if (offered.empty())
            throw UsageError(std::string(commandName) + ": no file name to use");
        return offered;
    }
    std::string chosen = platform::absolutePath(argument);
    // For dump only, a trailing slash or an existing folder means "put the offered file name in
    // here"; with no offered name, the folder path itself is passed on.
    if (command == FileCommand::Dump && !offered.empty() &&
        (chosen.ends_with('/') || isFolder(chosen))) {
        if (!chosen.ends_with('/'))
            chosen += '/';
        chosen += extractFileName(offered);
    }
    // Recorded so that a later "-" given to the same command reuses this name.
    names.given(command, chosen);
    return chosen;
}

// Refuses an empty FILE while parsing, before any command of the chain has run.
void requireFile(const CommandDescription& command, const std::string& argument) {
    if (argument.empty())
        throw UsageError(std::string(command.name) + ": the FILE is empty");
}

// Whether the command's preconditions hold on the list held now.
bool offered(const CommandDescription& command, Session& session) {
    // Feeds the catalog's preconditions the current picture count and whether a picture is
    // selected.
    return preconditionsHold(command, {session.workbench.imageList().items().count(),
                                       session.edits.selected().has_value()});
}

Run parseLoad(const CommandDescription& command, std::string argument) {
    requireFile(command, argument);
    // The name is resolved only when the command runs, because "-" depends on names remembered by
    // the commands before it in the chain.
    return [name = command.name, argument](Session& session) {
        const std::string file = fileOf(FileCommand::Load, name, argument, session.fileNames);
        // Mapped: a command ends soon after.
        session.workbench.load(file, FileReading::Map);
        session.fileNames.loaded(file);
        // Save's dialog starts at the loaded file, so "save -" saves back.
        session.fileNames.given(FileCommand::Save, file);
    };
}

Run parseSave(const CommandDescription& command, std::string argument) {
    requireFile(command, argument);
    return [name = command.name, argument](Session& session) {
        const std::string file = fileOf(FileCommand::Save, name, argument, session.fileNames);
        session.workbench.save(file);
        session.fileNames.loaded(file);
    };
}

// Dump and unDump take no name while there are no pictures.
Run parseDump(const CommandDescription& command, std::string argument) {
    requireFile(command, argument);
    // A name of a kind dump does not write is refused before anything runs;
    // a folder takes the DXG file's name.
    if (argument != "-" && !argument.ends_with('/') && !isFolder(argument) &&
        !isDumpFileName(argument))
        throw UsageError(dumpExtensionRefusal(argument));
    // The description is captured by reference, so it has to outlive the returned Run.
    return [&command, argument](Session& session) {
        const std::string_view name = command.name;
        // When the preconditions fail, nothing happens and fileOf is never called, so "-" without
        // an offered name raises no error and no name is remembered.
        if (offered(command, session))
            session.workbench.dump(fileOf(FileCommand::Dump, name, argument, session.fileNames));
    };
}

Run parseUndump(const CommandDescription& command, std::string argument) {
    requireFile(command, argument);
    return [&command, argument](Session& session) {
        const std::string_view name = command.name;
        if (offered(command, session))
            session.workbench.undump(
                fileOf(FileCommand::Undump, name, argument, session.fileNames));
    };
}

Run parseUnpack(const CommandDescription& command, std::string argument) {
    requireFile(command, argument);
    return [argument](Session& session) {
        // Unlike load and save, no "-" and no remembered name: the path is only made absolute at
        // run time.
        session.workbench.unpack(platform::absolutePath(argument));
    };
}

Run parsePack(const CommandDescription& command, std::string argument) {
    requireFile(command, argument);
    return
        [argument](Session& session) { session.workbench.pack(platform::absolutePath(argument)); };
}

Run parseCompress(const CommandDescription&, std::string) {
    return [](Session& session) { session.workbench.compress({session.convertTo8Bit}); };
}

Run parseNames(const CommandDescription&, std::string) {
    return [](Session& session) {
        for (const std::string& name : session.workbench.names())
            session.out.line(session.names.line(name));
    };
}

Run parseInfo(const CommandDescription&, std::string) {
    return [](Session& session) {
        const PictureCollection& pictures = session.workbench.imageList().items();
        if (session.json) {
            // An empty load name, with nothing loaded, becomes a null file in the JSON.
            const std::string& file = session.workbench.loadName();
            session.out.write(infoJson(file.empty() ? std::nullopt : std::optional(file), pictures,
                                       session.names));
        } else {
            session.out.write(infoTable(pictures, session.names));
        }
    };
}

Run parseCheck(const CommandDescription&, std::string) {
    return [](Session& session) {
        const PictureCollection& pictures = session.workbench.imageList().items();
        const std::vector<PictureFindings> found = checkList(pictures);
        if (session.json) {
            const std::string& file = session.workbench.loadName();
            session.out.write(checkJson(file.empty() ? std::nullopt : std::optional(file), found,
                                        pictures, session.names));
        } else {
            session.out.write(checkReport(found, pictures, session.names));
        }
        // Only ever set, never cleared, so a later check that finds nothing keeps the earlier
        // result.
        if (!found.empty())
            session.checkFound = true;
    };
}

Run parseAbout(const CommandDescription&, std::string) {
    return [](Session& session) { session.out.line(Workbench::aboutText()); };
}

template <EditCommand kind> Run parseEdit(const CommandDescription& command, std::string argument) {
    EditStep step;
    try {
        // The step is parsed here, so a malformed edit argument is a usage error before anything
        // runs.
        step = parseEditStep(kind, command.name, std::move(argument));
    } catch (const MalformedArgument& error) {
        throw UsageError(error.what());
    }
    return [step](Session& session) {
        // A copy, so the captured step keeps the argument as given; only Add, Replace and Export
        // have theirs made absolute at run time, and the others pass it on unchanged.
        EditStep absolute = step;
        if (kind == EditCommand::Add || kind == EditCommand::Replace || kind == EditCommand::Export)
            absolute.argument = platform::absolutePath(step.argument);
        session.edits.run(absolute);
    };
}

// The selected picture, for the commands that act on it beside the edits.
int selectedPicture(Session& session, std::string_view command) {
    const std::optional<int> index = session.edits.selected();
    // Thrown when the command runs, not while parsing, since earlier commands of the chain may
    // select a picture.
    if (!index)
        throw EListError(std::string(command) +
                         ": no picture is selected (use select or add first)");
    return *index;
}

Run parsePalette(const CommandDescription& command, std::string argument) {
    const std::vector<std::string> words = splitArgumentWords(argument);
    const std::string name(command.name);
    // The argument must split into exactly an action and one value.
    if (words.size() != 2)
        throw UsageError(name + " needs an action and its argument");
    const std::string& action = words[0];
    const std::string& value = words[1];
    if (action == "set") {
        // INDEX=#RRGGBB
        const std::size_t equals = value.find('=');
        int entry = -1;
        const char* end = value.data() + (equals == std::string::npos ? value.size() : equals);
        const auto [stop, error] = std::from_chars(value.data(), end, entry);
        const std::optional<Rgb> color =
            equals == std::string::npos ? std::nullopt : parseHexColor(value.substr(equals + 1));
        if (equals == std::string::npos || error != std::errc() || stop != end || entry < 0 ||
            entry > 255 || !color)
            throw UsageError(name + " set: expected INDEX=#RRGGBB: " + value);
        return [entry, rgb = *color](Session& session) {
            setPaletteEntry(session.workbench, selectedPicture(session, "palette set"), entry, rgb);
        };
    }
    // Every action but set names a file, so an empty value is refused here.
    if (value.empty())
        throw UsageError(name + " " + action + ": the FILE is empty");
    if (action == "export") {
        if (!paletteTargetOf(value))
            throw UsageError(name + " export: " + value + " is not a palette file name (use " +
                             kPaletteNameRule + ")");
        return [value](Session& session) {
            // Checked at parse time, so dereferencing it again here cannot find it empty.
            const PaletteTarget target = *paletteTargetOf(value);
            // The text of value before target.fileName is kept as given, and only the file name is
            // made absolute.
            const std::string prefix = value.substr(0, value.size() - target.fileName.size());
            exportPalette(session.workbench, selectedPicture(session, "palette export"),
                          prefix + platform::absolutePath(target.fileName));
        };
    }
    if (action == "import" || action == "remap") {
        // Import and remap share one closure; the captured flag chooses between them.
        return [value, remap = action == "remap"](Session& session) {
            const std::string file = platform::absolutePath(value);
            if (remap)
                remapPalette(session.workbench, selectedPicture(session, "palette remap"), file);
            else
                importPalette(session.workbench, selectedPicture(session, "palette import"), file);
        };
    }
    throw UsageError(name + ": unknown action " + action + " (export, import, remap or set)");
}

Run parseAnimation(const CommandDescription& command, std::string argument) {
    std::vector<std::string> words = splitArgumentWords(argument);
    // splitArgumentWords always yields at least one word, so back() names the file even for an
    // empty argument; every word before it is an option.
    const std::string file = words.back();
    words.pop_back();
    AnimationSettings settings;
    // Options apply in the order given; the first one applyAnimationOption refuses ends parsing.
    for (const std::string& word : words)
        if (!applyAnimationOption(settings, word))
            throw UsageError(std::string(command.name) + ": " + word +
                             " is not rate=1..60, range=A-B or mode=loop|bounce");
    if (file.empty())
        throw UsageError(std::string(command.name) + ": the FILE is empty");
    return [file, settings](Session& session) {
        exportAnimation(session.workbench, selectedPicture(session, "animation"),
                        platform::absolutePath(file), settings);
    };
}

Run parseThumbnail(const CommandDescription& command, std::string argument) {
    const std::vector<std::string> words = splitArgumentWords(argument);
    int size = 0;
    const std::string& sizeText = words[0];
    // The size text must be read whole and lie in 1..kMaxThumbnailSize, so "64px" and "0" are
    // refused.
    const auto [stop, error] =
        std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
    if (error != std::errc() || stop != sizeText.data() + sizeText.size() || size < 1 ||
        size > kMaxThumbnailSize)
        throw UsageError(std::string(command.name) + ": SIZE must be 1 to " +
                         std::to_string(kMaxThumbnailSize) + ": " + sizeText);
    if (words[1].empty() || words[2].empty())
        throw UsageError(std::string(command.name) + ": the file name is empty");
    return [size, input = words[1], output = words[2]](Session& session) {
        const std::string file = platform::absolutePath(input);
        writeThumbnail(session.workbench, size, file, platform::absolutePath(output));
        // The input is recorded as loaded; the written thumbnail is not remembered.
        session.fileNames.loaded(file);
    };
}

// One entry per command, matched to its description through describeCommand; findCommand takes the
// first entry whose name matches.
const Command kCommands[] = {
    {CommandId::Load, parseLoad},
    {CommandId::Save, parseSave},
    {CommandId::Dump, parseDump},
    {CommandId::Undump, parseUndump},
    {CommandId::Compress, parseCompress},
    {CommandId::Names, parseNames},
    {CommandId::Info, parseInfo},
    {CommandId::Check, parseCheck},
    {CommandId::About, parseAbout},
    {CommandId::Unpack, parseUnpack},
    {CommandId::Pack, parsePack},
    {CommandId::Select, parseEdit<EditCommand::Select>},
    {CommandId::Rename, parseEdit<EditCommand::Rename>},
    {CommandId::Set, parseEdit<EditCommand::Set>},
    {CommandId::Add, parseEdit<EditCommand::Add>},
    {CommandId::Replace, parseEdit<EditCommand::Replace>},
    {CommandId::Remove, parseEdit<EditCommand::Remove>},
    {CommandId::Move, parseEdit<EditCommand::Move>},
    {CommandId::Export, parseEdit<EditCommand::Export>},
    {CommandId::Palette, parsePalette},
    {CommandId::Animation, parseAnimation},
    {CommandId::Thumbnail, parseThumbnail},
};

} // namespace

std::vector<ArgumentWord> argumentWords(std::string_view argument) {
    std::vector<ArgumentWord> words;
    while (!argument.empty()) {
        // find gives npos for the last word, so min clips the end to the argument's size.
        const std::size_t end = std::min(argument.find(' '), argument.size());
        const std::string_view word = argument.substr(0, end);
        ArgumentWord parsed;
        // An optional word's key runs from after '[' through '=': for "[rate=N]", find('=') is 5
        // and substr(1, 5) gives "rate=". Words without '[' or '=' keep an empty key and are
        // required.
        if (word.starts_with('[') && word.find('=') != std::string_view::npos)
            parsed.key = std::string(word.substr(1, word.find('=')));
        words.push_back(std::move(parsed));
        // Skips the space, but never past the end; doubled spaces yield an empty required word,
        // while a trailing space yields none.
        argument.remove_prefix(std::min(end + 1, argument.size()));
    }
    return words;
}

std::vector<std::string> splitArgumentWords(const std::string& argument) {
    std::vector<std::string> words;
    std::size_t start = 0;
    for (;;) {
        // At least one word is always pushed: an empty argument gives one empty word, and adjacent
        // separators give empty words between them.
        const std::size_t end = argument.find(kArgumentWordSeparator, start);
        // For the last word, end is npos, so the count covers the rest of the argument.
        words.push_back(argument.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return words;
}

std::span<const Command> commands() {
    return kCommands;
}

// A linear search over the table comparing each description's name exactly.
const Command* findCommand(std::string_view name) {
    for (const Command& command : kCommands)
        if (command.description().name == name)
            return &command;
    return nullptr;
}

} // namespace pixmend::cli
