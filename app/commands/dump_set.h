// Where Dump's numbered set of files lives, and which files are of it.
#pragma once

#include <string>

namespace pixmend {

// A numbered set: the folder that holds it, the name its files start with
// (ships for ships.0000.bmp ...), and the extension of its pictures.
struct DumpSet {
    std::string folder; // as given, "." when the name has none
    std::string prefix;
    std::string extension; // "bmp" or "png"
};

// The set whose files numberedFileName makes from baseName: a name given to
// Dump, or unDump's base name.
DumpSet dumpSetOf(const std::string& baseName);

// Whether name (a plain file name) is one of the set's numbered files: the
// prefix, a number suffix, then the set's extension, or .jpg or .gif (the
// pictures stored in a format of their own). A BMP set and a PNG set of one
// name live side by side: each is replaced without the other's pictures.
bool isDumpSetFile(const std::string& name, const DumpSet& set);

// Whether name (a plain file name) is a numbered file of some set: a
// prefix, a number suffix, then a picture's extension (ships.000A.bmp).
bool isNumberedDumpFile(const std::string& name);

} // namespace pixmend
