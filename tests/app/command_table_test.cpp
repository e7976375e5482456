// pixmend-cli's command table against what is written from it: the help's
// lists and the manual page's list of commands.
#include "app/cli/command_table.h"
#include "app/commands/command_catalog.h"

#include "app_support.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace pixmend {
namespace {

// "name ARGUMENT" as the help and the manual spell a command.
std::string synopsis(const CommandDescription& command) {
    std::string text(command.name);
    if (!command.argument.empty())
        text += " " + std::string(command.argument);
    return text;
}

// The text a man page line shows: the macro name dropped, quotes and font
// changes taken out, words of alternating-font macros joined.
std::string manLineText(const std::string& line) {
    const bool alternating = line.starts_with(".BI ") || line.starts_with(".BR ");
    std::string text;
    bool quoted = false;
    for (std::size_t i = line.find(' ') + 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\\' && i + 2 < line.size() && line[i + 1] == 'f') {
            i += 2; // \fI, \fB, \fP
        } else if (c == '\\') {
            // an escaped character, such as \- for a hyphen
        } else if (c != ' ' || quoted || !alternating) {
            text += c;
        }
    }
    return text;
}

// The commands the manual's COMMANDS section lists, each as "name ARGUMENT".
std::vector<std::string> manualCommands() {
    std::ifstream manual(PIXMEND_SOURCE_DIR "/packaging/man/pixmend-cli.1");
    EXPECT_TRUE(manual) << "the manual page is missing";
    std::vector<std::string> listed;
    bool inCommands = false;
    bool tagNext = false;
    for (std::string line; std::getline(manual, line);) {
        if (line.starts_with(".SH "))
            inCommands = line == ".SH COMMANDS";
        else if (inCommands && line == ".TP")
            tagNext = true;
        else if (tagNext) {
            listed.push_back(manLineText(line));
            tagNext = false;
        }
    }
    return listed;
}

TEST(CommandTable, TheManualListsEveryCommandWithItsArgument) {
    std::vector<std::string> table;
    for (const cli::Command& command : cli::commands())
        table.push_back(synopsis(command.description()));
    std::vector<std::string> manual = manualCommands();
    std::sort(table.begin(), table.end());
    std::sort(manual.begin(), manual.end());
    EXPECT_EQ(manual, table);
}

TEST(CommandTable, HelpListsEveryCommandOnceUnderItsGroup) {
    const std::string help = commandListHelp();
    const std::size_t edits = help.find("Edit commands");
    ASSERT_NE(edits, std::string::npos);
    // The command line runs every described command, and only those.
    EXPECT_EQ(cli::commands().size(), commandDescriptions().size());
    for (const CommandDescription& command : commandDescriptions()) {
        SCOPED_TRACE(command.name);
        const std::string start = "\n  " + synopsis(command) + " ";
        const std::size_t at = help.find(start);
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(help.find(start, at + 1), std::string::npos);
        EXPECT_EQ(at > edits, command.group == CommandGroup::Edit);
        ASSERT_NE(cli::findCommand(command.name), nullptr);
        EXPECT_EQ(&cli::findCommand(command.name)->description(), &command);
    }
    EXPECT_EQ(cli::findCommand("nothing"), nullptr);
}

} // namespace
} // namespace pixmend
