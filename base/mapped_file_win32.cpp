// The Windows side keeps no file mapped past its reading (readWholeFile
// copies out of the mapping and lets it go): a file held mapped could be
// neither replaced nor truncated there. So storage is always fresh memory,
// and the record of mapped files is always empty.
#include "base/mapped_file.h"

#include "base/platform_win32.h"

#include <algorithm>
#include <new>

namespace pixmend {

namespace {

std::size_t pageSize() {
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    return info.dwPageSize > 0 ? info.dwPageSize : 4096;
}

} // namespace

PageReleasingStorage::PageReleasingStorage(std::size_t size)
    : PageReleasingStorage(
          static_cast<std::uint8_t*>(::operator new (size, std::align_val_t{pageSize()})), size,
          false) {}

PageReleasingStorage::PageReleasingStorage(std::uint8_t* data, std::size_t size, bool mapped)
    : page_(pageSize()), size_(size), data_(data), fromMapping_(mapped), mapped_(mapped),
      uses_((size + page_ - 1) / page_, 0),
      batchPages_(std::max<std::size_t>(1, uses_.size() / 16)) {}

std::shared_ptr<PageReleasingStorage> PageReleasingStorage::mapFile(int, std::size_t,
                                                                    const std::string&, bool) {
    return nullptr;
}

PageReleasingStorage::~PageReleasingStorage() {
    ::operator delete (data_, std::align_val_t{page_});
}

std::shared_ptr<const std::uint8_t>
PageReleasingStorage::hold(const std::shared_ptr<PageReleasingStorage>& storage, std::size_t offset,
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

void PageReleasingStorage::use(std::size_t offset, std::size_t size) {
    const std::lock_guard lock(mutex_);
    for (std::size_t p = offset / page_; p <= (offset + size - 1) / page_; ++p)
        ++uses_[p];
}

void PageReleasingStorage::unuse(std::size_t offset, std::size_t size) {
    const std::lock_guard lock(mutex_);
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

void PageReleasingStorage::giveBackUnused() {
    // The pages come from the heap, which gives memory back when the whole
    // block goes: unused ones are only forgotten here.
    unused_.clear();
    unusedPages_ = 0;
}

bool PageReleasingStorage::copyOutOfFile() {
    return true;
}

bool copyOutMappedFile(FileIdentity) {
    return true;
}

void releaseMappedPages(const void*, std::size_t) {}

PassedPagesRelease::PassedPagesRelease(const void* begin)
    : begin_(static_cast<const std::uint8_t*>(begin)), released_(begin_) {}

void PassedPagesRelease::passed(std::size_t, bool) {}

std::size_t copyMappedBytes(int, const void*, std::size_t) {
    return 0;
}

std::vector<std::string> filesChangedWhileHeld() {
    return {};
}

std::optional<std::string> changedMappedFile() {
    return std::nullopt;
}

void stopCheckingMappedFile(FileIdentity) {}

void endOnCutShortFile(const char*) {}

void endIfCutShort(const void*) {}

void setCutShortCleanup(void (*)()) {}

} // namespace pixmend
