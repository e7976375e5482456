// An image list as a folder a person can read and diff: pictures.json holds,
// in list order, each picture's name, settings, file and what it takes to
// write its payload back the way it was; beside it one file per picture, a
// PNG where that gives the payload back byte for byte, else the picture's
// own file (.bmp, .dib, .ico, .emf, .wmf) or its stored data (.data).
#pragma once

#include "app/commands/color_reduction.h"
#include "imagelist/picture_collection.h"

#include <map>
#include <vector>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace pixmend {

inline constexpr const char* kUnpackedListFile = "pictures.json";

// Writes the folder (made when missing) as a whole through replaceFolder:
// a failed, killed or concurrent unpack leaves the previous folder or the new
// one. Files of the folder that no picture names stay in it.
void unpackList(const PictureCollection& pictures, const std::string& folder);

struct PackedList {
    std::unique_ptr<ImageList> list;
    // unDump's depth warning for each PNG repainted in another depth.
    std::vector<std::string> warnings;
    // By picture index, the recorded table of each indexed picture whose
    // PNG came back in another depth or table.
    std::map<int, FormerColors> formerColors;
};

// Builds an image list from a folder unpackList wrote (or a person edited).
// A PNG that no longer holds the picture's exact form becomes a bitmap of
// the PNG's depth. Fails with EInvalidGraphic (or the file's read error),
// naming what is wrong, for a pictures.json it cannot take.
PackedList packList(const std::string& folder);

// pictures.json (bounded: see readBoundedJson) and its picture files are
// taken from the folder's own files, never through a link; a larger
// pictures.json is refused unread.
inline constexpr std::uint64_t kMaxListFileSize = std::uint64_t{1} << 30;

// The same from pictures.json's text and a reader of the files it names
// (plain names), for a folder held elsewhere.
using FileReader = std::function<SharedBytes(const std::string& name)>;
PackedList packListFrom(std::string_view listText, const FileReader& readFile);

} // namespace pixmend
