#include "base/bytes.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

namespace pixmend {

// A buffer aligned to memory pages with a count of the ranges that use each
// page. A page whose count falls to zero is given back to the system (it
// reads as zeros if touched again, and nothing that could read it is left).
// Each request to the system costs far more than the pages it covers, so
// pages are given back in batches of a sixteenth of the buffer: the memory
// held never exceeds what is used by more than that.
class PageReleasingStorage {
  public:
    explicit PageReleasingStorage(std::size_t size)
        : page_(pageSize()), size_(size),
          data_(static_cast<std::uint8_t*>(::operator new (size, std::align_val_t{page_}))),
          uses_((size + page_ - 1) / page_, 0),
          batchPages_(std::max<std::size_t>(1, uses_.size() / 16)) {}
    ~PageReleasingStorage() { ::operator delete (data_, std::align_val_t{page_}); }
    PageReleasingStorage(const PageReleasingStorage&) = delete;
    PageReleasingStorage& operator=(const PageReleasingStorage&) = delete;

    std::uint8_t* data() const { return data_; }

    // Bytes [offset, offset + size), size > 0, sharing this storage: they
    // hold their pages until the last copy of them is gone.
    static std::shared_ptr<const std::uint8_t>
    hold(const std::shared_ptr<PageReleasingStorage>& storage, std::size_t offset,
         std::size_t size) {
        storage->use(offset, size);
        try {
            return std::shared_ptr<const std::uint8_t>(
                storage->data_ + offset,
                [storage, offset, size](const std::uint8_t*) { storage->unuse(offset, size); });
        } catch (...) {
            storage->unuse(offset, size);
            throw;
        }
    }

  private:
    static std::size_t pageSize() {
        const long page = ::sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<std::size_t>(page) : 4096;
    }

    void use(std::size_t offset, std::size_t size) {
        const std::lock_guard lock(mutex_);
        for (std::size_t p = offset / page_; p <= (offset + size - 1) / page_; ++p)
            ++uses_[p];
    }

    void unuse(std::size_t offset, std::size_t size) {
        const std::lock_guard lock(mutex_);
        // Only whole pages inside the buffer go back; a partial last page
        // may share its memory with another allocation.
        const std::size_t wholePages = size_ / page_;
        for (std::size_t p = offset / page_; p <= (offset + size - 1) / page_; ++p) {
            if (--uses_[p] != 0 || p >= wholePages)
                continue;
            if (!unused_.empty() && unused_.back().second == p)
                ++unused_.back().second;
            else
                unused_.emplace_back(p, p + 1);
            ++unusedPages_;
        }
        if (unusedPages_ >= batchPages_)
            giveBackUnused();
    }

    // Gives back the unused pages, neighbouring runs in one request.
    void giveBackUnused() {
        std::sort(unused_.begin(), unused_.end());
        std::size_t i = 0;
        while (i < unused_.size()) {
            const std::size_t start = unused_[i].first;
            std::size_t end = unused_[i].second;
            for (++i; i < unused_.size() && unused_[i].first == end; ++i)
                end = unused_[i].second;
            ::madvise(data_ + start * page_, (end - start) * page_, MADV_DONTNEED);
        }
        unused_.clear();
        unusedPages_ = 0;
    }

    const std::size_t page_;
    const std::size_t size_;
    std::uint8_t* const data_;
    std::mutex mutex_;
    std::vector<std::uint32_t> uses_;
    const std::size_t batchPages_;
    // Runs of pages [first, second) no range uses, not yet given back.
    std::vector<std::pair<std::size_t, std::size_t>> unused_;
    std::size_t unusedPages_ = 0;
};

SharedBytes SharedBytes::releasingPages(std::size_t size) {
    auto storage = std::make_shared<PageReleasingStorage>(size);
    SharedBytes bytes;
    bytes.data_ = PageReleasingStorage::hold(storage, 0, size);
    bytes.size_ = size;
    bytes.pages_ = std::move(storage);
    return bytes;
}

SharedBytes::SharedBytes(std::vector<std::uint8_t> bytes) : size_(bytes.size()) {
    if (size_ == 0)
        return;
    auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    data_ = std::shared_ptr<const std::uint8_t>(owner, owner->data());
}

SharedBytes::SharedBytes(std::shared_ptr<const std::vector<std::uint8_t>> owner, std::size_t offset,
                         std::size_t size)
    : size_(size) {
    if (!owner ? (offset != 0 || size != 0)
               : (offset > owner->size() || size > owner->size() - offset))
        throw std::out_of_range("SharedBytes range outside its storage");
    if (size != 0)
        data_ = std::shared_ptr<const std::uint8_t>(owner, owner->data() + offset);
}

SharedBytes SharedBytes::slice(std::size_t offset, std::size_t size) const {
    if (offset > size_ || size > size_ - offset)
        throw std::out_of_range("SharedBytes slice outside its range");
    if (size == 0)
        return {};
    SharedBytes part;
    if (pages_) {
        part.data_ = PageReleasingStorage::hold(
            pages_, static_cast<std::size_t>(data_.get() + offset - pages_->data()), size);
        part.pages_ = pages_;
    } else {
        part.data_ = std::shared_ptr<const std::uint8_t>(data_, data_.get() + offset);
    }
    part.size_ = size;
    return part;
}

bool operator==(const SharedBytes& a, const SharedBytes& b) {
    return a.size() == b.size() && (a.size() == 0 || std::equal(a.begin(), a.end(), b.begin()));
}

} // namespace pixmend
