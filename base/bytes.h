// Immutable byte ranges shared by reference count: a payload read from a file
// is kept once and handed on as slices instead of being copied again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pixmend {

class PageReleasingStorage;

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
    // now (base/mapped_file says what keeps them);
    // fileName is what messages call the file. leased: only under a lease
    // that keeps them what they are now (see PageReleasingStorage::mapFile);
    // empty when none can be had.
    static SharedBytes mappedFromFile(int fd, std::size_t size, const std::string& fileName,
                                      bool leased = false);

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

} // namespace pixmend
