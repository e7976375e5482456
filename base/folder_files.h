// The files of a folder that came from other people (an unpacked list, say):
// each is opened relative to the folder itself, by a plain name, never
// through a symbolic link, and only when it is a regular file, so that
// nothing outside the folder is read, and no pipe or device is waited on.
#pragma once

#include "base/bytes.h"

#include <cstdint>
#include <limits>
#include <string>

namespace pixmend {

class FolderFiles {
  public:
    // Opens the folder, following links in its own path (the user's).
    // Fails with EFOpenError "Cannot open file %s" and the system's reason.
    explicit FolderFiles(std::string folder);
    ~FolderFiles();
    FolderFiles(const FolderFiles&) = delete;
    FolderFiles& operator=(const FolderFiles&) = delete;

    const std::string& path() const { return path_; }
    std::string pathOf(const std::string& name) const { return path_ + "/" + name; }

    // The whole regular file called name in the folder. Fails with
    // EFOpenError "Cannot open file %s" (the folder's path and name) when it
    // is missing or unreadable (the system's reason), or, with advice saying
    // so, when name is not a plain name, or names a symbolic link, a folder,
    // a pipe or a device, or a file larger than maxSize bytes.
    SharedBytes read(const std::string& name,
                     std::uint64_t maxSize = std::numeric_limits<std::uint64_t>::max()) const;

  private:
    std::string path_;
    int fd_ = -1;
};

} // namespace pixmend
