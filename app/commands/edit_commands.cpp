/*
 * Turns each edit command's argument into a checked EditStep, then runs steps one at a time
 * against the workbench's image list. parseEditStep catches what needs no picture: bad numbers,
 * unknown setting names and values a known setting refuses. It throws MalformedArgument for these.
 * EditSession keeps selected_ across steps. run checks indices against the current list and throws
 * EListError. Select and Add set the selection; Rename, Set, Replace, Remove, Move and Export need
 * it.
 */
#include "app/commands/edit_commands.h"

#include "app/commands/picture_edits.h"
#include "app/commands/workbench.h"
#include "base/errors.h"
#include "base/name_text.h"
#include "imagelist/property_stream.h"

#include <charconv>

namespace pixmend {

namespace {

std::optional<int> parseIndex(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    // from_chars reports an overflow as an error, and stop shows trailing text: "12a" stops at
    // 'a', so it is refused.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // "-3" parses to -3 and is refused by value < 0.
    if (text.empty() || error != std::errc() || stop != end || value < 0)
        return std::nullopt;
    return value;
}

bool allDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

} // namespace

EditStep parseEditStep(EditCommand command, std::string_view commandName, std::string argument) {
    const std::string name(commandName);
    EditStep step;
    step.command = command;
    switch (command) {
    case EditCommand::Select:
        // Digits are an index; anything else is a name.
        if (allDigits(argument)) {
            // With only digits in the text, an overflow such as "99999999999" is the one failure
            // left, which is why the message says out of range.
            step.index = parseIndex(argument);
            if (!step.index)
                throw MalformedArgument(name + ": index out of range: " + argument);
        }
        break;
    case EditCommand::Move:
        step.index = parseIndex(argument);
        if (!step.index)
            throw MalformedArgument(name + ": not an index: " + argument);
        break;
    case EditCommand::Set: {
        // The first "=" splits, so "Hint=a=b" sets Hint to "a=b".
        const std::size_t equals = argument.find('=');
        if (equals == std::string::npos)
            throw MalformedArgument(name + ": expected PROP=VALUE: " + argument);
        const std::string property = argument.substr(0, equals);
        step.setting = findSetting(property);
        step.value = argument.substr(equals + 1);
        if (!step.setting) {
            // Other writers' settings are known only once the picture is:
            // any name that a property can have waits for it.
            if (!isValidIdent(property))
                throw MalformedArgument(name + ": unknown property: " + property);
            // extraName holds the name until run, when it can be checked against the selected
            // picture's extras.
            step.extraName = property;
            break;
        }
        // Tried on a scratch item, so a bad value is found before anything runs.
        PictureCollection scratch;
        try {
            // setSetting's Exception is turned into MalformedArgument with the command's name in
            // front.
            setSetting(scratch.addItem(), *step.setting, step.value);
        } catch (const Exception& error) {
            throw MalformedArgument(name + ": " + error.message());
        }
        break;
    }
    case EditCommand::Rename:
    case EditCommand::Add:
    case EditCommand::Replace:
    case EditCommand::Export:
        if (argument.empty())
            throw MalformedArgument(name + ": the argument is empty");
        break;
    case EditCommand::Remove:
        break;
    }
    // The argument is moved only after every check above has read it.
    step.argument = std::move(argument);
    return step;
}

std::optional<int> EditSession::selected() const {
    // selected_ stays as it was when the list shrinks, so an index past the end reads as no
    // selection.
    if (selected_ < 0 || selected_ >= bench_.imageList().items().count())
        return std::nullopt;
    return selected_;
}

int EditSession::requireSelection(std::string_view command) const {
    const std::optional<int> index = selected();
    if (!index)
        throw EListError(std::string(command) +
                         ": no picture is selected (use select or add first)");
    return *index;
}

int EditSession::findByName(const std::string& name) const {
    const PictureCollection& pictures = bench_.imageList().items();
    // An exact stored name wins; otherwise the first picture whose decoded name matches, in index
    // order.
    if (const NamedItem* found = pictures.find(name))
        return found->index();
    // Names stored in a code page match the text they show as.
    for (int i = 0; i < pictures.count(); ++i)
        if (bench_.nameDecoder().text(pictures.items(i).name()) == name)
            return i;
    throw EListError("select: no picture named " + name);
}

void EditSession::run(const EditStep& step) {
    PictureCollection& pictures = bench_.imageList().items();
    switch (step.command) {
    case EditCommand::Select:
        if (step.index) {
            // Parsing refused only negative indices; the upper bound depends on the list as it is
            // now.
            if (*step.index >= pictures.count())
                throw EListError("select: no picture at index " + step.argument +
                                 " (the list has " + std::to_string(pictures.count()) + ")");
            selected_ = *step.index;
        } else {
            selected_ = findByName(step.argument);
        }
        break;
    case EditCommand::Rename:
        renamePicture(bench_, requireSelection("rename"), step.argument);
        break;
    case EditCommand::Set: {
        const int index = requireSelection("set");
        if (step.setting) {
            setPictureSetting(bench_, index, *step.setting, step.value);
            break;
        }
        // A name that no known setting matched must be one of this picture's extras.
        const ExtraProperty* extra =
            findExtraProperty(pictures.items(index).extras(), step.extraName);
        if (extra == nullptr)
            throw EListError("set: picture " + std::to_string(index) + " has no setting " +
                             step.extraName);
        // A text the list's code page cannot hold is refused as a name is.
        if (extra->value.kind == ExtraValue::Kind::Text)
            bench_.storedName(step.value);
        try {
            setPictureExtraSetting(bench_, index, step.extraName, step.value);
        } catch (const EConvertError& error) {
            // Its kind is known only now: the value is checked here.
            throw EConvertError("set: " + error.message());
        }
        break;
    }
    case EditCommand::Add:
        // addPicture's returned index makes the new picture the selection.
        selected_ = addPicture(bench_, step.argument);
        break;
    case EditCommand::Replace:
        replacePicture(bench_, requireSelection("replace"), step.argument);
        break;
    case EditCommand::Remove:
        // The next picture takes the removed one's place and stays selected.
        removePicture(bench_, requireSelection("remove"));
        break;
    case EditCommand::Move: {
        const int from = requireSelection("move");
        // The target is checked against the list before the move, and the selection follows the
        // picture to its new index.
        if (*step.index >= pictures.count())
            throw EListError("move: no index " + step.argument + " (the list has " +
                             std::to_string(pictures.count()) + ")");
        movePicture(bench_, from, *step.index);
        selected_ = *step.index;
        break;
    }
    case EditCommand::Export:
        exportPicture(bench_, requireSelection("export"), step.argument);
        break;
    }
}

} // namespace pixmend
