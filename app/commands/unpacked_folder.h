// An image list as a folder a person can read and diff: pictures.json holds,
// in list order, each picture's name, settings, file and what it takes to
// write its payload back the way it was; beside it one file per picture, a
// PNG where that gives the payload back byte for byte, else the picture's
// own file (.bmp, .dib, .ico, .emf, .wmf) or its stored data (.data).
#pragma once

#include "imagelist/picture_collection.h"

#include <memory>
#include <string>

namespace pixmend {

inline constexpr const char* kUnpackedListFile = "pictures.json";

// Writes the folder (made when missing) through replaceFile. Files of the
// folder that no picture names are left alone.
void unpackList(const PictureCollection& pictures, const std::string& folder);

// Builds an image list from a folder unpackList wrote (or a person edited).
// A PNG that no longer holds the picture's exact form becomes a bitmap of
// the PNG's depth. Fails with EInvalidGraphic (or the file's read error),
// naming what is wrong, for a pictures.json it cannot take.
std::unique_ptr<ImageList> packList(const std::string& folder);

} // namespace pixmend
