// The edit commands: they act on one selected picture of the image list, as
// the picture window does on the one it shows. Their names, arguments and
// help are in the command catalog (command_catalog.h).
#pragma once

#include "app/commands/malformed_argument.h"
#include "app/commands/picture_properties.h"

#include <optional>
#include <string>
#include <string_view>

namespace pixmend {

class Workbench;

enum class EditCommand { Select, Rename, Set, Add, Replace, Remove, Move, Export };

// One edit command with its argument checked as far as it can be before
// anything runs: an index is a number, a setting exists and its value parses.
struct EditStep {
    EditCommand command = EditCommand::Select;
    std::string argument;
    std::optional<int> index;              // select N, move N
    std::optional<PictureSetting> setting; // set: one of the eight
    std::string extraName;                 // set: else a setting the picture may carry
    std::string value;                     // set
};

// Fails with MalformedArgument naming the command (as name) and what is
// wrong.
EditStep parseEditStep(EditCommand command, std::string_view name, std::string argument);

// The chain's selection and the edits that use it. Errors while running are
// Exceptions whose message names the command and the index, name or file.
class EditSession {
  public:
    explicit EditSession(Workbench& bench) : bench_(bench) {}

    // Runs one step; file arguments are used as given (make them absolute first).
    void run(const EditStep& step);
    // The selected picture's index; none before a select or add, or once the
    // list has no picture there.
    std::optional<int> selected() const;

  private:
    int requireSelection(std::string_view command) const;

    int findByName(const std::string& name) const;

    Workbench& bench_;
    int selected_ = -1;
};

} // namespace pixmend
