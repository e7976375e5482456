// What the info command prints about an image list: a table for people, one
// row per picture, or one JSON document for programs. Both are made from the
// picture property model; names are shown as text (see NameDecoder).
#pragma once

#include "base/name_text.h"
#include "imagelist/picture_collection.h"

#include <optional>
#include <string>

namespace pixmend {

// A header line, then one line per picture in list order; columns aligned,
// control characters in names as \xNN.
std::string infoTable(const PictureCollection& pictures, const NameDecoder& names);

// {"file": ..., "nameEncoding": ..., "pictures": [...]}, ending in a
// newline. file is null when no file was loaded; nameEncoding is the code
// page the names are read in (they are given as UTF-8 text).
std::string infoJson(const std::optional<std::string>& file, const PictureCollection& pictures,
                     const NameDecoder& names);

} // namespace pixmend
