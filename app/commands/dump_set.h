// Where Dump's numbered set of files lives, and which files are of it.
#pragma once

#include <string>

namespace pixmend {

// A numbered set: the folder that holds it and the name its files start
// with (ships for ships.0000.bmp ...).
struct DumpSet {
    std::string folder; // as given, "." when the name has none
    std::string prefix;
};

// The set whose files numberedFileName makes from baseName: a name given to
// Dump, or unDump's base name.
DumpSet dumpSetOf(const std::string& baseName);

// Whether name (a plain file name) is one of the set's numbered files of a
// kind Dump writes: the prefix, a number suffix, then .bmp, .png, .jpg or
// .gif. All the kinds belong to one set: unDump of PNG files falls back to
// the BMP file of a picture, and each kind may hold pictures stored in a
// format of their own.
bool isDumpSetFile(const std::string& name, const DumpSet& set);

} // namespace pixmend
