/*
 * Holds the fixed table of command descriptions that every face reads, and the helpers around it.
 * These look commands up, check a chain before it runs, run one command, and print the help and
 * face tables. The table is kept in CommandId order, which is checked at compile time, so
 * describeCommand can index it while findCommandDescription searches by name. A command's reuses
 * and remembers bits drive chainProblem's walk over a chain. Its changes value decides whether
 * runCommand holds a pixel budget scope during the run.
 */
#include "app/commands/command_catalog.h"

#include "app/commands/cell_animation.h"
#include "app/commands/command_runs.h"
#include "app/commands/picture_palette.h"
#include "app/commands/thumbnail.h"
#include "app/commands/workbench.h"
#include "base/pixel_budget.h"

#include <algorithm>
#include <utility>

namespace pixmend {

namespace {

using enum CommandGroup;
using enum CommandId;

using enum ArgumentKind;

// One-argument lists shared by the commands below; the word is what help and error messages print
// for the argument.
constexpr ArgumentDescription kFileToRead[] = {{"FILE", FileToRead}};
constexpr ArgumentDescription kFileToWrite[] = {{"FILE", FileToWrite}};
constexpr ArgumentDescription kDumpFile[] = {{"FILE", DumpFile}};
constexpr ArgumentDescription kFolder[] = {{"DIR", Folder}};
constexpr ArgumentDescription kIndexOrName[] = {{"N|NAME", IndexOrName}};
constexpr ArgumentDescription kName[] = {{"NAME", NameText}};
constexpr ArgumentDescription kSetting[] = {{"PROP=VALUE", Setting}};
constexpr ArgumentDescription kIndex[] = {{"N", Index}};

// Each action gives the kind that checkArguments checks the following word as: export takes a
// palette file name, import and remap a file to read, and set an INDEX=#RRGGBB entry.
constexpr ActionDescription kPaletteActions[] = {
    {"export", PaletteFile},
    {"import", FileToRead},
    {"remap", FileToRead},
    {"set", PaletteEntry},
};
// An at= word passes when parsePaletteEntryOption makes a value of it.
bool isPaletteEntryOption(std::string_view word) {
    return parsePaletteEntryOption(word).has_value();
}
// The at=N option is checked by isPaletteEntryOption and tied to import by its last field, so
// checkArguments refuses it after any other action.
constexpr ArgumentDescription kPaletteArguments[] = {
    {"ACTION", Action},
    {"ARG", ActionValue},
    {"at=N", Option, "at=", "", "the entry is 0 to 255", isPaletteEntryOption, 0, 0, "import"},
};

// Applies the word to throwaway settings, so a word is accepted exactly when applyAnimationOption
// accepts it, and nothing is kept.
bool isAnimationOption(std::string_view word) {
    AnimationSettings scratch;
    return applyAnimationOption(scratch, word);
}
// The options come before FILE and each may be left out; the animation run treats the last word as
// the file.
constexpr ArgumentDescription kAnimationArguments[] = {
    {"rate=N", Option, "rate=", "10", "the rate is 1 to 60 frames a second", isAnimationOption},
    {"range=A-B", Option, "range=", "",
     "the range is the first and the last cell, A-B with A not past B, or one cell A",
     isAnimationOption},
    {"mode=loop|bounce", Option, "mode=", "loop", "the mode is loop or bounce", isAnimationOption},
    {"dither=on|off", Option, "dither=", "off",
     "dither is on or off (on spreads what 256 colours cannot show)", isAnimationOption},
    {"FILE", FileToWrite},
};

// SIZE is a Number word bounded 1 to kMaxThumbnailSize by the last two fields; the empty braces
// leave the option fields unset.
constexpr ArgumentDescription kThumbnailArguments[] = {
    {"SIZE", Number, {}, {}, {}, nullptr, 1, kMaxThumbnailSize},
    {"IN", FileToRead},
    {"OUT", FileToWrite},
};

// Entries must stay in CommandId order. reuses names the file name a - argument takes, remembers
// holds the names a command leaves for later ones, and changes WholeList marks commands that
// replace the whole list. Load's bits, for example, let a later save - or dump - reuse the loaded
// name.
constexpr CommandDescription kCommands[] = {
    {
        .id = Load,
        .name = "load",
        .arguments = kFileToRead,
        .group = Document,
        .help = "read the DXG file FILE",
        .reuses = FileCommand::Load,
        .changes = ListChange::WholeList,
        .remembers =
            nameBit(FileCommand::Load) | nameBit(FileCommand::Save) | nameBit(FileCommand::Dump),
        .cancellable = true,
        .run = runs::load,
    },
    {
        .id = Save,
        .name = "save",
        .arguments = kFileToWrite,
        .group = Document,
        .help = "write the image list to the DXG file FILE (nothing is written\n"
                "to a DXG file before this); FILE - is the loaded file",
        .reuses = FileCommand::Save,
        .remembers = nameBit(FileCommand::Save) | nameBit(FileCommand::Dump),
        .run = runs::save,
    },
    {
        .id = Dump,
        .name = "dump",
        .arguments = kDumpFile,
        .group = Document,
        .help = "write every picture to its own BMP file, numbered from 0 in\n"
                "hexadecimal: FILE ships.bmp gives ships.0000.bmp ... ships.0009.bmp,\n"
                "ships.000A.bmp ...; FILE ships.png writes PNG files (indexed for\n"
                "1-, 4- and 8-bit pictures), and no other extension is taken; a FILE\n"
                "that is a folder, or ends in /, puts them in that folder (made when\n"
                "missing) under the DXG file's name; a PNG, JPEG or GIF stored under\n"
                "another program's kind goes to .png, .jpg or .gif",
        .needsPictures = true,
        .reuses = FileCommand::Dump,
        .remembers = nameBit(FileCommand::Dump),
        .cancellable = true,
        .run = runs::dump,
    },
    {
        .id = Undump,
        .name = "undump",
        .arguments = kFileToRead,
        .group = Document,
        .help = "read every picture back from the numbered BMP or PNG files; FILE is\n"
                "any one file of the set; names and settings stay as they are",
        .needsPictures = true,
        .reuses = FileCommand::Undump,
        .changes = ListChange::Pictures,
        .remembers = nameBit(FileCommand::Undump),
        .cancellable = true,
        .run = runs::undump,
    },
    {
        .id = Compress,
        .name = "compress",
        .arguments = {},
        .group = Document,
        .help = "turn every picture into a DIB, run-length compressing the 4-\n"
                "and 8-bit ones, and report the new size beside the old",
        .needsPictures = true,
        .changes = ListChange::Pictures,
        .cancellable = true,
        .run = runs::compress,
    },
    {
        .id = Names,
        .name = "names",
        .arguments = {},
        .group = Document,
        .help = "print the pictures' names, one a line",
        .run = runs::names,
    },
    {
        .id = Info,
        .name = "info",
        .arguments = {},
        .group = Document,
        .help = "print each picture's kind, size, bit depth, compression,\n"
                "payload bytes, pattern and skip sizes and transparent colour,\n"
                "and (column more) the settings other programs stored",
        .run = runs::info,
    },
    {
        .id = Check,
        .name = "check",
        .arguments = {},
        .group = Document,
        .help = "report, per picture, a duplicate or empty name, pattern and skip\n"
                "sizes that do not divide the picture, a transparent colour no\n"
                "pixel has, and a kind nothing here reads; the status is then 1\n"
                "when it found anything (the commands after it still run)",
        .run = runs::check,
    },
    {
        .id = About,
        .name = "about",
        .arguments = {},
        .group = Document,
        .help = "print the copyright line",
        .run = runs::about,
    },
    {
        .id = Unpack,
        .name = "unpack",
        .arguments = kFolder,
        .group = Document,
        .help = "write the pictures into the folder DIR: DIR/pictures.json with each\n"
                "picture's name, settings and payload form, and one file each (PNG\n"
                "where that keeps the picture exactly, else its own bytes)",
        .run = runs::unpack,
    },
    {
        .id = Pack,
        .name = "pack",
        .arguments = kFolder,
        .group = Document,
        .help = "build the image list from a folder unpack wrote, in place of the\n"
                "one held, as load does",
        .changes = ListChange::WholeList,
        .run = runs::pack,
    },
    {
        .id = Select,
        .name = "select",
        .arguments = kIndexOrName,
        .group = Edit,
        .help = "select the picture at index N (from 0) or the first named NAME",
        .selects = true,
        .run = runs::select,
    },
    {
        .id = Rename,
        .name = "rename",
        .arguments = kName,
        .group = Edit,
        .help = "rename the selected picture",
        .needsSelection = true,
        .changes = ListChange::Pictures,
        .run = runs::rename,
    },
    {
        .id = Set,
        .name = "set",
        .arguments = kSetting,
        .group = Edit,
        .help = "set one of its eight settings (Name, PatternWidth, PatternHeight,\n"
                "SkipWidth, SkipHeight, SystemMemory, Transparent,\n"
                "TransparentColor); VALUE as info prints it: an integer, true or\n"
                "false, a colour identifier such as clFuchsia, #RRGGBB or an integer;\n"
                "or a setting another program stored (info's more column), such\n"
                "as x=5, which keeps its kind",
        .needsSelection = true,
        .changes = ListChange::Pictures,
        .run = runs::set,
    },
    {
        .id = Add,
        .name = "add",
        .arguments = kFileToRead,
        .group = Edit,
        .help = "append the BMP, DIB or PNG file FILE as a new picture named as the\n"
                "file without folder and extension, and select it",
        .changes = ListChange::Pictures,
        .selects = true,
        .run = runs::add,
    },
    {
        .id = Replace,
        .name = "replace",
        .arguments = kFileToRead,
        .group = Edit,
        .help = "the selected picture takes FILE's image; name and settings stay",
        .needsSelection = true,
        .changes = ListChange::Pictures,
        .run = runs::replace,
    },
    {
        .id = Remove,
        .name = "remove",
        .arguments = {},
        .group = Edit,
        .help = "remove the selected picture; the next one becomes selected",
        .needsSelection = true,
        .changes = ListChange::Pictures,
        .run = runs::remove,
    },
    {
        .id = Move,
        .name = "move",
        .arguments = kIndex,
        .group = Edit,
        .help = "move the selected picture to index N",
        .needsSelection = true,
        .changes = ListChange::Pictures,
        .run = runs::move,
    },
    {
        .id = Export,
        .name = "export",
        .arguments = kFileToWrite,
        .group = Edit,
        .help = "write the selected picture as dump writes it",
        .needsSelection = true,
        .run = runs::exportPicture,
    },
    {
        .id = Palette,
        .name = "palette",
        .arguments = kPaletteArguments,
        .group = Edit,
        .help = "the colour table of a 1-, 4- or 8-bit picture: export FILE writes\n"
                "it (.gpl GIMP, .pal JASC, .act Adobe, .hex RRGGBB lines, .png a\n"
                "pixel a colour, riff:FILE.pal Microsoft RIFF); import FILE reads\n"
                "a table of the same length from any of them, the indices kept, or\n"
                "with at=N a shorter one into the entries from N on; remap FILE\n"
                "takes a table of any length, each pixel to its nearest colour;\n"
                "set INDEX=#RRGGBB changes one entry",
        .needsSelection = true,
        .changes = ListChange::Pictures,
        .actions = kPaletteActions,
        .run = runs::palette,
    },
    {
        .id = Animation,
        .name = "animation",
        .arguments = kAnimationArguments,
        .group = Edit,
        .help = "write the\n"
                "selected picture's pattern cells to FILE as an animated GIF: N\n"
                "frames a second (1 to 60, default 10), the cells A to B (default\n"
                "all), played round (loop) or back and forth (bounce); a picture\n"
                "of more than 256 colours is dithered with dither=on",
        .needsSelection = true,
        .run = runs::animation,
    },
    {
        .id = Thumbnail,
        .name = "thumbnail",
        .arguments = kThumbnailArguments,
        .group = Document,
        .help = "load the DXG file IN and write a PNG of at most SIZE by SIZE\n"
                "pixels to OUT: the first cell of the first picture, as file\n"
                "managers show it",
        .changes = ListChange::WholeList,
        .faces = CommandLineFace,
        .run = runs::thumbnail,
    },
};

// Each group's heading, and the column its help lines start at.
struct GroupLayout {
    CommandGroup group;
    std::string_view heading;
    // The column where help text starts; a name and arguments that reach past it leave one space
    // instead.
    std::size_t column;
};

// Help prints the groups in this order, with edit help starting two columns further right.
constexpr GroupLayout kGroups[] = {
    {Document, "Commands:\n", 16},
    {Edit, "\nEdit commands, acting on the selected picture:\n", 18},
};

// The table is in the order of CommandId, so an id indexes it.
constexpr bool inIdOrder() {
    // A mismatch makes the static_assert below fail the build, so a new command goes into
    // CommandId and into its matching place here.
    for (std::size_t i = 0; i < std::size(kCommands); ++i)
        if (static_cast<std::size_t>(kCommands[i].id) != i)
            return false;
    return true;
}
static_assert(inIdOrder());

} // namespace

// Options are bracketed, so animation prints "[rate=N] [range=A-B] [mode=loop|bounce]
// [dither=on|off] FILE".
std::string argumentText(const CommandDescription& command) {
    std::string text;
    for (const ArgumentDescription& argument : command.arguments) {
        if (!text.empty())
            text += ' ';
        if (argument.kind == ArgumentKind::Option)
            text += "[" + std::string(argument.word) + "]";
        else
            text += argument.word;
    }
    return text;
}

// The span covers the whole table, in CommandId order.
std::span<const CommandDescription> commandDescriptions() {
    return kCommands;
}

const CommandDescription& describeCommand(CommandId id) {
    return kCommands[static_cast<std::size_t>(id)];
}

// A linear search by exact name; an unknown name gives nullptr.
const CommandDescription* findCommandDescription(std::string_view name) {
    for (const CommandDescription& command : kCommands)
        if (command.name == name)
            return &command;
    return nullptr;
}

bool preconditionsHold(const CommandDescription& command, const DocumentState& state) {
    // A command needing neither always passes; dump on an empty list fails, and so does rename
    // with no selection.
    return (!command.needsPictures || state.pictures > 0) &&
           (!command.needsSelection || state.selection);
}

std::optional<std::string> chainProblem(std::span<const ChainedCommand> chain) {
    // The walk starts with no selection and no remembered names, and only adds to them. A selects
    // command sets selection for the rest of the chain, and each remembers mask is or-ed into
    // names.
    bool selection = false;
    unsigned names = 0;
    for (const ChainedCommand& link : chain) {
        const CommandDescription& command = *link.command;
        if (command.needsSelection && !selection)
            return std::string(command.name) + ": no picture is selected (use select or add first)";
        // Only a bare - needs a remembered name. "load a.dxg" then "save -" passes because load
        // remembers save's name, while "save -" alone gives "save: no file name to use".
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
            if (!command.arguments.empty())
                line += " " + argumentText(command);
            std::string_view help = command.help;
            // Splits the help at each newline. For "  load FILE" (11 characters) the first piece
            // is padded to column 16, and each later piece starts with spaces up to the column.
            for (bool first = true; !help.empty(); first = false) {
                const std::size_t end = std::min(help.find('\n'), help.size());
                if (!first)
                    line.clear();
                // At least one space always separates the name from its help, even when the name
                // reaches the column.
                line.resize(std::max(layout.column, line.size() + 1), ' ');
                text += line;
                text += help.substr(0, end);
                text += '\n';
                // end + 1 skips the newline. On the last piece, end equals the size and the min
                // stops there, which empties help and ends the loop.
                help.remove_prefix(std::min(end + 1, help.size()));
            }
        }
    }
    return text;
}

void runCommand(CommandContext& context, const CommandDescription& command,
                const CommandArguments& arguments) {
    // The scope lives until runCommand returns, so it covers the whole run; load, pack and
    // thumbnail, which replace the whole list, run without one.
    std::optional<PixelBudgetScope> budget;
    if (command.changes != ListChange::WholeList)
        budget.emplace(context.workbench.documentFile());
    // Progress is handed to the workbench before the run starts; with none given, nothing is set.
    if (context.progress != nullptr)
        context.workbench.setProgress(*context.progress);
    // The run gets the checked words as they are, and anything it throws passes on to the caller.
    command.run(context, arguments);
}

std::string commandFacesTable() {
    // Command names are padded to 14 characters, and each face's cell is as wide as its heading
    // plus two spaces, so yes and - sit under their face names.
    constexpr std::size_t kColumn = 14;
    constexpr std::pair<Face, std::string_view> kFaces[] = {
        {CommandLineFace, "command line"},
        {WindowFace, "window"},
        {PageFace, "page"},
    };
    std::string text = "Faces that offer each command:\n";
    std::string heading = "  command";
    heading.resize(kColumn, ' ');
    for (const auto& [face, name] : kFaces)
        heading += std::string(name) + "  ";
    // Drops the two spaces after the last face name.
    text += heading.substr(0, heading.size() - 2) + "\n";
    for (const CommandDescription& command : kCommands) {
        std::string line = "  " + std::string(command.name);
        line.resize(kColumn, ' ');
        for (const auto& [face, name] : kFaces) {
            // faces is a bit mask: thumbnail lists only CommandLineFace, so its line reads yes,
            // then - twice.
            std::string cell = (command.faces & face) != 0 ? "yes" : "-";
            cell.resize(name.size() + 2, ' ');
            line += cell;
        }
        // Trims the trailing padding of the last cell.
        while (line.ends_with(' '))
            line.pop_back();
        text += line + "\n";
    }
    return text;
}

} // namespace pixmend
