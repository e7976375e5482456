// Checks of an image list that the format allows but games trip over: names
// a lookup cannot tell apart, pattern cells that do not fit the picture, a
// transparent colour no pixel has, and pictures nothing here can read.
// pixmend-cli's check command and the window's list both use them.
#pragma once

#include "app/commands/picture_properties.h"
#include "base/name_text.h"
#include "imagelist/picture_collection.h"

#include <optional>
#include <string>
#include <vector>

namespace pixmend {

enum class FindingKind {
    DuplicateName,     // another picture has the very same name
    EmptyName,         // the name is empty
    PatternMisfit,     // the cells (with their gaps) do not divide the picture
    UnusedTransparent, // Transparent is on, but no pixel has the colour
    NoReader,          // a kind this program keeps but cannot read
};

struct Finding {
    FindingKind kind;
    // What is wrong, in a user's words, without the picture's index or name;
    // names of other pictures in it are their stored bytes.
    std::string text;
};

struct PictureFindings {
    int index = 0;
    std::vector<Finding> findings;
};

// The name findings alone, which need no pixels: one entry per picture in
// list order, empty where the name is fine.
std::vector<std::vector<Finding>> nameFindings(const PictureCollection& pictures);

// Every check, for the pictures that have findings, in list order. Draws
// each transparent picture once, to look for its colour.
std::vector<PictureFindings> checkList(const PictureCollection& pictures);

// What Check would find in the picture at index were one of its settings
// value (a name as its stored bytes), by the checks that judge that setting
// alone: the name's, the pattern's along the setting's axis, or the
// transparent colour's. For a form that shows them as a value is typed,
// before it is set.
std::vector<Finding> settingFindings(const PictureCollection& pictures, int index,
                                     PictureSetting setting, const SettingValue& value);

// A line per finding, "INDEX "NAME": TEXT", then a closing line with the
// counts; names shown as text.
std::string checkReport(const std::vector<PictureFindings>& found,
                        const PictureCollection& pictures, const NameDecoder& names);

// {"file": ..., "pictures": N, "clean": true|false, "findings": [{"index": I,
// "name": ..., "problems": [{"kind": ..., "text": ...}, ...]}, ...]}, ending
// in a newline. file is null when no file was loaded.
std::string checkJson(const std::optional<std::string>& file,
                      const std::vector<PictureFindings>& found, const PictureCollection& pictures,
                      const NameDecoder& names);

// "duplicate-name", "empty-name", "pattern-misfit", "unused-transparent-color",
// "no-reader": the kind as the JSON document names it.
const char* findingKindName(FindingKind kind);

} // namespace pixmend
