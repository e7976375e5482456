/*
 * Checks a command's argument words before it runs, and turns checked words into the values the
 * runs use. checkArguments first refuses any missing non-option word, then checks each given word
 * by its kind through checkWord. An action word sends the word after it through checkWord under
 * the action's own kind, and an option tied to one action is refused after another. fileArgument,
 * selectedPicture, numberOf and paletteEntryOf are read while a command runs; numberOf relies on
 * checkArguments having passed the word already.
 */
#include "app/commands/command_arguments.h"

#include "app/commands/edit_commands.h"
#include "app/commands/file_rules.h"
#include "app/commands/picture_palette.h"
#include "base/errors.h"
#include "base/platform.h"
#include "dib/palette_file.h"

#include <charconv>
#include <system_error>

namespace pixmend {

namespace {

bool isFolder(const std::string& path) {
    return platform::isFolder(path);
}

bool namesFile(ArgumentKind kind) {
    using enum ArgumentKind;
    return kind == FileToRead || kind == FileToWrite || kind == DumpFile || kind == Folder;
}

// Takes whole words only, because from_chars accepts no '+', no spaces and nothing after the
// digits: "12" gives 12, while "12x", " 12" and a value past int's range give none; "-3" gives -3.
std::optional<int> wholeNumber(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// An empty word where a name is needed: the lone word of an edit command is
// its argument; a command that names several files calls each a file name.
[[noreturn]] void refuseEmpty(const CommandDescription& command, const std::string& name) {
    // Counts the arguments that name a file, folder or dump file: thumbnail's IN and OUT make 2,
    // so its message speaks of the file name.
    std::size_t files = 0;
    for (const ArgumentDescription& argument : command.arguments)
        files += namesFile(argument.kind) ? 1 : 0;
    // An edit command's lone argument takes this branch even when it is a file, so add with an
    // empty word says the argument is empty.
    if (command.group == CommandGroup::Edit && command.arguments.size() == 1)
        throw MalformedArgument(name + ": the argument is empty");
    throw MalformedArgument(name +
                            (files > 1 ? ": the file name is empty" : ": the FILE is empty"));
}

// "export, import, remap or set".
std::string actionNames(const CommandDescription& command) {
    std::string text;
    // With four actions the separators run ", ", ", ", " or "; a single action is its name alone,
    // and none gives an empty text.
    for (std::size_t i = 0; i < command.actions.size(); ++i) {
        if (i > 0)
            text += i + 1 == command.actions.size() ? " or " : ", ";
        text += command.actions[i].name;
    }
    return text;
}

// kind comes apart from argument because an action's value word is checked by the action's kind,
// while argument still describes the ActionValue slot.
void checkWord(const CommandDescription& command, const ArgumentDescription& argument,
               ArgumentKind kind, const std::string& name, const std::string& word) {
    using enum ArgumentKind;
    switch (kind) {
    case FileToRead:
    case FileToWrite:
    case Folder:
    case NameText:
        if (word.empty())
            refuseEmpty(command, name);
        break;
    case DumpFile:
        if (word.empty())
            refuseEmpty(command, name);
        // A name of a kind dump does not write is refused before anything
        // runs; a folder takes the DXG file's name.
        if (word != "-" && !word.ends_with('/') && !isFolder(word) && !isDumpFileName(word))
            throw MalformedArgument(dumpExtensionRefusal(word));
        break;
    case IndexOrName:
        // These three edit words are checked by parsing them as the matching edit step, and the
        // parsed result is dropped.
        parseEditStep(EditCommand::Select, name, word);
        break;
    case Index:
        parseEditStep(EditCommand::Move, name, word);
        break;
    case Setting:
        parseEditStep(EditCommand::Set, name, word);
        break;
    case Number: {
        const std::optional<int> value = wholeNumber(word);
        // The bounds come from the description: a thumbnail SIZE of 0 gives "thumbnail: SIZE must
        // be 1 to " followed by kMaxThumbnailSize and ": 0".
        if (!value || *value < argument.least || *value > argument.most)
            throw MalformedArgument(name + ": " + std::string(argument.word) + " must be " +
                                    std::to_string(argument.least) + " to " +
                                    std::to_string(argument.most) + ": " + word);
        break;
    }
    case Option:
        // Each option is refused in its own words: "rate=0: the rate is 1
        // to 60 frames a second".
        if (argument.accepts != nullptr && !argument.accepts(word))
            throw MalformedArgument(name + ": " + word + ": " + std::string(argument.rule));
        break;
    case PaletteFile:
        if (word.empty())
            refuseEmpty(command, name);
        if (!paletteTargetOf(word))
            throw MalformedArgument(name + ": " + word + " is not a palette file name (use " +
                                    kPaletteNameRule + ")");
        break;
    case PaletteEntry:
        if (!paletteEntryOf(word))
            throw MalformedArgument(name + ": expected INDEX=#RRGGBB: " + word);
        break;
    case Action:
    case ActionValue:
        break; // checked together, below
    }
}

} // namespace

CommandArguments checkArguments(const CommandDescription& command,
                                std::vector<std::optional<std::string>> words) {
    const std::string name(command.name);
    // Extra words are dropped and absent ones padded, so words[i] always pairs with arguments[i]
    // below.
    words.resize(command.arguments.size());
    // A word missing is told before any word given is checked.
    for (std::size_t i = 0; i < words.size(); ++i)
        if (!words[i] && command.arguments[i].kind != ArgumentKind::Option)
            throw MalformedArgument(name + (command.group == CommandGroup::Edit
                                                ? " needs an argument"
                                                : " needs a " + argumentText(command)));
    for (std::size_t i = 0; i < words.size(); ++i) {
        const ArgumentDescription& argument = command.arguments[i];
        if (!words[i])
            continue;
        if (argument.kind != ArgumentKind::Action) {
            // An ActionValue word is skipped on its own turn because it was already checked
            // together with the action before it.
            if (argument.kind != ArgumentKind::ActionValue)
                checkWord(command, argument, argument.kind, name, *words[i]);
            continue;
        }
        // The action's word is checked by the action's kind first, under
        // the action's name; a word for an unknown action as a file.
        const std::string& action = *words[i];
        const ActionDescription* found = nullptr;
        for (const ActionDescription& known : command.actions)
            if (known.name == action)
                found = &known;
        // The value is checked before the action is known to exist, so an unknown action with an
        // empty word reports the empty word first.
        if (i + 1 < words.size() && words[i + 1])
            checkWord(command, command.arguments[i + 1],
                      found != nullptr ? found->kind : ArgumentKind::FileToRead,
                      name + " " + action, *words[i + 1]);
        if (found == nullptr)
            throw MalformedArgument(name + ": unknown action " + action + " (" +
                                    actionNames(command) + ")");
        // An option of one action alone, given to another.
        for (std::size_t j = i + 1; j < words.size(); ++j) {
            const ArgumentDescription& option = command.arguments[j];
            if (words[j] && !option.onlyForAction.empty() && option.onlyForAction != action)
                throw MalformedArgument(name + " " + action + ": " + std::string(option.key) +
                                        " is for " + name + " " +
                                        std::string(option.onlyForAction) + " alone");
        }
    }
    return CommandArguments{std::move(words)};
}

std::string fileArgument(RememberedNames& names, FileCommand command, std::string_view commandName,
                         const std::string& word) {
    const std::string& offered = names.offered(command);
    // "-" returns the offered name as it is stored: it is not made absolute and not remembered
    // again.
    if (word == "-") {
        if (offered.empty())
            throw MalformedArgument(std::string(commandName) + ": no file name to use");
        return offered;
    }
    std::string chosen = absolutePath(word);
    // For dump, a folder word such as /out with an offered name gets a / and the offered name's
    // file part appended. With no offered name, the folder is kept as given.
    if (command == FileCommand::Dump && !offered.empty() &&
        (chosen.ends_with('/') || isFolder(chosen))) {
        if (!chosen.ends_with('/'))
            chosen += '/';
        chosen += extractFileName(offered);
    }
    // The chosen name is remembered, so a later - for this command reuses it.
    names.given(command, chosen);
    return chosen;
}

std::string absolutePath(const std::string& word) {
    return platform::absolutePath(word);
}

int selectedPicture(const CommandContext& context, std::string_view commandName) {
    const std::optional<int> index = context.edits.selected();
    if (!index)
        throw EListError(std::string(commandName) +
                         ": no picture is selected (use select or add first)");
    return *index;
}

int numberOf(std::string_view word) {
    // A word that checkArguments would refuse gives 0 here rather than an error.
    return wholeNumber(word).value_or(0);
}

std::optional<PaletteEntryValue> paletteEntryOf(std::string_view word) {
    const std::size_t equals = word.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    // "12=#FF0000" gives entry 12. "=#FF0000" fails to parse an index, and "256=..." is past the
    // table.
    int entry = -1;
    const char* end = word.data() + equals;
    const auto [stop, error] = std::from_chars(word.data(), end, entry);
    const std::optional<Rgb> color = parseHexColor(word.substr(equals + 1));
    if (error != std::errc() || stop != end || entry < 0 || entry > 255 || !color)
        return std::nullopt;
    return PaletteEntryValue{entry, *color};
}

} // namespace pixmend
