#include "app/cli/command_table.h"

#include "app/commands/edit_commands.h"
#include "app/commands/file_rules.h"
#include "app/commands/info_report.h"
#include "app/commands/list_checks.h"
#include "app/commands/remembered_names.h"
#include "app/commands/workbench.h"
#include "base/name_text.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

namespace pixmend::cli {

namespace {

bool isFolder(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// The file a command's argument names, made absolute: "-" reuses the name
// the command offers (a usage error when it has none), and a folder given to
// dump takes the offered name inside it. The names remember the file.
std::string fileOf(FileCommand command, std::string_view commandName, const std::string& argument,
                   RememberedNames& names) {
    const std::string& offered = names.offered(command);
    if (argument == "-") {
        if (offered.empty())
            throw UsageError(std::string(commandName) + ": no file name to use");
        return offered;
    }
    std::string chosen = std::filesystem::absolute(argument).string();
    if (command == FileCommand::Dump && !offered.empty() &&
        (chosen.ends_with('/') || isFolder(chosen))) {
        if (!chosen.ends_with('/'))
            chosen += '/';
        chosen += extractFileName(offered);
    }
    names.given(command, chosen);
    return chosen;
}

void requireFile(const CommandDescription& command, const std::string& argument) {
    if (argument.empty())
        throw UsageError(std::string(command.name) + ": the FILE is empty");
}

// Whether the command's preconditions hold on the list held now.
bool offered(const CommandDescription& command, Session& session) {
    return preconditionsHold(command, {session.workbench.imageList().items().count(),
                                       session.edits.selected().has_value()});
}

Run parseLoad(const CommandDescription& command, std::string argument) {
    requireFile(command, argument);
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
    return [&command, argument](Session& session) {
        const std::string_view name = command.name;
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
        session.workbench.unpack(std::filesystem::absolute(argument).string());
    };
}

Run parsePack(const CommandDescription& command, std::string argument) {
    requireFile(command, argument);
    return [argument](Session& session) {
        session.workbench.pack(std::filesystem::absolute(argument).string());
    };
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
        step = parseEditStep(kind, command.name, std::move(argument));
    } catch (const MalformedArgument& error) {
        throw UsageError(error.what());
    }
    return [step](Session& session) {
        EditStep absolute = step;
        if (kind == EditCommand::Add || kind == EditCommand::Replace || kind == EditCommand::Export)
            absolute.argument = std::filesystem::absolute(step.argument).string();
        session.edits.run(absolute);
    };
}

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
};

} // namespace

std::span<const Command> commands() {
    return kCommands;
}

const Command* findCommand(std::string_view name) {
    for (const Command& command : kCommands)
        if (command.description().name == name)
            return &command;
    return nullptr;
}

} // namespace pixmend::cli
