// A command's argument words checked by their kinds (command_catalog.h), the
// same for every face: what a word of each kind must be before the command
// runs, and the values the runs read from the words.
#pragma once

#include "app/commands/command_catalog.h"
#include "base/bmp_format.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pixmend {

// Checks the words a face gathered for the command, one for each of its
// arguments (an option not given absent), as far as they can be checked
// before anything runs; a malformed word throws MalformedArgument with the
// message naming the command.
CommandArguments checkArguments(const CommandDescription& command,
                                std::vector<std::optional<std::string>> words);

// The file a file word names, made absolute: "-" reuses the name the
// command offers (MalformedArgument when it has none), and a folder given to
// dump takes the offered name inside it. The names remember the file.
std::string fileArgument(RememberedNames& names, FileCommand command, std::string_view commandName,
                         const std::string& word);

// A path word made absolute.
std::string absolutePath(const std::string& word);

// The selected picture, for a command that acts on it: an error naming the
// command when none is.
int selectedPicture(const CommandContext& context, std::string_view commandName);

// The value of a Number word that checkArguments passed.
int numberOf(std::string_view word);

// A palette entry and its colour, from "INDEX=#RRGGBB"; none for anything
// else.
struct PaletteEntryValue {
    int entry;
    Rgb color;
};
std::optional<PaletteEntryValue> paletteEntryOf(std::string_view word);

} // namespace pixmend
