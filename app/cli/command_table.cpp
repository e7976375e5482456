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

void requireFile(const Command& command, const std::string& argument) {
    if (argument.empty())
        throw UsageError(std::string(command.name) + ": the FILE is empty");
}

bool hasPictures(Session& session) {
    return session.workbench.imageList().items().count() > 0;
}

Run parseLoad(const Command& command, std::string argument) {
    requireFile(command, argument);
    return [name = command.name, argument](Session& session) {
        const std::string file = fileOf(FileCommand::Load, name, argument, session.fileNames);
        session.workbench.load(file);
        session.fileNames.loaded(file);
        // Save's dialog starts at the loaded file, so "save -" saves back.
        session.fileNames.given(FileCommand::Save, file);
    };
}

Run parseSave(const Command& command, std::string argument) {
    requireFile(command, argument);
    return [name = command.name, argument](Session& session) {
        const std::string file = fileOf(FileCommand::Save, name, argument, session.fileNames);
        session.workbench.save(file);
        session.fileNames.loaded(file);
    };
}

// Dump and unDump take no name while there are no pictures.
Run parseDump(const Command& command, std::string argument) {
    requireFile(command, argument);
    // A name of a kind dump does not write is refused before anything runs;
    // a folder takes the DXG file's name.
    if (argument != "-" && !argument.ends_with('/') && !isFolder(argument) &&
        !isDumpFileName(argument))
        throw UsageError(dumpExtensionRefusal(argument));
    return [name = command.name, argument](Session& session) {
        if (hasPictures(session))
            session.workbench.dump(fileOf(FileCommand::Dump, name, argument, session.fileNames));
    };
}

Run parseUndump(const Command& command, std::string argument) {
    requireFile(command, argument);
    return [name = command.name, argument](Session& session) {
        if (hasPictures(session))
            session.workbench.undump(
                fileOf(FileCommand::Undump, name, argument, session.fileNames));
    };
}

Run parseUnpack(const Command& command, std::string argument) {
    requireFile(command, argument);
    return [argument](Session& session) {
        session.workbench.unpack(std::filesystem::absolute(argument).string());
    };
}

Run parsePack(const Command& command, std::string argument) {
    requireFile(command, argument);
    return [argument](Session& session) {
        session.workbench.pack(std::filesystem::absolute(argument).string());
    };
}

Run parseCompress(const Command&, std::string) {
    return [](Session& session) { session.workbench.compress({session.convertTo8Bit}); };
}

Run parseNames(const Command&, std::string) {
    return [](Session& session) {
        for (const std::string& name : session.workbench.names())
            session.out.line(session.names.line(name));
    };
}

Run parseInfo(const Command&, std::string) {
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

Run parseCheck(const Command&, std::string) {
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

Run parseAbout(const Command&, std::string) {
    return [](Session& session) { session.out.line(Workbench::aboutText()); };
}

template <EditCommand kind> Run parseEdit(const Command& command, std::string argument) {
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

using enum CommandGroup;

// How commands stand in a chain (see ChainRole).
constexpr ChainRole kActsOnSelection{true, false, std::nullopt, 0};
constexpr ChainRole kSelects{false, true, std::nullopt, 0};
// "-" reuses the name remembered for reuses; the command remembers names.
constexpr ChainRole takesName(FileCommand reuses, unsigned names) {
    return {false, false, reuses, names};
}

constexpr Command kCommands[] = {
    {"load", "FILE", Document, "read the DXG file FILE", parseLoad,
     takesName(FileCommand::Load, nameBit(FileCommand::Load) | nameBit(FileCommand::Save) |
                                      nameBit(FileCommand::Dump))},
    {"save", "FILE", Document,
     "write the image list to the DXG file FILE (nothing is written\n"
     "to a DXG file before this); FILE - is the loaded file",
     parseSave,
     takesName(FileCommand::Save, nameBit(FileCommand::Save) | nameBit(FileCommand::Dump))},
    {"dump", "FILE", Document,
     "write every picture to its own BMP file, numbered from 0 in\n"
     "hexadecimal: FILE ships.bmp gives ships.0000.bmp ... ships.0009.bmp,\n"
     "ships.000A.bmp ...; FILE ships.png writes PNG files (indexed for\n"
     "1-, 4- and 8-bit pictures), and no other extension is taken; a FILE\n"
     "that is a folder, or ends in /, puts them in that folder (made when\n"
     "missing) under the DXG file's name; a PNG, JPEG or GIF stored under\n"
     "another program's kind goes to .png, .jpg or .gif",
     parseDump, takesName(FileCommand::Dump, nameBit(FileCommand::Dump))},
    {"undump", "FILE", Document,
     "read every picture back from the numbered BMP or PNG files; FILE is\n"
     "any one file of the set; names and settings stay as they are",
     parseUndump, takesName(FileCommand::Undump, nameBit(FileCommand::Undump))},
    {"compress", "", Document,
     "turn every picture into a DIB, run-length compressing the 4-\n"
     "and 8-bit ones, and report the new size beside the old",
     parseCompress},
    {"names", "", Document, "print the pictures' names, one a line", parseNames},
    {"info", "", Document,
     "print each picture's kind, size, bit depth, compression,\n"
     "payload bytes, pattern and skip sizes and transparent colour,\n"
     "and (column more) the settings other programs stored",
     parseInfo},
    {"check", "", Document,
     "report, per picture, a duplicate or empty name, pattern and skip\n"
     "sizes that do not divide the picture, a transparent colour no\n"
     "pixel has, and a kind nothing here reads; the status is then 1\n"
     "when it found anything (the commands after it still run)",
     parseCheck},
    {"about", "", Document, "print the copyright line", parseAbout},
    {"unpack", "DIR", Document,
     "write the pictures into the folder DIR: DIR/pictures.json with each\n"
     "picture's name, settings and payload form, and one file each (PNG\n"
     "where that keeps the picture exactly, else its own bytes)",
     parseUnpack},
    {"pack", "DIR", Document,
     "build the image list from a folder unpack wrote, in place of the\n"
     "one held, as load does",
     parsePack},
    {"select", "N|NAME", Edit, "select the picture at index N (from 0) or the first named NAME",
     parseEdit<EditCommand::Select>, kSelects},
    {"rename", "NAME", Edit, "rename the selected picture", parseEdit<EditCommand::Rename>,
     kActsOnSelection},
    {"set", "PROP=VALUE", Edit,
     "set one of its eight settings (Name, PatternWidth, PatternHeight,\n"
     "SkipWidth, SkipHeight, SystemMemory, Transparent,\n"
     "TransparentColor); VALUE as info prints it: an integer, true or\n"
     "false, a colour identifier such as clFuchsia, #RRGGBB or an integer;\n"
     "or a setting another program stored (info's more column), such\n"
     "as x=5, which keeps its kind",
     parseEdit<EditCommand::Set>, kActsOnSelection},
    {"add", "FILE", Edit,
     "append the BMP, DIB or PNG file FILE as a new picture named as the\n"
     "file without folder and extension, and select it",
     parseEdit<EditCommand::Add>, kSelects},
    {"replace", "FILE", Edit, "the selected picture takes FILE's image; name and settings stay",
     parseEdit<EditCommand::Replace>, kActsOnSelection},
    {"remove", "", Edit, "remove the selected picture; the next one becomes selected",
     parseEdit<EditCommand::Remove>, kActsOnSelection},
    {"move", "N", Edit, "move the selected picture to index N", parseEdit<EditCommand::Move>,
     kActsOnSelection},
    {"export", "FILE", Edit, "write the selected picture as dump writes it",
     parseEdit<EditCommand::Export>, kActsOnSelection},
};

// Each group's heading, and the column its help lines start at.
struct GroupLayout {
    CommandGroup group;
    std::string_view heading;
    std::size_t column;
};

constexpr GroupLayout kGroups[] = {
    {Document, "Commands:\n", 16},
    {Edit, "\nEdit commands, acting on the selected picture:\n", 18},
};

} // namespace

std::span<const Command> commands() {
    return kCommands;
}

const Command* findCommand(std::string_view name) {
    for (const Command& command : kCommands)
        if (command.name == name)
            return &command;
    return nullptr;
}

void checkChain(std::span<const ChainLink> chain) {
    bool selection = false;
    unsigned names = 0;
    for (const ChainLink& link : chain) {
        const Command& command = *link.command;
        const ChainRole& role = command.role;
        if (role.needsSelection && !selection)
            throw UsageError(std::string(command.name) +
                             ": no picture is selected (use select or add first)");
        if (role.reuses && link.argument == "-" && (names & nameBit(*role.reuses)) == 0)
            throw UsageError(std::string(command.name) + ": no file name to use");
        selection = selection || role.selects;
        names |= role.remembers;
    }
}

std::string commandListHelp() {
    std::string text;
    for (const GroupLayout& layout : kGroups) {
        text += layout.heading;
        for (const Command& command : kCommands) {
            if (command.group != layout.group)
                continue;
            std::string line = "  " + std::string(command.name);
            if (!command.argument.empty())
                line += " " + std::string(command.argument);
            std::string_view help = command.help;
            for (bool first = true; !help.empty(); first = false) {
                const std::size_t end = std::min(help.find('\n'), help.size());
                if (!first)
                    line.clear();
                line.resize(std::max(layout.column, line.size() + 1), ' ');
                text += line;
                text += help.substr(0, end);
                text += '\n';
                help.remove_prefix(std::min(end + 1, help.size()));
            }
        }
    }
    return text;
}

} // namespace pixmend::cli
