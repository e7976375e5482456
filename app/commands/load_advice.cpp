/*
 * Turns a load failure's message into one sentence of advice. peelLevels strips the nested "Error
 * reading OWNER.PATH: " wrappers. loadAdvice then decides whether the failure lies inside a
 * picture item or in the file as a whole. itemProblem words an item's failure from its property
 * path, and fileProblem words a file's failure from the outermost level. Known inner messages are
 * matched against the reader's error constants, and any other inner text is passed through.
 */
#include "app/commands/load_advice.h"

#include "base/errors.h"
#include "base/text.h"
#include "imagelist/property_stream.h"

#include <string_view>
#include <vector>

namespace pixmend {

namespace {

// One level of "Error reading OWNER.PATH: INNER".
struct ReadingLevel {
    std::string owner;
    std::string path;
};

// Takes the levels off the front of message; what is left is the innermost.
std::vector<ReadingLevel> peelLevels(std::string_view& message) {
    constexpr std::string_view kPrefix = "Error reading ";
    std::vector<ReadingLevel> levels;
    while (message.starts_with(kPrefix)) {
        const std::string_view rest = message.substr(kPrefix.size());
        // The owner ends at the first dot, and the path runs from there to the next ": ", so a
        // path may hold more dots. "A.Picture.Data: X" gives owner A and path Picture.Data, and
        // leaves X.
        const std::size_t dot = rest.find('.');
        const std::size_t colon = rest.find(": ", dot == std::string_view::npos ? 0 : dot);
        // A wrapper lacking a dot or ": " is not peeled and stays part of the innermost message.
        if (dot == std::string_view::npos || colon == std::string_view::npos)
            break;
        levels.push_back(
            {std::string(rest.substr(0, dot)), std::string(rest.substr(dot + 1, colon - dot - 1))});
        message = rest.substr(colon + 2);
    }
    return levels;
}

bool isPictureData(std::string_view path) {
    return sameTextAscii(path, "Picture.Data");
}

// What is wrong with a picture item's property at path.
std::string itemProblem(const std::string& path, std::string_view inner) {
    if (isPictureData(path)) {
        if (inner == kStreamReadError)
            return "its picture data is cut short";
        return "its picture data cannot be read (" + std::string(inner) +
               "); the picture may be damaged, or of a kind whose data this program cannot read";
    }
    if (inner == kStreamReadError)
        return "the file ends inside its setting " + path + "; the file is cut short";
    if (inner == kPropertyDoesNotExist)
        return "its setting " + path +
               " cannot be read: its value is of no kind the format has, or the name goes "
               "through something the picture does not have";
    if (inner == kInvalidPropertyValue)
        return "its setting " + path + " holds a value this setting cannot take";
    if (inner == kInvalidPropertyPath)
        return "its setting " + path + " goes through a setting that holds no object";
    return "its setting " + path + ": " + std::string(inner);
}

// The same for the file as a whole, outside any picture.
std::string fileProblem(const std::vector<ReadingLevel>& levels, std::string_view inner) {
    if (!levels.empty()) {
        // Only the outermost level is judged. A List level arrives here when fewer than two levels
        // were peeled or no item had begun.
        const std::string& path = levels.front().path;
        if (sameTextAscii(path, "List")) {
            if (inner == kStreamReadError)
                return "the file ends inside its list of pictures; the file is cut short";
            return "its list of pictures is malformed (" + std::string(inner) + ")";
        }
        if (inner == kStreamReadError)
            return "the file ends inside its setting " + path + "; the file is cut short";
        return "its setting " + path + " cannot be read (" + std::string(inner) + ")";
    }
    if (inner == kInvalidStreamFormat)
        return "this is not a DXG image list (its first bytes are not those of one)";
    if (inner == kStreamReadError)
        return "the file is cut short";
    if (inner.starts_with("Class "))
        return "it holds a component of its own after the list of pictures, which this program "
               "does not know";
    if (inner.ends_with("is not a valid component name"))
        return "its root has a name that is not an identifier";
    return std::string(inner);
}

} // namespace

std::string loadAdvice(const PictureCollection& partlyRead, const std::string& message) {
    std::string_view inner = message;
    const std::vector<ReadingLevel> levels = peelLevels(inner);
    // A failure inside an item is wrapped twice: List, then the item's path;
    // the item is the last one the load had begun.
    if (levels.size() >= 2 && sameTextAscii(levels[0].path, "List") && partlyRead.count() > 0) {
        // The load stops at the failing item, so the last item begun is the one that failed: with
        // 3 items begun, the advice names picture 2.
        const int index = partlyRead.count() - 1;
        const std::string& name = partlyRead.items(index).name();
        std::string picture = "picture " + std::to_string(index);
        // The stored name is inserted as it is, without decoding.
        if (!name.empty())
            picture += " (\"" + name + "\")";
        // Only the second level's path is used. Deeper levels are dropped, and inner is the
        // innermost text.
        return picture + ": " + itemProblem(levels[1].path, inner);
    }
    return fileProblem(levels, inner);
}

} // namespace pixmend
