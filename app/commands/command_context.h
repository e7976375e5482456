// What a command runs over, whichever face runs it: the document, the edit
// selection, the remembered file names, where what it prints goes, and its
// arguments as the face took them. The runs of the commands (command_runs.h)
// take these and nothing of the face.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pixmend {

class EditSession;
class Progress;
class RememberedNames;
class Workbench;

// Where a command's printed text goes: standard output, or the answer a
// face hands back.
class CommandOutput {
  public:
    virtual void write(std::string_view text) = 0;
    void line(std::string_view text) {
        write(text);
        write("\n");
    }

  protected:
    ~CommandOutput() = default;
};

struct CommandContext {
    Workbench& workbench;
    // The selection of the edit commands.
    EditSession& edits;
    // The names "-" reuses and the window's dialogs open on.
    RememberedNames& fileNames;
    CommandOutput& out;
    // Info and check print one JSON document instead of a table.
    bool json = false;
    // Compress first brings deeper pictures back to their former colours.
    bool convertTo8Bit = false;
    // Told how a long command goes and asked whether to stop; none: the
    // workbench keeps what it was given.
    Progress* progress = nullptr;
    // Set by check when it found anything.
    bool checkFound = false;
};

// A command's argument words as given, one for each argument of its
// description; an option not given is absent.
struct CommandArguments {
    std::vector<std::optional<std::string>> words;

    const std::string& text(std::size_t index) const { return *words.at(index); }
    bool given(std::size_t index) const { return words.at(index).has_value(); }
};

} // namespace pixmend
