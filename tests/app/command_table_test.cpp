// The command catalog against what is written from it: the help's lists, the
// manual page's list of commands and the README's table of faces.
#include "app/commands/command_arguments.h"
#include "app/commands/command_catalog.h"
#include "app/commands/file_rules.h"
#include "app/commands/malformed_argument.h"

#include "app_support.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>

namespace pixmend {
namespace {

// "name ARGUMENT" as the help and the manual spell a command.
std::string synopsis(const CommandDescription& command) {
    std::string text(command.name);
    if (!command.arguments.empty())
        text += " " + argumentText(command);
    return text;
}

// The text a man page line shows: the macro name dropped, quotes and font
// changes taken out, words of alternating-font macros joined.
std::string manLineText(const std::string& line) {
    // For .BI and .BR the spaces between words only separate font runs and are not shown, so a
    // space survives only inside quotes; with .BI "load " FILE the text becomes "load FILE". For
    // any other macro every space is kept.
    const bool alternating = line.starts_with(".BI ") || line.starts_with(".BR ");
    std::string text;
    bool quoted = false;
    // Reading starts after the first space, which drops the macro name; a line with no space gives
    // npos, and npos + 1 wraps to 0, so the whole line is read.
    for (std::size_t i = line.find(' ') + 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            // The quote marks themselves are never copied, only the state they switch.
            quoted = !quoted;
        } else if (c == '\\' && i + 2 < line.size() && line[i + 1] == 'f') {
            // The index lands on the font letter and the loop's ++i steps past it, so "\fIFILE\fP"
            // leaves just FILE.
            i += 2; // \fI, \fB, \fP
        } else if (c == '\\') {
            // an escaped character, such as \- for a hyphen
        } else if (c != ' ' || quoted || !alternating) {
            // A lone backslash is dropped by the branch above, and the character after it is
            // copied on the next pass, so \- leaves the hyphen.
            text += c;
        }
    }
    return text;
}

// The commands the manual's COMMANDS section lists, each as "name ARGUMENT".
std::vector<std::string> manualCommands() {
    std::ifstream manual(PIXMEND_SOURCE_DIR "/packaging/man/pixmend-cli.1");
    // EXPECT rather than ASSERT because this function returns a value; with the file missing the
    // loop reads nothing, and the empty list fails the comparison as well.
    EXPECT_TRUE(manual) << "the manual page is missing";
    std::vector<std::string> listed;
    bool inCommands = false;
    bool tagNext = false;
    for (std::string line; std::getline(manual, line);) {
        // Every section heading switches collecting off, except COMMANDS, which switches it on.
        if (line.starts_with(".SH "))
            inCommands = line == ".SH COMMANDS";
        else if (inCommands && line == ".TP")
            tagNext = true;
        else if (tagNext) {
            // The line after .TP is the tag, which here is the command's synopsis. Clearing the
            // flag keeps the paragraph lines below it out of the list.
            listed.push_back(manLineText(line));
            tagNext = false;
        }
    }
    return listed;
}

TEST(CommandTable, TheManualListsEveryCommandWithItsArgument) {
    std::vector<std::string> table;
    for (const CommandDescription& command : commandDescriptions())
        table.push_back(synopsis(command));
    std::vector<std::string> manual = manualCommands();
    // Both lists are sorted, so order does not matter, but a missing, extra or doubled entry still
    // fails the comparison.
    std::sort(table.begin(), table.end());
    std::sort(manual.begin(), manual.end());
    EXPECT_EQ(manual, table);
}

TEST(CommandTable, HelpListsEveryCommandOnceUnderItsGroup) {
    const std::string help = commandListHelp();
    // Every listing after this heading counts as an edit command, and every listing before it as
    // some other group.
    const std::size_t edits = help.find("Edit commands");
    ASSERT_NE(edits, std::string::npos);
    for (const CommandDescription& command : commandDescriptions()) {
        SCOPED_TRACE(command.name);
        // The leading newline and two spaces, and the trailing space, match only the start of a
        // listing line. They also keep a synopsis from matching as the prefix of a longer one.
        const std::string start = "\n  " + synopsis(command) + " ";
        const std::size_t at = help.find(start);
        ASSERT_NE(at, std::string::npos);
        // A second match found after the first means the command is listed twice.
        EXPECT_EQ(help.find(start, at + 1), std::string::npos);
        EXPECT_EQ(at > edits, command.group == CommandGroup::Edit);
        // The lookup must hand back the table's own entry, compared by address.
        EXPECT_EQ(findCommandDescription(command.name), &command);
        EXPECT_NE(command.run, nullptr);
    }
    EXPECT_EQ(findCommandDescription("nothing"), nullptr);
}

TEST(CommandTable, TheReadmeShowsTheTableOfFaces) {
    std::ifstream readme(PIXMEND_SOURCE_DIR "/README.md");
    ASSERT_TRUE(readme);
    std::stringstream text;
    // The whole file is read into one string, so the generated table, line breaks included, must
    // appear as a single unbroken run.
    text << readme.rdbuf();
    EXPECT_NE(text.str().find(commandFacesTable()), std::string::npos)
        << "the README should show:\n"
        << commandFacesTable();
}

// The words every face hands the core are checked by their kinds alone: the
// message names the command (or its action) and what is wrong, before
// anything runs.
TEST(CommandArguments, EachKindRefusesWhatCannotBeRight) {
    using Words = std::vector<std::optional<std::string>>;
    // In Words a nullopt stands for a word not given, such as an optional key=value left out.
    const std::nullopt_t none = std::nullopt;
    struct Case {
        CommandId command;
        Words words;
        std::string refusal; // empty: accepted
    };
    const Case cases[] = {
        {CommandId::Load, {}, "load needs a FILE"},
        {CommandId::Load, {""}, "load: the FILE is empty"},
        {CommandId::Dump, {"ships.jpg"}, ""}, // filled below: the dump rule's own words
        {CommandId::Rename, {}, "rename needs an argument"},
        {CommandId::Rename, {""}, "rename: the argument is empty"},
        {CommandId::Select, {"99999999999"}, "select: index out of range: 99999999999"},
        {CommandId::Select, {"ship"}, ""},
        {CommandId::Move, {"x"}, "move: not an index: x"},
        {CommandId::Set, {"PatternWidth"}, "set: expected PROP=VALUE: PatternWidth"},
        {CommandId::Thumbnail, {"0", none, none}, "thumbnail needs a SIZE IN OUT"},
        {CommandId::Thumbnail, {"2049", "a", "b"}, "thumbnail: SIZE must be 1 to 2048: 2049"},
        {CommandId::Thumbnail, {"16", "a", ""}, "thumbnail: the file name is empty"},
        {CommandId::Animation,
         {"rate=61", none, none, none, "a.gif"},
         "animation: rate=61: the rate is 1 to 60 frames a second"},
        {CommandId::Animation,
         {none, "range=3-1", none, none, "a.gif"},
         "animation: range=3-1: the range is the first and the last cell, A-B with A not past B, "
         "or one cell A"},
        {CommandId::Animation,
         {none, none, "mode=pingpong", none, "a.gif"},
         "animation: mode=pingpong: the mode is loop or bounce"},
        {CommandId::Animation, {none, "range=2-4", none, none, ""}, "animation: the FILE is empty"},
        {CommandId::Animation, {none, none, "mode=bounce", "dither=on", "a.gif"}, ""},
        {CommandId::Palette,
         {"import", "a.gpl", "at=300"},
         "palette: at=300: the entry is 0 to 255"},
        {CommandId::Palette, {"export", ""}, "palette export: the FILE is empty"},
        {CommandId::Palette,
         {"set", "256=#000000"},
         "palette set: expected INDEX=#RRGGBB: 256=#000000"},
        {CommandId::Palette, {"set", "3=#00FF00"}, ""},
        {CommandId::Palette,
         {"swap", "a.gpl"},
         "palette: unknown action swap (export, import, remap or set)"},
    };
    // Each case is taken by value, so the Dump refusal can be filled in without touching the const
    // array.
    for (Case c : cases) {
        const CommandDescription& command = describeCommand(c.command);
        SCOPED_TRACE(std::string(command.name) + " " + c.refusal);
        // This runs after SCOPED_TRACE, so the trace for the Dump case shows an empty refusal.
        if (c.command == CommandId::Dump)
            c.refusal = dumpExtensionRefusal("ships.jpg");
        try {
            // If nothing is thrown, the case must have expected acceptance, and the result must
            // hold one word for each argument the command declares.
            const CommandArguments checked = checkArguments(command, c.words);
            EXPECT_EQ(c.refusal, "");
            EXPECT_EQ(checked.words.size(), command.arguments.size());
        } catch (const MalformedArgument& error) {
            // A refusal must match word for word; any exception other than MalformedArgument
            // escapes the loop and fails the test.
            EXPECT_EQ(error.what(), c.refusal);
        }
    }
}

} // namespace
} // namespace pixmend
