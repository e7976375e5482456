#include "app/commands/command_catalog.h"

#include <algorithm>

namespace pixmend {

namespace {

using enum CommandGroup;
using enum CommandId;

constexpr std::optional<FileCommand> kNoName = std::nullopt;

constexpr CommandDescription kCommands[] = {
    {Load, "load", "FILE", Document, "read the DXG file FILE", false, false, FileCommand::Load,
     ListChange::WholeList, false,
     nameBit(FileCommand::Load) | nameBit(FileCommand::Save) | nameBit(FileCommand::Dump)},
    {Save, "save", "FILE", Document,
     "write the image list to the DXG file FILE (nothing is written\n"
     "to a DXG file before this); FILE - is the loaded file",
     false, false, FileCommand::Save, ListChange::None, false,
     nameBit(FileCommand::Save) | nameBit(FileCommand::Dump)},
    {Dump, "dump", "FILE", Document,
     "write every picture to its own BMP file, numbered from 0 in\n"
     "hexadecimal: FILE ships.bmp gives ships.0000.bmp ... ships.0009.bmp,\n"
     "ships.000A.bmp ...; FILE ships.png writes PNG files (indexed for\n"
     "1-, 4- and 8-bit pictures), and no other extension is taken; a FILE\n"
     "that is a folder, or ends in /, puts them in that folder (made when\n"
     "missing) under the DXG file's name; a PNG, JPEG or GIF stored under\n"
     "another program's kind goes to .png, .jpg or .gif",
     true, false, FileCommand::Dump, ListChange::None, false, nameBit(FileCommand::Dump)},
    {Undump, "undump", "FILE", Document,
     "read every picture back from the numbered BMP or PNG files; FILE is\n"
     "any one file of the set; names and settings stay as they are",
     true, false, FileCommand::Undump, ListChange::Pictures, false, nameBit(FileCommand::Undump)},
    {Compress, "compress", "", Document,
     "turn every picture into a DIB, run-length compressing the 4-\n"
     "and 8-bit ones, and report the new size beside the old",
     true, false, kNoName, ListChange::Pictures, false, 0},
    {Names, "names", "", Document, "print the pictures' names, one a line", false, false, kNoName,
     ListChange::None, false, 0},
    {Info, "info", "", Document,
     "print each picture's kind, size, bit depth, compression,\n"
     "payload bytes, pattern and skip sizes and transparent colour,\n"
     "and (column more) the settings other programs stored",
     false, false, kNoName, ListChange::None, false, 0},
    {Check, "check", "", Document,
     "report, per picture, a duplicate or empty name, pattern and skip\n"
     "sizes that do not divide the picture, a transparent colour no\n"
     "pixel has, and a kind nothing here reads; the status is then 1\n"
     "when it found anything (the commands after it still run)",
     false, false, kNoName, ListChange::None, false, 0},
    {About, "about", "", Document, "print the copyright line", false, false, kNoName,
     ListChange::None, false, 0},
    {Unpack, "unpack", "DIR", Document,
     "write the pictures into the folder DIR: DIR/pictures.json with each\n"
     "picture's name, settings and payload form, and one file each (PNG\n"
     "where that keeps the picture exactly, else its own bytes)",
     false, false, kNoName, ListChange::None, false, 0},
    {Pack, "pack", "DIR", Document,
     "build the image list from a folder unpack wrote, in place of the\n"
     "one held, as load does",
     false, false, kNoName, ListChange::WholeList, false, 0},
    {Select, "select", "N|NAME", Edit,
     "select the picture at index N (from 0) or the first named NAME", false, false, kNoName,
     ListChange::None, true, 0},
    {Rename, "rename", "NAME", Edit, "rename the selected picture", false, true, kNoName,
     ListChange::Pictures, false, 0},
    {Set, "set", "PROP=VALUE", Edit,
     "set one of its eight settings (Name, PatternWidth, PatternHeight,\n"
     "SkipWidth, SkipHeight, SystemMemory, Transparent,\n"
     "TransparentColor); VALUE as info prints it: an integer, true or\n"
     "false, a colour identifier such as clFuchsia, #RRGGBB or an integer;\n"
     "or a setting another program stored (info's more column), such\n"
     "as x=5, which keeps its kind",
     false, true, kNoName, ListChange::Pictures, false, 0},
    {Add, "add", "FILE", Edit,
     "append the BMP, DIB or PNG file FILE as a new picture named as the\n"
     "file without folder and extension, and select it",
     false, false, kNoName, ListChange::Pictures, true, 0},
    {Replace, "replace", "FILE", Edit,
     "the selected picture takes FILE's image; name and settings stay", false, true, kNoName,
     ListChange::Pictures, false, 0},
    {Remove, "remove", "", Edit, "remove the selected picture; the next one becomes selected",
     false, true, kNoName, ListChange::Pictures, false, 0},
    {Move, "move", "N", Edit, "move the selected picture to index N", false, true, kNoName,
     ListChange::Pictures, false, 0},
    {Export, "export", "FILE", Edit, "write the selected picture as dump writes it", false, true,
     kNoName, ListChange::None, false, 0},
    {Palette, "palette", "ACTION ARG [at=N]", Edit,
     "the colour table of a 1-, 4- or 8-bit picture: export FILE writes\n"
     "it (.gpl GIMP, .pal JASC, .act Adobe, .hex RRGGBB lines, .png a\n"
     "pixel a colour, riff:FILE.pal Microsoft RIFF); import FILE reads\n"
     "a table of the same length from any of them, the indices kept, or\n"
     "with at=N a shorter one into the entries from N on; remap FILE\n"
     "takes a table of any length, each pixel to its nearest colour;\n"
     "set INDEX=#RRGGBB changes one entry",
     false, true, kNoName, ListChange::Pictures, false, 0},
    {Animation, "animation", "[rate=N] [range=A-B] [mode=loop|bounce] FILE", Edit,
     "write the\n"
     "selected picture's pattern cells to FILE as an animated GIF: N\n"
     "frames a second (1 to 60, default 10), the cells A to B (default\n"
     "all), played round (loop) or back and forth (bounce)",
     false, true, kNoName, ListChange::None, false, 0},
    {Thumbnail, "thumbnail", "SIZE IN OUT", Document,
     "load the DXG file IN and write a PNG of at most SIZE by SIZE\n"
     "pixels to OUT: the first cell of the first picture, as file\n"
     "managers show it",
     false, false, kNoName, ListChange::WholeList, false, 0},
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

// The table is in the order of CommandId, so an id indexes it.
constexpr bool inIdOrder() {
    for (std::size_t i = 0; i < std::size(kCommands); ++i)
        if (static_cast<std::size_t>(kCommands[i].id) != i)
            return false;
    return true;
}
static_assert(inIdOrder());

} // namespace

std::span<const CommandDescription> commandDescriptions() {
    return kCommands;
}

const CommandDescription& describeCommand(CommandId id) {
    return kCommands[static_cast<std::size_t>(id)];
}

const CommandDescription* findCommandDescription(std::string_view name) {
    for (const CommandDescription& command : kCommands)
        if (command.name == name)
            return &command;
    return nullptr;
}

bool preconditionsHold(const CommandDescription& command, const DocumentState& state) {
    return (!command.needsPictures || state.pictures > 0) &&
           (!command.needsSelection || state.selection);
}

std::optional<std::string> chainProblem(std::span<const ChainedCommand> chain) {
    bool selection = false;
    unsigned names = 0;
    for (const ChainedCommand& link : chain) {
        const CommandDescription& command = *link.command;
        if (command.needsSelection && !selection)
            return std::string(command.name) + ": no picture is selected (use select or add first)";
        if (command.reuses && link.argument == "-" && (names & nameBit(*command.reuses)) == 0)
            return std::string(command.name) + ": no file name to use";
        selection = selection || command.selects;
        names |= command.remembers;
    }
    return std::nullopt;
}

std::string commandListHelp() {
    std::string text;
    for (const GroupLayout& layout : kGroups) {
        text += layout.heading;
        for (const CommandDescription& command : kCommands) {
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

} // namespace pixmend
