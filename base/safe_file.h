// Files written so that a failure never leaves half of one behind, and files
// opened for reading without waiting on a pipe.
#pragma once

#include <functional>
#include <string>

namespace pixmend {

class Stream;

// Writes the file fileName with write, which may seek within what it wrote
// when the stream it is given canSeek().
//
// A regular file, or a new one, is written whole into a work file beside it
// (".NAME.PID.N.tmp"), synced, and renamed over it only once complete, so a
// save that fails leaves the previous file as it was; the work file takes the
// old file's owner (where allowed) and mode. A symbolic link is followed and
// its target replaced. Anything whose identity others rely on is written
// where it is instead: a device or pipe (in order, as it cannot seek), a file with other hard
// links, a link whose target does not exist yet, and a file in a folder that allows no work file.
//
// Fails with EFCreateError "Cannot create file %s" (fileName as given) when
// the file cannot be created, EWriteError "Stream write error" when the data
// do not reach the disk, and with whatever write raises.
void replaceFile(const std::string& fileName, const std::function<void(Stream&)>& write);

// Makes SIGINT, SIGTERM and SIGHUP remove the work file of a replaceFile in
// progress, then end the process as they would have, so that the exit status
// still tells what ended it. A signal ignored when this is called stays
// ignored. Call it once at start.
void removeWorkFileOnSignals();

// Makes a read from a mapped file (WholeFileReading::Map) that another
// program has cut short end the process with status 1, after removing the
// work file of a replaceFile in progress and writing message (a whole line,
// kept by the caller) on standard error, instead of a crash with a bus error.
// Other bus errors keep their default action. Call it once at start.
void endOnCutShortFile(const char* message);

// Where a system call failed with EFAULT reading failedRead: when that lies in
// a mapped file (which was cut short: the call meets what would be a bus
// error) and endOnCutShortFile is in force, ends the process as it does.
void endIfCutShort(const void* failedRead);

// Opens an existing file for reading only. A named pipe does not wait for a
// writer (reading one without a writer finds it empty); reads block as usual.
// Returns the descriptor, or -1 with errno set.
int openForReading(const std::string& fileName);

// A descriptor from openForReading, closed on every path.
class ReadOnlyFile {
  public:
    explicit ReadOnlyFile(const std::string& fileName) : fd_(openForReading(fileName)) {}
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

} // namespace pixmend
