// Immutable byte ranges shared by reference count: a payload read from a file
// is kept once and handed on as slices instead of being copied again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pixmend {

class PageReleasingStorage;

// Which file: its device and inode numbers.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

class SharedBytes {
  public:
    SharedBytes() = default;
    explicit SharedBytes(std::vector<std::uint8_t> bytes);
    SharedBytes(std::shared_ptr<const std::vector<std::uint8_t>> owner, std::size_t offset,
                std::size_t size);
    // Takes size bytes at data, which owns (shares) their storage.
    SharedBytes(std::shared_ptr<const std::uint8_t> data, std::size_t size)
        : data_(size != 0 ? std::move(data) : nullptr), size_(size) {}

    // Fresh storage of size bytes that fill(std::uint8_t*) writes in full
    // before anything can read it, so it is not zero-filled first. When fill
    // throws, the storage is released and nothing is returned.
    template <typename Fill> static SharedBytes filledBy(std::size_t size, Fill&& fill) {
        if (size == 0)
            return {};
        std::shared_ptr<std::uint8_t[]> storage =
            std::make_shared_for_overwrite<std::uint8_t[]>(size);
        fill(storage.get());
        SharedBytes bytes;
        bytes.data_ = std::shared_ptr<const std::uint8_t>(storage, storage.get());
        bytes.size_ = size;
        return bytes;
    }

    // Like filledBy, for a large buffer whose slices outlive it one by one
    // (a whole file whose pictures are replaced in turn): every slice taken
    // from it, directly or from another slice, holds only the memory pages
    // it covers, and pages no slice covers any more go back to the system
    // while the rest stay, so the memory held follows the data still used.
    template <typename Fill>
    static SharedBytes releasingPagesFilledBy(std::size_t size, Fill&& fill) {
        if (size == 0)
            return {};
        SharedBytes bytes = releasingPages(size);
        fill(const_cast<std::uint8_t*>(bytes.data()));
        return bytes;
    }

    // The size bytes of the regular file open as fd, mapped read-only instead
    // of copied: the system reads pages in as they are touched, and slices
    // give them back as releasingPagesFilledBy's do. Empty when the system
    // cannot map the file. While mapped, the bytes are those the file holds
    // now; copyOutMappedFile keeps them before the file is overwritten.
    // fileName is what messages call the file (see changedMappedFile).
    static SharedBytes mappedFromFile(int fd, std::size_t size, FileIdentity file,
                                      const std::string& fileName);

    const std::uint8_t* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const std::uint8_t* begin() const { return data(); }
    const std::uint8_t* end() const { return data() + size_; }
    std::uint8_t operator[](std::size_t i) const { return data()[i]; }

    // A sub-range sharing the same storage; offset and size must lie inside.
    SharedBytes slice(std::size_t offset, std::size_t size) const;
    std::vector<std::uint8_t> toVector() const { return {begin(), end()}; }

    friend bool operator==(const SharedBytes& a, const SharedBytes& b);

  private:
    static SharedBytes releasingPages(std::size_t size);

    // Points at the first byte and owns (shares) the whole storage.
    std::shared_ptr<const std::uint8_t> data_;
    std::size_t size_ = 0;
    // Set for bytes of a page-releasing storage: data_ then holds the pages
    // of this range alone, and slices hold their own.
    std::shared_ptr<PageReleasingStorage> pages_;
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

// Writes count bytes at bytes, when they lie in a file mapped now, into the
// file open as fd at its offset, as write would, by copying from file to file
// without reading them in. How many were written: 0 when the bytes are not a
// mapped file's or the system cannot copy between the two files, fewer than
// count when it stopped part way.
std::size_t copyMappedBytes(int fd, const void* bytes, std::size_t count);

// The name of a file mapped now whose size, modification or change time is
// no longer what it was when it was mapped: another program wrote into it or
// cut it short, so what was read from it may mix old and new bytes (a cut
// inside the last page reads as zeros, not as a bus error). Nothing when
// every mapped file is as it was.
std::optional<std::string> changedMappedFile();

// After Pixmend itself replaced file (renamed a new file over its name): the
// mapping keeps the bytes it had, and their file's change time is Pixmend's.
void acceptMappedFileState(FileIdentity file);

// Whether address lies inside a file mapped now, where a read fails with a
// bus error once another program cuts the file short. Safe in a signal
// handler.
bool isInMappedFile(const void* address);

} // namespace pixmend
