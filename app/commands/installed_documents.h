// Where the package's documents are: the README (the manual beside the
// manual pages), the copyright file and the changelog.
#pragma once

#include <string>

namespace pixmend {

// The licence the About box and the about command name.
inline constexpr const char* kLicenseName = "MIT License";

// share/doc/pixmend beside the running program's bin/ folder when it holds
// the README (an installed program, wherever it was installed); else the
// folder the build installs the documents to.
std::string documentFolder();

// The README in documentFolder().
std::string manualFile();

} // namespace pixmend
