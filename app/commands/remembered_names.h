// The file names the file commands offer next: the window's dialogs open on
// them, and pixmend-cli's "-" reuses them.
#pragma once

#include <array>
#include <string>

namespace pixmend {

// The commands that are given a file by the user.
enum class FileCommand { Load, Save, Dump, Undump };

class RememberedNames {
  public:
    // The name last given to the command; for Dump, the loaded DXG file's
    // name with .bmp until one is given. Empty when there is none yet.
    const std::string& offered(FileCommand command) const {
        return names_[static_cast<std::size_t>(command)];
    }
    // The user named this file for the command: kept even when the command
    // then fails.
    void given(FileCommand command, std::string fileName) {
        names_[static_cast<std::size_t>(command)] = std::move(fileName);
    }
    // The DXG file was loaded, or the list saved under its name: Dump
    // offers its name with .bmp.
    void loaded(const std::string& dxgFile);

  private:
    std::array<std::string, 4> names_;
};

} // namespace pixmend
