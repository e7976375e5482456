// The window's four file dialogs, behind an interface so that tests can
// answer them with scripted names.
#pragma once

#include <optional>
#include <string>

namespace pixmend {

// Open and Save take DXG files; SaveBMP and OpenBMP picture files (BMP or
// PNG); Folder a folder (Unpack and Pack); SavePalette and OpenPalette
// palette files (a RIFF palette chosen to save comes back as "riff:PATH");
// SaveAnimation a GIF file.
enum class DialogKind {
    Open,
    Save,
    SaveBMP,
    OpenBMP,
    Folder,
    SavePalette,
    OpenPalette,
    SaveAnimation
};

class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // Shows the dialog opened on the file name it is given. Returns the
    // chosen absolute path when confirmed, nothing when cancelled.
    virtual std::optional<std::string> execute(DialogKind dialog, const std::string& current) = 0;
};

} // namespace pixmend
