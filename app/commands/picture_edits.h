// Edits of the image list one picture at a time, shared by the picture
// window, the main window's list and pixmend-cli. Each edit either happens
// whole or fails with an error and changes nothing; after each the
// Workbench's names (and the list box fed from them) follow the list, and
// the Workbench counts the pictures as changed.
#pragma once

#include "app/commands/picture_properties.h"

#include <string>

namespace pixmend {

class Workbench;

// The name a picture read from fileName gets: the file name without its
// folder and its extension.
std::string pictureNameFromFile(const std::string& fileName);

// Names are given as UTF-8 text and stored in the list's code page (see
// Workbench::storedName); a name it cannot hold fails and changes nothing.
void renamePicture(Workbench& bench, int index, const std::string& name);
// Sets one of the eight settings from its text form; a value the setting
// refuses fails and changes nothing.
void setPictureSetting(Workbench& bench, int index, PictureSetting setting,
                       const std::string& text);
// Sets a setting this format version does not name, keeping its kind. A text
// is stored in the list's code page, as a name is, and refused as a name is.
void setPictureExtraSetting(Workbench& bench, int index, std::string_view name,
                            const std::string& text);
// Appends a picture read from a BMP or DIB file, with a new item's settings,
// named after the file. Answers its index.
int addPicture(Workbench& bench, const std::string& fileName);
// The picture at index takes the file's image; its name and settings stay.
void replacePicture(Workbench& bench, int index, const std::string& fileName);
void removePicture(Workbench& bench, int index);
void movePicture(Workbench& bench, int from, int to);
// Writes the picture's image as Dump writes it. A picture with no image
// fails, as there is nothing to write.
void exportPicture(Workbench& bench, int index, const std::string& fileName);

} // namespace pixmend
