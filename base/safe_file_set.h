// Sets of files that live in a folder among other files and change as a
// whole: a failure, a kill or a second writer at the same time leaves the
// previous set or the complete new one to whoever reads the set under its
// lock, never files of both.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pixmend {

class Stream;

// Holds a set's folder locked (flock, exclusive) while it lives, after
// finishing what killed or failed runs on the set left: a switch that was
// recorded is completed, other work of processes that are gone is removed.
// Writers of the set take it for their switch, readers for their reading, so
// that a reader never meets a set half switched. A folder that is missing or
// whose file system cannot lock is read without the lock.
//
// Fails with EFCreateError "Cannot create file %s", naming the file of the
// set that could not be put in place, when a recorded switch cannot be
// completed.
class FileSetLock {
  public:
    // The set called key (a plain name; each set in a folder has its own)
    // in folder.
    FileSetLock(const std::string& folder, const std::string& key);
    ~FileSetLock();
    FileSetLock(const FileSetLock&) = delete;
    FileSetLock& operator=(const FileSetLock&) = delete;

    int folderFd() const { return folder_; }

  private:
    int folder_ = -1;
};

// Takes the files of the new set, each written whole and synced beside the
// folder's own until the switch.
class FileSetWriter {
  public:
    // Writes the file name (a plain name, each once) with write. Fails with
    // EFCreateError "Cannot create file %s" or EWriteError "Stream write
    // error", naming the file by its place in the folder, and with whatever
    // write raises.
    void write(const std::string& name, const std::function<void(Stream&)>& write);

    const std::vector<std::string>& written() const { return written_; }

  private:
    friend void replaceFileSet(const std::string&, const std::string&,
                               const std::function<bool(const std::string&)>&,
                               const std::function<void(FileSetWriter&)>&);
    FileSetWriter(std::string folder, std::string workPath);
    std::string folder_;
    std::string workPath_; // the work folder, made at the first file
    int files_ = -1;       // its folder of files once made
    std::vector<std::string> written_;
};

// Writes the set called key in folder (which must exist) anew through write.
// The files go into a work folder inside folder (".KEY.set.pixmend.PID.N.tmp"),
// then, under the set's FileSetLock, the switch is recorded in that work
// folder (the new files, and the files of the previous set that inSet
// accepts and the new one lacks), each file that is replaced or goes gets a
// second name in the work folder, the new files are renamed into place and
// only then the lacking ones removed, and the work folder goes. Programs
// that do not take the lock may see a mixed set only while those renames
// and removals run. A run killed during the switch is completed by the next
// FileSetLock on the set; one killed before leaves its work folder for the
// next to remove. A failure or a cancel thrown by write leaves the previous
// set as it was and nothing beside it; a write that writes nothing switches
// nothing, and still settles what killed runs left. The files take the mode
// (and where allowed the owner) of the files they replace; a link with a
// file's name is replaced, not followed.
void replaceFileSet(const std::string& folder, const std::string& key,
                    const std::function<bool(const std::string&)>& inSet,
                    const std::function<void(FileSetWriter&)>& write);

} // namespace pixmend
