// Memory that follows the data still used, and files mapped into it: the
// page-releasing storage behind SharedBytes, the process-wide record of the
// files mapped now, what keeps their bytes when a file is rewritten, copies
// from a mapped file straight into another, and what happens when another
// program changes or cuts short a file while it is mapped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pixmend {

// Which file: its device and inode numbers.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A buffer aligned to memory pages with a count of the ranges that use each
// page. A page whose count falls to zero is given back to the system (nothing
// that could read it is left: fresh memory reads as zeros if touched again,
// a mapped file reads the file again). Each request to the system costs far
// more than the pages it covers, so pages are given back in batches of a
// sixteenth of the buffer: the memory held never exceeds what is used by more
// than that.
class PageReleasingStorage {
  public:
    // Fresh memory, not filled.
    explicit PageReleasingStorage(std::size_t size);
    // A mapping of the whole regular file open as fd, read-only and private,
    // recorded under fileName (what messages call it); nullptr when the
    // system cannot map it. leased: held under a read lease, so that another
    // program opening the file to write or truncate it waits until the bytes
    // still used are copied out of the file (then the lease goes, and
    // filesChangedWhileHeld names the file); nullptr when the system grants
    // no lease (the file is not the user's, or open for writing, or on a file
    // system without leases).
    static std::shared_ptr<PageReleasingStorage>
    mapFile(int fd, std::size_t size, const std::string& fileName, bool leased = false);
    ~PageReleasingStorage();
    PageReleasingStorage(const PageReleasingStorage&) = delete;
    PageReleasingStorage& operator=(const PageReleasingStorage&) = delete;

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

    // Bytes [offset, offset + size), size > 0, sharing this storage: they
    // hold their pages until the last copy of them is gone.
    static std::shared_ptr<const std::uint8_t>
    hold(const std::shared_ptr<PageReleasingStorage>& storage, std::size_t offset,
         std::size_t size);

    // Turns a file mapping into fresh memory holding the same bytes where
    // they are used, at the same address, so that what the file held stays
    // whatever is written into the file next. False when the system refuses.
    bool copyOutOfFile();

  private:
    PageReleasingStorage(std::uint8_t* data, std::size_t size, bool mapped);

    void use(std::size_t offset, std::size_t size);
    void unuse(std::size_t offset, std::size_t size);
    // Gives back the unused pages, neighbouring runs in one request.
    void giveBackUnused();
    std::size_t mappedLength() const { return uses_.size() * page_; }

    const std::size_t page_;
    const std::size_t size_;
    std::uint8_t* const data_;
    const bool fromMapping_; // memory the system mapped for this storage alone
    bool mapped_;            // still the file's pages; guarded by mutex_
    std::mutex mutex_;
    std::vector<std::uint32_t> uses_;
    const std::size_t batchPages_;
    // Runs of pages [first, second) no range uses, not yet given back.
    std::vector<std::pair<std::size_t, std::size_t>> unused_;
    std::size_t unusedPages_ = 0;
};

// Before file is truncated or written where it is: every mapping of it takes
// a private copy of the bytes still used, so that what was read stays as it
// was. False when the system could not make a copy.
bool copyOutMappedFile(FileIdentity file);

// Lets the system take back the memory of the whole pages in [begin, begin +
// size) that belong to a file mapped now: they are read from the file again
// if touched. Memory that is not a mapped file is left as it is. For a reader
// done with a large range that something still holds.
void releaseMappedPages(const void* begin, std::size_t size);

// Gives back the pages of a mapped range that a reader moving from its start
// has passed: a megabyte or more a request (each stops every core the
// program runs on), every passed page once, the last ones when told all.
class PassedPagesRelease {
  public:
    explicit PassedPagesRelease(const void* begin);
    // The first bytes bytes are read and done with.
    void passed(std::size_t bytes, bool all = false);

  private:
    const std::uint8_t* begin_;
    const std::uint8_t* released_; // pages before this went back
};

// Writes count bytes at bytes, when they lie in a file mapped now, into the
// file open as fd at its offset, as write would, by copying from file to file
// without reading them in. How many were written: 0 when the bytes are not a
// mapped file's or the system cannot copy between the two files, fewer than
// count when it stopped part way.
std::size_t copyMappedBytes(int fd, const void* bytes, std::size_t count);

// The files mapped under a lease that another program opened to change since
// the last call, in the order it did: what was read from them was copied out
// first and stays as read.
std::vector<std::string> filesChangedWhileHeld();

// The name of a file mapped now whose size, modification or change time is
// no longer what it was when it was mapped: another program wrote into it or
// cut it short, so what was read from it may mix old and new bytes (a cut
// inside the last page reads as zeros, not as a bus error). Nothing when
// every mapped file is as it was.
std::optional<std::string> changedMappedFile();

// After Pixmend itself replaced file by renaming a new file over its only
// name: the mapping keeps the bytes it had, and no other program can reach
// them any more, so they are no longer checked (their change time is ours).
void stopCheckingMappedFile(FileIdentity file);

// Makes a read from a mapped file that another program has cut short end the
// process with status 1, after the cleanup set by setCutShortCleanup and
// writing message (a whole line, kept by the caller) on standard error,
// instead of a crash with a bus error. Other bus errors keep their default
// action. Call it once at start.
void endOnCutShortFile(const char* message);

// Where a system call failed with EFAULT reading failedRead: when that lies in
// a mapped file (which was cut short: the call meets what would be a bus
// error) and endOnCutShortFile is in force, ends the process as it does.
void endIfCutShort(const void* failedRead);

// What must happen before the process ends for a cut-short file (removing a
// work file); safe in a signal handler.
void setCutShortCleanup(void (*cleanup)());

} // namespace pixmend
