// Files written so that a failure never leaves half of one behind.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace pixmend {

class Stream;

// Writes the file fileName with write, which may seek within what it wrote
// when the stream it is given canSeek(). At every point the file holds its
// previous bytes or its complete new ones.
//
// A regular file, or a new one, is written whole into an unnamed file in its
// folder, synced, and only then given its name (renamed over the previous
// file), after which the folder is synced; it takes the previous file's
// owner (where allowed) and mode. Where the file system has no unnamed
// files, a named work file (".NAME.pixmend.PID.N.tmp") takes its place, and
// work files of processes that are gone are removed by the next save into
// the folder. A symbolic link is followed, also to a target still to be made.
//
// A file with other hard links keeps its identity: the new bytes are made
// whole beside it first, the previous ones copied beside them
// (".NAME.pixmend.PID.N.old"), then the new bytes are copied over the file
// and synced; on any failure the previous bytes are put back, and the copy
// is removed once either is done (a process killed meanwhile leaves it for
// the user). A copy the system refuses to remove is emptied, and the next
// save into the folder removes it once its process is gone. A pipe or device is written in order
// where it is; a pipe that no program reads, or whose reader leaves, fails the save.
//
// Before the file is replaced, every file read through a mapping is checked
// (changedMappedFile): one that changed fails the save, and the file is left.
//
// Fails with EFCreateError "Cannot create file %s" (fileName as given) when
// the file or its work file cannot be created, EWriteError "Stream write
// error" when the data do not reach the disk, with the system's reason, and
// with whatever write raises.
void replaceFile(const std::string& fileName, const std::function<void(Stream&)>& write);

// A name for work beside target, ".NAME.pixmend.PID.N.tmp" in target's folder:
// unique within this process, and recognised by leftByGoneProcess.
std::string workNameBeside(const std::string& target);

// Whether name (a name in a folder, no path) is a work name of a process
// that is no longer running: the work of a run that was killed.
bool leftByGoneProcess(std::string_view name);

// Fails with "Stream read error" and the advice "FILE changed while it was
// being read" when a file read through a mapping changed since (see
// changedMappedFile); for the end of every command that read one.
void failIfMappedFileChanged();

// Makes SIGINT, SIGTERM and SIGHUP remove the work file of a replaceFile in
// progress, then end the process as they would have, so that the exit status
// still tells what ended it. A signal ignored when this is called stays
// ignored. Call it once at start.
void removeWorkFileOnSignals();

} // namespace pixmend
