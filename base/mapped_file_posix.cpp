#include "base/mapped_file.h"

#include "base/platform_posix.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <type_traits>
#include <unistd.h>

namespace pixmend {

namespace {

std::size_t pageSize() {
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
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

void PageReleasingStorage::giveBackUnused() {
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

namespace {

// The files mapped now. The address ranges are atomics that a signal handler
// may read; the rest is guarded by the mutex.
// What tells that a file was written or cut short since it was mapped.
struct FileState {
    std::int64_t size = 0;
    timespec modified{};
    timespec changed{};
    friend bool operator==(const FileState& a, const FileState& b) {
        return a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
               a.modified.tv_nsec == b.modified.tv_nsec && a.changed.tv_sec == b.changed.tv_sec &&
               a.changed.tv_nsec == b.changed.tv_nsec;
    }
};

std::optional<FileState> stateOf(int fd) {
    struct stat info {};
    if (fd < 0 || sys::fstat(fd, &info) != 0)
        return std::nullopt;
    return FileState{static_cast<std::int64_t>(info.st_size), info.st_mtim, info.st_ctim};
}

struct MappedFileSlot {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    FileIdentity file;
    PageReleasingStorage* storage = nullptr;
    int fd = -1;                 // the file, open for copying from while it backs the mapping
    FileState state;             // as mapped
    bool checked = true;         // false once no name leads to the file
    bool leased = false;         // fd holds a read lease on the file
    std::string* name = nullptr; // as messages call it
};

struct MappedFiles {
    std::mutex mutex;
    std::array<MappedFileSlot, 64> slots;
};

// Initialised before anything runs and destroyed trivially, so that storages
// freed at exit and a signal handler may use it at any time.
constinit MappedFiles mappedFilesNow;
// (The browser build's mutex has a destructor; that build has no signals
// and never exits.)
#ifndef __EMSCRIPTEN__
static_assert(std::is_trivially_destructible_v<MappedFiles>);
#endif

MappedFiles& mappedFiles() {
    return mappedFilesNow;
}

// Leases. The system tells of an open that breaks one with this signal,
// whose handler hands the lease's file descriptor to a thread of its own:
// that thread copies the file's bytes out and gives the lease up, while the
// other program's open waits.
int leaseSignal() {
    return SIGRTMIN;
}

std::atomic<int> leaseBreakPipe{-1}; // written by the signal handler

struct ChangedWhileHeld {
    std::mutex mutex;
    std::vector<std::string> names;
};

ChangedWhileHeld& changedWhileHeld() {
    static ChangedWhileHeld changed;
    return changed;
}

void onLeaseBreak(int, siginfo_t* info, void*) {
    const int out = leaseBreakPipe.load();
    if (info != nullptr && out >= 0) {
        const int fd = info->si_fd;
        (void)!::write(out, &fd, sizeof fd);
    }
}

void giveUpLease(int fd);

void serveLeaseBreaks(int in) {
    for (;;) {
        int fd = -1;
        const ssize_t n = ::read(in, &fd, sizeof fd);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != static_cast<ssize_t>(sizeof fd))
            return;
        giveUpLease(fd);
    }
}

// Sets up the handler and the thread once; false when the system refuses.
bool leaseBreaksServed() {
    static const bool served = [] {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        struct sigaction action {};
        action.sa_sigaction = onLeaseBreak;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        ::sigemptyset(&action.sa_mask);
        if (::sigaction(leaseSignal(), &action, nullptr) != 0)
            return false;
        leaseBreakPipe = ends[1];
        std::thread(serveLeaseBreaks, ends[0]).detach();
        return true;
    }();
    return served;
}

// Takes a read lease on fd, told by leaseSignal; false when none is granted.
bool takeLease(int fd) {
    return leaseBreaksServed() && ::fcntl(fd, F_SETSIG, leaseSignal()) == 0 &&
           ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
}

// Records a mapping, under a lease when leased; false when every slot is
// taken or no lease is granted.
bool recordMapping(PageReleasingStorage* storage, FileIdentity file, int fd,
                   const std::string& fileName, bool leased) {
    MappedFiles& files = mappedFiles();
    const std::lock_guard lock(files.mutex);
    for (MappedFileSlot& slot : files.slots) {
        if (slot.storage != nullptr)
            continue;
        const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (leased && (own < 0 || !takeLease(own))) {
            if (own >= 0)
                ::close(own);
            return false;
        }
        slot.name = new std::string(fileName);
        slot.file = file;
        slot.storage = storage;
        slot.fd = own;
        slot.leased = leased;
        slot.state = stateOf(fd).value_or(FileState{});
        slot.checked = true;
        const auto begin = reinterpret_cast<std::uintptr_t>(storage->data());
        slot.end.store(begin + storage->size(), std::memory_order_release);
        slot.begin.store(begin, std::memory_order_release);
        return true;
    }
    return false;
}

// The slot no longer stands for the file: its bytes are not the file's.
void detachFile(MappedFileSlot& slot) {
    slot.begin.store(0, std::memory_order_release);
    slot.end.store(0, std::memory_order_release);
    // Closing the last descriptor of the open file gives its lease up.
    if (slot.fd >= 0)
        ::close(slot.fd);
    slot.fd = -1;
    slot.leased = false;
}

void forgetMapping(MappedFileSlot& slot) {
    detachFile(slot);
    delete std::exchange(slot.name, nullptr);
    slot.storage = nullptr;
}

// The slot whose file mapping holds [begin, begin + size) whole, or nullptr;
// the caller holds the mutex.
const MappedFileSlot* slotHolding(const MappedFiles& files, std::uintptr_t begin,
                                  std::size_t size) {
    for (const MappedFileSlot& slot : files.slots) {
        const std::uintptr_t slotBegin = slot.begin.load(std::memory_order_relaxed);
        const std::uintptr_t slotEnd = slot.end.load(std::memory_order_relaxed);
        if (slotBegin != 0 && begin >= slotBegin && begin <= slotEnd && size <= slotEnd - begin)
            return &slot;
    }
    return nullptr;
}

void forgetMapping(const PageReleasingStorage* storage) {
    MappedFiles& files = mappedFiles();
    const std::lock_guard lock(files.mutex);
    for (MappedFileSlot& slot : files.slots)
        if (slot.storage == storage)
            forgetMapping(slot);
}

} // namespace

std::shared_ptr<PageReleasingStorage>
PageReleasingStorage::mapFile(int fd, std::size_t size, const std::string& fileName, bool leased) {
    struct stat info {};
    if (sys::fstat(fd, &info) != 0)
        return nullptr;
    const FileIdentity file{static_cast<std::uint64_t>(info.st_dev),
                            static_cast<std::uint64_t>(info.st_ino)};
    void* data = sys::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED)
        return nullptr;
    std::shared_ptr<PageReleasingStorage> storage;
    try {
        storage.reset(new PageReleasingStorage(static_cast<std::uint8_t*>(data), size, true));
    } catch (...) {
        ::munmap(data, size);
        throw;
    }
    if (!recordMapping(storage.get(), file, fd, fileName, leased))
        return nullptr; // every slot taken, or no lease: the caller copies the file instead
    return storage;
}

PageReleasingStorage::~PageReleasingStorage() {
    // Once forgotten, nothing else can reach the storage.
    if (fromMapping_) {
        forgetMapping(this);
        ::munmap(data_, mappedLength());
    } else {
        ::operator delete (data_, std::align_val_t{page_});
    }
}

bool PageReleasingStorage::copyOutOfFile() {
    const std::lock_guard lock(mutex_);
    if (!mapped_)
        return true;
    const std::size_t length = mappedLength();
    void* fresh =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (fresh == MAP_FAILED)
        return false;
    auto* copy = static_cast<std::uint8_t*>(fresh);
    std::size_t p = 0;
    while (p < uses_.size()) {
        if (uses_[p] == 0) {
            ++p;
            continue;
        }
        const std::size_t first = p;
        while (p < uses_.size() && uses_[p] != 0)
            ++p;
        const std::size_t offset = first * page_;
        std::memcpy(copy + offset, data_ + offset, std::min(p * page_, size_) - offset);
    }
    // The copy takes the mapping's place in one step.
    if (::mremap(fresh, length, length, MREMAP_MAYMOVE | MREMAP_FIXED, data_) == MAP_FAILED) {
        ::munmap(fresh, length);
        return false;
    }
    mapped_ = false;
    return true;
}

bool copyOutMappedFile(FileIdentity file) {
    MappedFiles& files = mappedFiles();
    const std::lock_guard lock(files.mutex);
    bool copied = true;
    for (MappedFileSlot& slot : files.slots) {
        if (slot.storage == nullptr || !(slot.file == file))
            continue;
        if (!slot.storage->copyOutOfFile()) {
            copied = false;
            continue;
        }
        // Its pages are its own now: a bus error there is not the file's.
        detachFile(slot);
    }
    return copied;
}

namespace {

// Another program opens the file whose lease fd holds to change it: the
// bytes still used are copied out, then the lease goes and its open goes on.
void giveUpLease(int fd) {
    MappedFiles& files = mappedFiles();
    const std::lock_guard lock(files.mutex);
    for (MappedFileSlot& slot : files.slots) {
        if (slot.storage == nullptr || !slot.leased || slot.fd != fd)
            continue;
        // Refused only when memory is short; the file's change is then seen
        // as it would be without a lease.
        const bool copied = slot.storage->copyOutOfFile();
        {
            ChangedWhileHeld& changed = changedWhileHeld();
            const std::lock_guard names(changed.mutex);
            changed.names.push_back(*slot.name);
        }
        if (copied) {
            detachFile(slot);
        } else {
            ::fcntl(slot.fd, F_SETLEASE, F_UNLCK);
            slot.leased = false;
        }
        return;
    }
}

} // namespace

std::vector<std::string> filesChangedWhileHeld() {
    ChangedWhileHeld& changed = changedWhileHeld();
    const std::lock_guard lock(changed.mutex);
    return std::exchange(changed.names, {});
}

void releaseMappedPages(const void* begin, std::size_t size) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(begin) + size) & ~(page - 1);
    if (page == 0 || to <= from)
        return;
    MappedFiles& files = mappedFiles();
    // Held while the pages go, so that no copy out of the file runs meanwhile.
    const std::lock_guard lock(files.mutex);
    if (slotHolding(files, from, to - from) != nullptr)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

PassedPagesRelease::PassedPagesRelease(const void* begin)
    : begin_(static_cast<const std::uint8_t*>(begin)), released_(begin_) {}

void PassedPagesRelease::passed(std::size_t bytes, bool all) {
    constexpr std::size_t kStep = std::size_t{1} << 20;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uint8_t* end = begin_ + bytes;
    if (page == 0 || end <= released_ ||
        (!all && static_cast<std::size_t>(end - released_) < kStep))
        return;
    // Up to the last whole page passed; the next request starts there.
    const auto to =
        reinterpret_cast<const std::uint8_t*>(reinterpret_cast<std::uintptr_t>(end) & ~(page - 1));
    if (to <= released_)
        return;
    releaseMappedPages(released_, static_cast<std::size_t>(to - released_));
    released_ = to;
}

std::size_t copyMappedBytes(int fd, const void* bytes, std::size_t count) {
    const auto begin = reinterpret_cast<std::uintptr_t>(bytes);
    MappedFiles& files = mappedFiles();
    // Held while copying, so that no copy out of the file runs meanwhile.
    const std::lock_guard lock(files.mutex);
    const MappedFileSlot* slot = slotHolding(files, begin, count);
    if (slot == nullptr || slot->fd < 0)
        return 0;
    auto offset = static_cast<off_t>(begin - slot->begin.load(std::memory_order_relaxed));
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = sys::copy_file_range(slot->fd, &offset, fd, nullptr, count - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::optional<std::string> changedMappedFile() {
    MappedFiles& files = mappedFiles();
    const std::lock_guard lock(files.mutex);
    for (const MappedFileSlot& slot : files.slots) {
        // A file copied out of its mapping is no longer read from; one held
        // under a lease cannot change without its bytes being copied out
        // first (a rename changes its times, not its bytes).
        if (slot.storage == nullptr || slot.fd < 0 || !slot.checked || slot.leased)
            continue;
        // A file whose state cannot be asked is not known to have changed.
        if (const std::optional<FileState> now = stateOf(slot.fd); now && !(*now == slot.state))
            return *slot.name;
    }
    return std::nullopt;
}

void stopCheckingMappedFile(FileIdentity file) {
    MappedFiles& files = mappedFiles();
    const std::lock_guard lock(files.mutex);
    for (MappedFileSlot& slot : files.slots)
        if (slot.storage != nullptr && slot.file == file)
            slot.checked = false;
}

namespace {

// Whether address lies inside a file mapped now, where a read fails with a
// bus error once another program cuts the file short. Safe in a signal
// handler.
bool isInMappedFile(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    for (const MappedFileSlot& slot : mappedFiles().slots) {
        const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        if (begin != 0 && at >= begin && at < slot.end.load(std::memory_order_acquire))
            return true;
    }
    return false;
}

std::atomic<const char*> cutShortMessage{nullptr};
std::atomic<void (*)()> cutShortCleanup{nullptr};

void endForCutShortFile() {
    if (void (*cleanup)() = cutShortCleanup.load())
        cleanup();
    const char* message = cutShortMessage.load();
    (void)!::write(STDERR_FILENO, message, std::strlen(message));
    ::_exit(1);
}

void endOnCutShortFileRead(int signal, siginfo_t* info, void*) {
    if (info != nullptr && isInMappedFile(info->si_addr))
        endForCutShortFile();
    // Any other bus error ends the process as it would have.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    ::sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signal, &defaultAction, nullptr);
    ::raise(signal);
}

} // namespace

void endIfCutShort(const void* failedRead) {
    if (cutShortMessage.load() != nullptr && isInMappedFile(failedRead))
        endForCutShortFile();
}

void setCutShortCleanup(void (*cleanup)()) {
    cutShortCleanup = cleanup;
}

void endOnCutShortFile(const char* message) {
    cutShortMessage = message;
    struct sigaction action {};
    action.sa_sigaction = endOnCutShortFileRead;
    action.sa_flags = SA_SIGINFO;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
}

} // namespace pixmend
