// Folders written so that they change as a whole: a failure, a kill or a
// second writer at the same time leaves the previous folder or a complete
// new one, never new files beside old ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pixmend {

// Takes the files of the new folder, each written whole and synced.
class FolderWriter {
  public:
    // Writes into the work folder open as fd (at workPath, where the system
    // opens by path); messages name the files by folder.
    FolderWriter(int fd, std::string folder, std::string workPath = {})
        : fd_(fd), folder_(std::move(folder)), workPath_(std::move(workPath)) {}

    // Writes the file name (a plain name, each once) of the new folder. Fails
    // with EFCreateError "Cannot create file %s" or EWriteError "Stream write
    // error", naming the file by the folder's path.
    void write(const std::string& name, const std::uint8_t* data, std::size_t size);

    const std::vector<std::string>& written() const { return written_; }

  private:
    int fd_;
    std::string folder_;
    std::string workPath_;
    std::vector<std::string> written_;
};

// Writes the folder anew through write: the new files go into a work folder
// beside it (".NAME.pixmend.PID.N.tmp"), the entries of the folder that write
// does not replace follow them there (hard links, so a file edited since
// stays one file; folders inside follow after the switch), and the work
// folder then takes the folder's place in one step (renameat2 with
// RENAME_EXCHANGE); the previous folder is removed. A symbolic link given as
// the folder is followed, as a save follows one to a file; the folder and
// its parents are made when missing. Nothing is written through a link
// inside the folder: a link with an output's name is replaced.
//
// Nothing it did not write is removed or hidden. Before the switch every
// entry of the previous folder is accounted for: a folder that cannot be
// read to its end fails with EReadError "Stream read error", and an entry
// that cannot be carried over, or that has an output's name and is no file
// or link (a folder, a pipe), with EFCreateError naming it; the folder is
// then as it was. When an entry cannot move across after the switch, what
// moved goes back and the folders exchange again. A work name that another
// entry already has is passed over. Once the new folder is in place, a sync
// that fails raises EWriteError "Folder %s is written; its entry may not be
// durable yet".
//
// Work left by a run that was killed is settled by the next run on the same
// folder: a previous folder's subfolders go back into the folder where it
// lacks them, and the rest is removed.
//
// Where the work folder cannot be made beside the folder (a parent the user
// may not write) or cannot take its place (a mount point, a file system
// without the exchange), it is made inside the folder and its files are
// renamed over the folder's one by one, in the order written: a kill in
// that moment leaves some files new.
void replaceFolder(const std::string& folder, const std::function<void(FolderWriter&)>& write);

} // namespace pixmend
